// Motion and text helpers of the screens: fading a view, sliding a layer in or out from one side, the number
// of lines a text wraps to, and the note's character-limit warning.
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace hearthcore::desktop {

class Layer;

// Fades a view's layer ("opacity" under "fade", holding its end) from what it shows to `toValue`. fadeIn shows
// the view first; fadeOut hides it at the end when `toValue` is 0 or less, then calls the completion. A widget
// that is no layer-backed view is only shown, or hidden once the (empty) transaction completes.
void fadeIn(QWidget &view, double duration, double toValue = 1.0);
void fadeOut(QWidget &view, double duration, double toValue = 0.0, std::function<void()> completion = {});

enum class SlideDirection { right = 0, left = 1, top = 2, bottom = 3 };
std::optional<SlideDirection> slideDirectionFromRaw(int raw);
// Where a frame (x, y, w, h; y-up) starts when sliding in from the side, and ends when sliding out to it.
QPointF slidePoint(SlideDirection direction, const QRectF &frame);
// Slides the layer in: its frame moves to the side's point and "position" animates back to where it was
// while "opacity" goes 0 to 1, as one group held under "animateIn"; the model opacity becomes 1.
void animateIn(Layer &layer, SlideDirection direction, float seconds);
// Slides it out to the side while fading out, held under "animateOut"; the frame stays and the model opacity
// becomes 0.
void animateOut(Layer &layer, SlideDirection direction, float seconds);

// The number of lines the text wraps to at the width of `size` (its height is not used) in the font, or the
// application font when none; an empty text has 0 lines.
int numberOfLines(const QString &text, const QSizeF &size, const std::optional<QFont> &font = std::nullopt);

// The length limit of a note. Both counts use one unit, UTF-16 code units (what text fields count), so
// "remaining" and "over" always agree about the same text.
struct NoteCharacterLimit {
    static constexpr int kOverflowMax = 5000;
    static constexpr int kRemainThreshold = 100;
    static QString overflowText();  // "Character limit reached (%1 over)"
    static QString remainText();    // "Approaching character limit (%1 remaining)"
    // kOverflowMax less the length, when that is 0 to 99; else -1.
    static int numOfCharsRemain(const QString &text);
    // The length beyond kOverflowMax, 0 when within.
    static int numOfCharsOverflown(const QString &text);
};

// The warning label under a note field.
class CharacterLimitLabel final : public QLabel {
    Q_OBJECT

public:
    explicit CharacterLimitLabel(QWidget *parent = nullptr);
    static QColor remainColor();    // readable orange (237, 121, 35 without the catalogue)
    static QColor overflowColor();  // readable red (254, 56, 36 without the catalogue)
    void showCharacterLimitWarningIfNeeded(const QString &input);
    QColor textColor() const;
};

}  // namespace hearthcore::desktop
