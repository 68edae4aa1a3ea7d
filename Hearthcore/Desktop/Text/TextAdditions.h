// Small additions the controls share: text with formats over parts of it, the insertion point of a partitioned
// collection, the legible form of a key, QR code images and the reading-mode look of a text view.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QTextLayout>
#include <iterator>
#include <optional>

class QLabel;
class QLineEdit;
class QTextEdit;

namespace hearthcore::desktop {

// A text and the formats laid over ranges of it; ranges count UTF-16 units, as QString and QTextLayout do.
struct AttributedText {
    QString text;
    QList<QTextLayout::FormatRange> formats;
    // The format in force at a position: the ranges covering it merged in their order.
    QTextCharFormat formatAt(int position) const;
};

// The range of the first case-sensitive occurrence of `part` in `text` (the whole text when `part` is absent);
// none when the part does not occur or when there is nothing to mark (an empty text or part).
std::optional<QTextLayout::FormatRange> rangeOf(const QString &text, const std::optional<QString> &part);

// The text's formats kept, plus a single underline (or the colour) over the first occurrence of `part`. A part
// that does not occur adds nothing.
AttributedText underline(const AttributedText &text, const std::optional<QString> &part);
AttributedText color(const AttributedText &text, const std::optional<QString> &part, const QColor &colour);
// The font over the whole text, and the bold font (or a single underline) over the first occurrence of `part`.
AttributedText bold(const QString &text, const std::optional<QString> &part, const QFont &font, const QFont &boldFont);
AttributedText underline(const QString &text, const std::optional<QString> &part, const QFont &font);

// A key such as the new-device key, legible: dashes in the medium mono face and the secondary text colour,
// digits in the bold mono face and the secondary accent, everything else bold in the primary text colour. One
// range per character (a character of two UTF-16 units gets one range of length 2).
AttributedText makeKeyLegible(const QString &key, double fontSize);

// For a collection whose elements that satisfy `predicate` all follow those that do not: the first element
// that does, or the end when none does (a binary search).
template <class Iterator, class Predicate>
Iterator insertIndex(Iterator first, Iterator last, Predicate predicate) {
    while (first != last) {
        const Iterator mid = std::next(first, std::distance(first, last) / 2);
        if (predicate(*mid)) {
            last = mid;
        } else {
            first = std::next(mid);
        }
    }
    return first;
}

// A QR code (error correction level M) of the text's ISO Latin-1 bytes, scaled to `size` without smoothing.
// None when the text holds a character outside Latin-1 (it would not read back as the same text), when it is
// too long for a code, or when the size is empty.
std::optional<QImage> qrCodeImage(const QString &text, QSize size);
// The same code at one pixel a module, with its quiet zone of four modules.
std::optional<QImage> qrCodeSymbol(const QString &text);

// Turns off editing and the background of a text view (and of the scroll area around it).
void useReadingModeStyle(QTextEdit &view);

// Lays formats (fonts, colours) over ranges of what a line edit shows, read-only or not, until the next call;
// no formats shows the field's own look again. Ranges count UTF-16 units of the field's text.
void setTextFormats(QLineEdit &field, const QList<QTextLayout::FormatRange> &formats);

// The plain text of a text view, field or label; writing none writes the empty text.
QString text(const QTextEdit &view);
void setText(QTextEdit &view, const std::optional<QString> &text);
void setText(QLineEdit &field, const std::optional<QString> &text);
void setText(QLabel &label, const std::optional<QString> &text);

}  // namespace hearthcore::desktop
