#include "Quenlock/Screens/BackupKit/BackupKitPage.h"

#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextLayout>
#include <QVBoxLayout>
#include <utility>

#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Text/TextAdditions.h"
#include "Hearthcore/Screens/Common/Localized.h"

namespace quenlock {

using hearthcore::SecretString;
using hearthcore::screens::localized;

namespace {

// The page's inks.
const QColor kInk(0x1d, 0x1d, 0x1f);
const QColor kSecondaryInk(0x5f, 0x5f, 0x66);
const QColor kDigitInk(0x0b, 0x4f, 0xb3);

constexpr double kPageKeyFontSize = 16;
constexpr int kMargin = 48;

// A text made from wiped memory, overwritten in place when it goes (no other copy may share its buffer then).
class WipedText {
public:
    explicit WipedText(const SecretString &utf8)
        : text_(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))) {}
    ~WipedText() {
        if (!text_.isEmpty())
            hearthcore::wipeBytes(text_.data(), static_cast<std::size_t>(text_.size()) * sizeof(QChar));
    }
    const QString &text() const { return text_; }

private:
    QString text_;
};

void fillRounded(QWidget &view, double radius, const QColor &colour) {
    QPainter painter(&view);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(view.rect()), radius, radius);
    painter.fillPath(path, colour);
}

QLabel *pageLabel(const QString &text, double pointSize, bool bold, const QColor &ink, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ink);
    label->setPalette(palette);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// ---- decoration views

void BackupKitPDFBorderedView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor::fromRgbF(173.0 / 255, 173.0 / 255, 173.0 / 255, 1.0));
    pen.setWidthF(1);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The line is centred on the path: inset by half its width so that all of it lies within the bounds.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

void BackupKitPDFStrokedView::paintEvent(QPaintEvent *) {
    fillRounded(*this, 8, QColor::fromRgbF(224.0 / 255, 224.0 / 255, 224.0 / 255, 1.0));
}

void BackupKitPDFWhiteView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}

void BackupKitPDFEmptyFieldView::paintEvent(QPaintEvent *) {
    fillRounded(*this, 3, Qt::white);
}

// ---- the key

void paintLegibleKey(QPainter &painter, const SecretString &key, double fontSize, QPointF origin, bool paper) {
    if (key.empty()) return;
    const WipedText text(key);
    {
        auto legible = hearthcore::desktop::makeKeyLegible(text.text(), fontSize);
        if (paper) {
            for (auto &range : legible.formats) {
                const QChar c = text.text().at(range.start);
                range.format.setForeground(c == u'-' ? kSecondaryInk : (c.isDigit() ? kDigitInk : kInk));
            }
        }
        QTextLayout layout(text.text(),
                           legible.formats.isEmpty() ? painter.font() : legible.formats.first().format.font());
        layout.setFormats(legible.formats);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setPosition(QPointF(0, 0));
        layout.endLayout();
        layout.draw(&painter, origin);
        legible.text = QString();
    }
    // The layout and the formats are gone: the text's buffer is ours alone again, and is wiped with it.
}

BackupKitKeyView::BackupKitKeyView(double fontSize, QWidget *parent) : QWidget(parent), fontSize_(fontSize) {
    setAccessibleName(localized(QStringLiteral("New-device key")));
}

BackupKitKeyView::~BackupKitKeyView() {
    wipe();
}

void BackupKitKeyView::setKey(SecretString key) {
    wipe();
    key_ = std::move(key);
    updateGeometry();
    update();
}

void BackupKitKeyView::wipe() {
    hearthcore::wipeBytes(key_.data(), key_.capacity());
    key_.clear();
    update();
}

QSize BackupKitKeyView::sizeHint() const {
    // A monospaced face: the width follows the count of characters alone, never the key's own.
    QFont font(QStringLiteral("Roboto Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setBold(true);
    font.setPointSizeF(fontSize_);
    const QFontMetrics metrics(font);
    const int characters = key_.empty() ? 34 : static_cast<int>(key_.size());
    return {metrics.horizontalAdvance(QString(characters, u'W')) + 2, metrics.height() + 2};
}

void BackupKitKeyView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintLegibleKey(painter, key_, fontSize_, QPointF(1, 1), paper_);
}

// ---- the code

void BackupKitQRCodeView::setSymbol(QImage symbol) {
    symbol_ = std::move(symbol);
    update();
}

QRect BackupKitQRCodeView::codeRect() const {
    if (symbol_.isNull() || symbol_.width() == 0) return {};
    const int scale = std::min(width(), height()) / symbol_.width();
    if (scale < 1) return {};
    const int side = scale * symbol_.width();
    return {(width() - side) / 2, (height() - side) / 2, side, side};
}

void BackupKitQRCodeView::paintEvent(QPaintEvent *) {
    const QRect target = codeRect();
    if (target.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Drawn at four pixels a point, so that a viewer that scales the image smoothly still shows sharp modules.
    painter.drawImage(target, symbol_.scaled(target.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

// ---- the page

BackupKitPDFView::BackupKitPDFView(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("backupKitPage"));
    setFixedSize(kPageSize);
    setAttribute(Qt::WA_DontShowOnScreen);
    // Paper in either appearance: the texts' inks are set against white.
    QPalette paperPalette = palette();
    paperPalette.setColor(QPalette::Window, Qt::white);
    paperPalette.setColor(QPalette::WindowText, kInk);
    setPalette(paperPalette);
    setAutoFillBackground(true);
    auto *paper = new BackupKitPDFWhiteView(this);
    paper->setGeometry(rect());
    paper->lower();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(0);
    layout->addWidget(pageLabel(localized(QStringLiteral("Quenlock Backup Kit")), 22, true, kInk, this));
    layout->addSpacing(8);
    layout->addWidget(pageLabel(localized(QStringLiteral("With this page you can add a new device to your account. "
                                                         "Print it and keep it somewhere safe.")),
                                10.5, false, kSecondaryInk, this));
    layout->addSpacing(22);

    // Each detail in a bordered box: its heading, then its value.
    const auto box = [&](const QString &heading, QWidget *value) {
        auto *frame = new BackupKitPDFBorderedView(this);
        auto *inner = new QVBoxLayout(frame);
        inner->setContentsMargins(16, 12, 16, 14);
        inner->setSpacing(6);
        inner->addWidget(pageLabel(heading, 9, true, kSecondaryInk, frame));
        value->setParent(frame);
        inner->addWidget(value);
        layout->addWidget(frame);
        layout->addSpacing(14);
    };
    emailTextField_ = pageLabel(QString(), 14, false, kInk, nullptr);
    emailTextField_->setObjectName(QStringLiteral("email"));
    emailTextField_->setTextInteractionFlags(Qt::NoTextInteraction);
    box(localized(QStringLiteral("E-mail address")), emailTextField_);
    newDeviceKeyTextField_ = new BackupKitKeyView(kPageKeyFontSize);
    newDeviceKeyTextField_->setObjectName(QStringLiteral("newDeviceKey"));
    newDeviceKeyTextField_->setPaper(true);
    box(localized(QStringLiteral("New-device key")), newDeviceKeyTextField_);

    // The code beside what it is for, on the grey panel.
    auto *panel = new BackupKitPDFStrokedView(this);
    auto *panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(16, 16, 16, 16);
    panelLayout->setSpacing(18);
    auto *codeBackground = new BackupKitPDFWhiteView(panel);
    codeBackground->setFixedSize(184, 184);
    qrCodeImageView_ = new BackupKitQRCodeView(codeBackground);
    qrCodeImageView_->setObjectName(QStringLiteral("qrCode"));
    qrCodeImageView_->setGeometry(codeBackground->rect());
    panelLayout->addWidget(codeBackground, 0, Qt::AlignTop);
    auto *explanation = pageLabel(localized(QStringLiteral("On your new device, choose to scan the new-device key and "
                                                           "hold this code in front of the camera. Or type the "
                                                           "e-mail address and the key shown above.")),
                                  10.5, false, kInk, panel);
    panelLayout->addWidget(explanation, 1, Qt::AlignTop);
    layout->addWidget(panel);
    layout->addSpacing(22);

    layout->addWidget(pageLabel(localized(QStringLiteral("Notes")), 9, true, kSecondaryInk, this));
    layout->addSpacing(6);
    auto *notesFrame = new BackupKitPDFStrokedView(this);
    notesFrame->setFixedHeight(84);
    auto *notesLayout = new QVBoxLayout(notesFrame);
    notesLayout->setContentsMargins(6, 6, 6, 6);
    notesLayout->addWidget(new BackupKitPDFEmptyFieldView(notesFrame));
    layout->addWidget(notesFrame);
    layout->addSpacing(18);
    layout->addWidget(pageLabel(localized(QStringLiteral("Your Master Password is not on this page, and never should "
                                                         "be. Without it nobody can open your vault, not even with "
                                                         "this page.")),
                                9, false, kSecondaryInk, this));
    layout->addStretch();
    layout->activate();
}

bool BackupKitPDFView::fill(SecretString displayKey, const QString &email, const SecretString &qrText) {
    newDeviceKeyTextField_->setKey(std::move(displayKey));
    emailTextField_->setText(email);
    const WipedText text(qrText);
    auto symbol = hearthcore::desktop::qrCodeSymbol(text.text());
    qrCodeImageView_->setSymbol(symbol.value_or(QImage()));
    return symbol.has_value() && !qrCodeImageView_->codeRect().isEmpty();
}

bool BackupKitPDFView::renderPDF(QIODevice &device) {
    QPdfWriter writer(&device);
    writer.setCreator(QStringLiteral("Quenlock"));
    writer.setTitle(localized(QStringLiteral("Quenlock Backup Kit")));
    // One point a pixel: the page is the view's size.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QSizeF(kPageSize), QPageSize::Point, QString(), QPageSize::ExactMatch));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    QPainter painter;
    if (!painter.begin(&writer)) return false;
    render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return painter.end();
}

void BackupKitPDFView::wipe() {
    if (newDeviceKeyTextField_) newDeviceKeyTextField_->wipe();
    if (qrCodeImageView_) qrCodeImageView_->setSymbol(QImage());
}

std::optional<SecretString> backupKitCodeText(const std::string &helperJson) {
    auto object = hearthcore::SecretJson::parse(helperJson.begin(), helperJson.end(), nullptr, false);
    if (object.is_discarded() || !object.is_object()) return std::nullopt;
    for (const char *key : {"email", "new_device_key"}) {
        const auto found = object.find(key);
        if (found == object.end() || !found->is_string() || found->get_ref<const SecretString &>().empty())
            return std::nullopt;
    }
    try {
        return object.dump(-1, ' ', true);
    } catch (const std::exception &) {
        return std::nullopt;  // text that is not UTF-8
    }
}

}  // namespace quenlock
