#include "Hearthcore/Desktop/Views/FocusRingView.h"

#include <QEvent>

#include "Hearthcore/Desktop/Style/Palette.h"

namespace hearthcore::desktop {

const QLFocusStates &defaultFocusInfo() {
    static const QLFocusStates states{
        {2.5, palette::qlFocusRingFocusedColor(), std::nullopt},
        {0.5, palette::qlFocusRingDefaultColor(), std::nullopt},
    };
    return states;
}

QLFocusRingView::QLFocusRingView(QWidget *parent)
    : QLView(parent),
      on_(defaultFocusInfo().on),
      off_(defaultFocusInfo().off),
      hoverColors_{QColor(Qt::lightGray), QColor(0, 0, 0, 0)} {
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    updateLayer();
}

void QLFocusRingView::redisplay() {
    update();
}

void QLFocusRingView::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    redisplay();
}
void QLFocusRingView::setBorderWidth(double width) {
    off_.borderWidth = width;
    redisplay();
}
void QLFocusRingView::setBorderColor(std::optional<QColor> colour) {
    off_.borderColor = colour;
    redisplay();
}
void QLFocusRingView::setBackgroundColor(std::optional<QColor> colour) {
    off_.backgroundColor = colour;
    redisplay();
}
void QLFocusRingView::setBorderWidthFocused(double width) {
    on_.borderWidth = width;
    redisplay();
}
void QLFocusRingView::setBorderColorFocused(std::optional<QColor> colour) {
    on_.borderColor = colour;
    redisplay();
}
void QLFocusRingView::setBackgroundColorFocused(std::optional<QColor> colour) {
    on_.backgroundColor = colour;
    redisplay();
}
void QLFocusRingView::setFocusStatesInfo(const QLFocusStates &states) {
    setBorderWidth(states.off.borderWidth);
    setBorderColor(states.off.borderColor);
    setBackgroundColor(states.off.backgroundColor);
    setBorderWidthFocused(states.on.borderWidth);
    setBorderColorFocused(states.on.borderColor);
    setBackgroundColorFocused(states.on.backgroundColor);
}

void QLFocusRingView::setAutoHandleFocus(bool handles) {
    autoHandleFocus_ = handles;
    setFocusPolicy(handles ? Qt::StrongFocus : Qt::NoFocus);
}

void QLFocusRingView::setFocused(bool focused) {
    focused_ = focused;
    redisplay();
}

void QLFocusRingView::setHovering(bool hovering) {
    hovering_ = hovering;
    updateAccessory();
    redisplay();
}

void QLFocusRingView::setHoverAccessoryView(QWidget *view) {
    hoverAccessory_ = view;
    updateAccessory();
}

// Widgets are shown and hidden outside painting, so the accessory follows the hover state as it changes.
void QLFocusRingView::updateAccessory() {
    if (autoHandleHover_ && hoverAccessory_) hoverAccessory_->setHidden(!hovering_);
}

void QLFocusRingView::setHoverColors(QLHoverColors colours) {
    hoverColors_ = colours;
    redisplay();
}

void QLFocusRingView::setUp(QWidget &content, bool autoHandleFocus) {
    setAutoHandleFocus(autoHandleFocus);
    if (autoHandleFocus) return;
    TargetActionable &records = WidgetControlEvents::of(content);
    // The content loses the focus also while the ring is being destroyed around it (its children go last): the
    // ring is found by its dynamic type then, which is no longer a ring's.
    const QPointer<QObject> ring(this);
    const auto focus = [ring](bool focused) {
        if (auto *view = qobject_cast<QLFocusRingView *>(ring.data())) view->setFocused(focused);
    };
    records.removeTarget(this, QLViewControlEvent::focused);
    records.addTarget(
        this, [focus] { focus(true); }, QLViewControlEvent::focused);
    records.removeTarget(this, QLViewControlEvent::unfocused);
    records.addTarget(
        this, [focus] { focus(false); }, QLViewControlEvent::unfocused);
}

void QLFocusRingView::updateLayer() {
    Layer &l = layer();
    const bool focused = isFocused();
    const QLFocusInfo &state = focused ? on_ : off_;
    l.borderWidth = state.borderWidth;
    l.borderColor = state.borderColor.value_or(QColor());
    std::optional<QColor> background = state.backgroundColor;
    if (focused && !background) background = off_.backgroundColor;
    l.backgroundColor = background.value_or(QColor());
    l.cornerRadius = cornerRadius_;
    if (!autoHandleHover_) return;
    if (hovering_) {
        if (!l.backgroundColor.isValid()) l.backgroundColor = hoverColors_.on;
    } else {
        const std::optional<QColor> resting = isFocused() ? on_.backgroundColor : off_.backgroundColor;
        l.backgroundColor = resting.value_or(hoverColors_.off);
    }
}

bool QLFocusRingView::event(QEvent *event) {
    switch (event->type()) {
        case QEvent::FocusIn:
            if (autoHandleFocus_) {
                setFocused(true);
                notifyTargets(QLViewControlEvent::focused);
            }
            break;
        case QEvent::FocusOut:
            if (autoHandleFocus_) {
                setFocused(false);
                notifyTargets(QLViewControlEvent::unfocused);
            }
            break;
        case QEvent::Enter:
            if (autoHandleHover_) {
                notifyTargets(QLViewControlEvent::mouseEntered);
                setHovering(true);
            }
            break;
        case QEvent::Leave:
            if (autoHandleHover_) {
                notifyTargets(QLViewControlEvent::mouseExited);
                setHovering(false);
            }
            break;
        default:
            break;
    }
    return QLView::event(event);
}

}  // namespace hearthcore::desktop
