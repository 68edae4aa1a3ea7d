#include "Hearthcore/Desktop/Animation/ViewAnimations.h"

#include <QApplication>
#include <QTextLayout>
#include <QWidget>

#include "Hearthcore/Desktop/Animation/Transaction.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Views/Layer.h"
#include "Hearthcore/Desktop/Views/QLView.h"

namespace hearthcore::desktop {

namespace {

Animation fade(const Layer &layer, double duration, double toValue) {
    Animation animation = Animation::basic("opacity", layer.presentation().opacity, toValue, duration);
    return animation.holdingEnd();
}

}  // namespace

void fadeIn(QWidget &view, double duration, double toValue) {
    view.show();
    auto *layered = qobject_cast<QLView *>(&view);
    if (!layered) return;
    ScopedTransaction transaction;
    layered->layer().removeAnimation("fade");
    layered->layer().add(fade(layered->layer(), duration, toValue), "fade");
}

void fadeOut(QWidget &view, double duration, double toValue, std::function<void()> completion) {
    QPointer<QWidget> guarded(&view);
    ScopedTransaction transaction([guarded, toValue, completion = std::move(completion)] {
        if (guarded && toValue <= 0.0) guarded->hide();
        if (completion) completion();
    });
    if (auto *layered = qobject_cast<QLView *>(&view)) {
        layered->layer().removeAnimation("fade");
        layered->layer().add(fade(layered->layer(), duration, toValue), "fade");
    }
}

std::optional<SlideDirection> slideDirectionFromRaw(int raw) {
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<SlideDirection>(raw);
}

QPointF slidePoint(SlideDirection direction, const QRectF &f) {
    switch (direction) {
        case SlideDirection::right:
            return {f.x() + f.width(), f.y()};
        case SlideDirection::left:
            return {f.x() - f.width(), f.y()};
        case SlideDirection::top:
            return {f.x(), f.y() + f.height()};
        case SlideDirection::bottom:
            return {f.x(), f.y() - f.height()};
    }
    return f.topLeft();
}

namespace {

// The layer's position for a frame origin (the anchor point sits inside the frame).
QPointF positionFor(const Layer &layer, QPointF origin) {
    return origin +
           QPointF(layer.anchorPoint.x() * layer.bounds.width(), layer.anchorPoint.y() * layer.bounds.height());
}

Animation slideGroup(const Layer &layer, QPointF from, QPointF to, double fromOpacity, double toOpacity,
                     double seconds) {
    Animation group =
        Animation::group({Animation::basic("position", positionFor(layer, from), positionFor(layer, to), seconds),
                          Animation::basic("opacity", fromOpacity, toOpacity, seconds)},
                         seconds);
    return group.holdingEnd();
}

}  // namespace

void animateIn(Layer &layer, SlideDirection direction, float seconds) {
    const QRectF frame = layer.frame();
    const QPointF start = slidePoint(direction, frame);
    layer.setFrame(QRectF(start, frame.size()));
    layer.add(slideGroup(layer, start, frame.topLeft(), 0.0, 1.0, seconds), "animateIn");
    layer.opacity = 1.0;
    layer.setNeedsDisplay();
}

void animateOut(Layer &layer, SlideDirection direction, float seconds) {
    const QRectF frame = layer.frame();
    layer.add(slideGroup(layer, frame.topLeft(), slidePoint(direction, frame), 1.0, 0.0, seconds), "animateOut");
    layer.opacity = 0.0;
    layer.setNeedsDisplay();
}

int numberOfLines(const QString &text, const QSizeF &size, const std::optional<QFont> &font) {
    if (text.isEmpty()) return 0;
    QString laidOut = text;
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, font.value_or(QApplication::font()));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(size.width());
        ++lines;
    }
    layout.endLayout();
    return lines;
}

QString NoteCharacterLimit::overflowText() {
    return QStringLiteral("Character limit reached (%1 over)");
}
QString NoteCharacterLimit::remainText() {
    return QStringLiteral("Approaching character limit (%1 remaining)");
}

int NoteCharacterLimit::numOfCharsRemain(const QString &text) {
    const auto difference = static_cast<long long>(kOverflowMax) - text.size();
    return difference < 0 || difference >= kRemainThreshold ? -1 : static_cast<int>(difference);
}

int NoteCharacterLimit::numOfCharsOverflown(const QString &text) {
    const auto over = text.size() - static_cast<long long>(kOverflowMax);
    return over < 0 ? 0 : static_cast<int>(over);
}

CharacterLimitLabel::CharacterLimitLabel(QWidget *parent) : QLabel(parent) {
    hide();
}

// The catalogue's readable forms of the warning orange and red, in the appearance of the moment; the
// original shades where the catalogue has none.
QColor CharacterLimitLabel::remainColor() {
    return catalogueColor("QLCharacterLimitRemainColor")
        .value_or(QColor::fromRgbF(237 / 255.0F, 121 / 255.0F, 35 / 255.0F, 1.0F));
}

QColor CharacterLimitLabel::overflowColor() {
    return catalogueColor("QLWarningColor").value_or(QColor::fromRgbF(254 / 255.0F, 56 / 255.0F, 36 / 255.0F, 1.0F));
}

QColor CharacterLimitLabel::textColor() const {
    return palette().color(QPalette::WindowText);
}

void CharacterLimitLabel::showCharacterLimitWarningIfNeeded(const QString &input) {
    const int remain = NoteCharacterLimit::numOfCharsRemain(input);
    const int over = NoteCharacterLimit::numOfCharsOverflown(input);
    auto showWith = [this](const QString &text, const QColor &colour) {
        setText(text);
        QPalette p = palette();
        p.setColor(QPalette::WindowText, colour);
        setPalette(p);
        show();
    };
    if (remain >= 0) {
        showWith(NoteCharacterLimit::remainText().arg(remain), remainColor());
    } else if (over >= 1) {
        showWith(NoteCharacterLimit::overflowText().arg(over), overflowColor());
    } else {
        hide();
    }
}

}  // namespace hearthcore::desktop
