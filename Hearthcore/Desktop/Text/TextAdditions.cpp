#include "Hearthcore/Desktop/Text/TextAdditions.h"

#include <qrencode.h>

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTextEdit>
#include <memory>

#include "Hearthcore/Core/Foundation/SecretMemory.h"
#include "Hearthcore/Desktop/Style/Palette.h"

namespace hearthcore::desktop {

QTextCharFormat AttributedText::formatAt(int position) const {
    QTextCharFormat merged;
    for (const auto &range : formats) {
        if (position >= range.start && position < range.start + range.length) merged.merge(range.format);
    }
    return merged;
}

std::optional<QTextLayout::FormatRange> rangeOf(const QString &text, const std::optional<QString> &part) {
    QTextLayout::FormatRange range;
    if (!part) {
        if (text.isEmpty()) return std::nullopt;
        range.start = 0;
        range.length = static_cast<int>(text.size());
        return range;
    }
    if (part->isEmpty()) return std::nullopt;
    const auto at = text.indexOf(*part, 0, Qt::CaseSensitive);
    if (at < 0) return std::nullopt;
    range.start = static_cast<int>(at);
    range.length = static_cast<int>(part->size());
    return range;
}

namespace {

AttributedText withFormat(AttributedText text, const std::optional<QString> &part, const QTextCharFormat &format) {
    if (auto range = rangeOf(text.text, part)) {
        range->format = format;
        text.formats.push_back(*range);
    }
    return text;
}

AttributedText inFont(const QString &text, const QFont &font) {
    AttributedText result{text, {}};
    if (!text.isEmpty()) {
        QTextCharFormat format;
        format.setFont(font);
        result.formats.push_back({0, static_cast<int>(text.size()), format});
    }
    return result;
}

QTextCharFormat underlined() {
    QTextCharFormat format;
    format.setFontUnderline(true);
    format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    return format;
}

QFont monoFont(const char *family, QFont::Weight weight, double size) {
    QFont font(family);
    font.setStyleHint(QFont::Monospace);
    font.setWeight(weight);
    font.setPointSizeF(size);
    return font;
}

}  // namespace

AttributedText underline(const AttributedText &text, const std::optional<QString> &part) {
    return withFormat(text, part, underlined());
}

AttributedText color(const AttributedText &text, const std::optional<QString> &part, const QColor &colour) {
    QTextCharFormat format;
    format.setForeground(colour);
    return withFormat(text, part, format);
}

AttributedText bold(const QString &text, const std::optional<QString> &part, const QFont &font, const QFont &boldFont) {
    QTextCharFormat format;
    format.setFont(boldFont);
    return withFormat(inFont(text, font), part, format);
}

AttributedText underline(const QString &text, const std::optional<QString> &part, const QFont &font) {
    return withFormat(inFont(text, font), part, underlined());
}

AttributedText makeKeyLegible(const QString &key, double fontSize) {
    const QFont medium = monoFont("Roboto Mono", QFont::Medium, fontSize);
    const QFont heavy = monoFont("Roboto Mono", QFont::Bold, fontSize);
    AttributedText result{key, {}};
    for (int at = 0; at < key.size();) {
        const int length = key.at(at).isHighSurrogate() && at + 1 < key.size() ? 2 : 1;
        const QChar c = key.at(at);
        QTextCharFormat format;
        if (c == u'-') {
            format.setFont(medium);
            format.setForeground(palette::qlTextSecondary());
        } else if (c >= u'0' && c <= u'9') {
            format.setFont(heavy);
            format.setForeground(palette::qlAccentSecondary());
        } else {
            format.setFont(heavy);
            format.setForeground(palette::qlTextPrimary());
        }
        result.formats.push_back({at, length, format});
        at += length;
    }
    return result;
}

std::optional<QImage> qrCodeSymbol(const QString &text) {
    for (const QChar c : text) {
        if (c.unicode() > 0xFF) return std::nullopt;
    }
    QByteArray bytes = text.toLatin1();
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    // The text may be a secret (a key): its copy goes the way it came.
    hearthcore::wipeBytes(bytes.data(), static_cast<std::size_t>(bytes.size()));
    if (!code) return std::nullopt;
    // The symbol with its four-module quiet zone, one pixel a module.
    const int modules = code->width, quiet = 4, side = modules + 2 * quiet;
    QImage symbol(side, side, QImage::Format_RGB32);
    symbol.fill(Qt::white);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            if (code->data[y * modules + x] & 1) symbol.setPixel(x + quiet, y + quiet, qRgb(0, 0, 0));
        }
    }
    return symbol;
}

std::optional<QImage> qrCodeImage(const QString &text, QSize size) {
    if (size.isEmpty()) return std::nullopt;
    const auto symbol = qrCodeSymbol(text);
    if (!symbol) return std::nullopt;
    return symbol->scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

void useReadingModeStyle(QTextEdit &view) {
    view.setReadOnly(true);
    view.setFrameShape(QFrame::NoFrame);
    view.viewport()->setAutoFillBackground(false);
    view.setAutoFillBackground(false);
    QPalette palette = view.palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    view.setPalette(palette);
}

void setTextFormats(QLineEdit &field, const QList<QTextLayout::FormatRange> &formats) {
    // A line edit takes formats over its text as the attributes of an input-method event with nothing to
    // insert, their starts counted from the caret. It refuses such events while read-only: allow them for
    // this one.
    QList<QInputMethodEvent::Attribute> attributes;
    const int caret = field.cursorPosition();
    for (const QTextLayout::FormatRange &range : formats)
        attributes.append({QInputMethodEvent::TextFormat, range.start - caret, range.length, range.format});
    QInputMethodEvent event(QString(), attributes);
    const bool readOnly = field.isReadOnly();
    if (readOnly) field.setReadOnly(false);
    QCoreApplication::sendEvent(&field, &event);
    if (readOnly) field.setReadOnly(true);
}

QString text(const QTextEdit &view) {
    return view.toPlainText();
}
void setText(QTextEdit &view, const std::optional<QString> &text) {
    view.setPlainText(text.value_or(QString()));
}
void setText(QLineEdit &field, const std::optional<QString> &text) {
    field.setText(text.value_or(QString()));
}
void setText(QLabel &label, const std::optional<QString> &text) {
    label.setText(text.value_or(QString()));
}

}  // namespace hearthcore::desktop
