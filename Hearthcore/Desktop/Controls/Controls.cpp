#include "Hearthcore/Desktop/Controls/Controls.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyleOptionSlider>

#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/Animation/Transaction.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/System/Accessibility.h"
#include "Hearthcore/Desktop/System/Runtime.h"

namespace hearthcore::desktop {
namespace {

// The spring of the switch's knob: overshoots and settles.
constexpr Curve kSpring(0.25, 1.5, 0.5, 1.0);

QColor systemGray() {
    return colorFromHex("#8E8E93");
}
QColor systemLightGray() {
    return colorFromHex("#D6D6D6");
}

void describeSwitch() {
    static const bool registered = [] {
        AccessibleDescription description;
        description.role = QAccessible::CheckBox;
        description.state = [](const QWidget &widget, QAccessible::State &state) {
            state.checkable = true;
            state.checked = static_cast<const QLSwitch &>(widget).checked();
        };
        description.action = QAccessibleActionInterface::toggleAction();
        description.perform = [](QWidget &widget) {
            auto &toggle = static_cast<QLSwitch &>(widget);
            if (toggle.checked())
                toggle.moveLeft();
            else
                toggle.moveRight();
        };
        registerAccessible(QLSwitch::staticMetaObject.className(), std::move(description));
        return true;
    }();
    (void)registered;
}

void describeRadioButton() {
    static const bool registered = [] {
        AccessibleDescription description;
        description.role = QAccessible::RadioButton;
        description.state = [](const QWidget &widget, QAccessible::State &state) {
            state.checkable = true;
            state.checked = static_cast<const QLRadioButton &>(widget).selected();
        };
        description.action = QAccessibleActionInterface::pressAction();
        description.perform = [](QWidget &widget) { static_cast<QLRadioButton &>(widget).press(); };
        description.name = [](const QWidget &widget) { return static_cast<const QLRadioButton &>(widget).title(); };
        registerAccessible(QLRadioButton::staticMetaObject.className(), std::move(description));
        return true;
    }();
    (void)registered;
}

QAccessible::State checkedChange() {
    QAccessible::State changed;
    changed.checked = true;
    return changed;
}

void setFrame(Layer &layer, const QRectF &frame) {
    layer.set("bounds", QRectF(0, 0, frame.width(), frame.height()));
    layer.set("position", QPointF(frame.x() + layer.anchorPoint.x() * frame.width(),
                                  frame.y() + layer.anchorPoint.y() * frame.height()));
}

}  // namespace

// --- switch

QRectF switchKnobRect(double trackWidth, double trackHeight, bool pressed, bool on) {
    const double width = (trackWidth - 2) / (pressed ? QLSwitch::kDecreasedGoldenRatio : QLSwitch::kGoldenRatio);
    const double x = on ? trackWidth - width - 1 : 1;
    return {x, 1, width, trackHeight - 2};
}

bool switchStateAfterRelease(bool checked, bool longPressed, bool dragged, bool draggingTowardsOn) {
    if (!longPressed) return !checked;
    if (dragged) return draggingTowardsOn;
    return checked;
}

QLSwitch::QLSwitch(QWidget *parent)
    : QLView(parent),
      backgroundLayer_(std::make_shared<Layer>()),
      knobLayer_(std::make_shared<Layer>()),
      knobInsideLayer_(std::make_shared<Layer>()),
      tintColor_(colorFromHex("#60B8C9")),
      disabledBorderColor_(systemLightGray()),
      knobBackgroundColor_(systemGray()),
      offFillColor_(systemLightGray()) {
    describeSwitch();
    setFocusPolicy(Qt::TabFocus);
    backgroundLayer_->name = "track";
    backgroundLayer_->anchorPoint = QPointF(0, 0);
    backgroundLayer_->borderWidth = kBorderLineWidth;
    knobLayer_->name = "knob";
    knobLayer_->anchorPoint = QPointF(0, 0);
    knobLayer_->backgroundColor = knobBackgroundColor_;
    knobLayer_->shadowColor = Qt::black;
    knobLayer_->shadowOffset = QPointF(0, -2);
    knobLayer_->shadowRadius = 1;
    knobLayer_->shadowOpacity = 0.3;
    knobInsideLayer_->name = "knobFace";
    knobInsideLayer_->anchorPoint = QPointF(0, 0);
    knobInsideLayer_->backgroundColor = Qt::white;
    knobInsideLayer_->shadowColor = Qt::black;
    knobInsideLayer_->shadowOffset = QPointF(0, 0);
    knobInsideLayer_->shadowRadius = 1;
    knobInsideLayer_->shadowOpacity = 0.35;
    layer().addSublayer(backgroundLayer_);
    layer().addSublayer(knobLayer_);
    knobLayer_->addSublayer(knobInsideLayer_);
    layOut();
    redraw();
}

bool QLSwitch::isOn() const {
    return dragged_ ? draggingTowardsOn_ : checked_;
}

// The sizes, without animation: they follow the view's size.
void QLSwitch::layOut() {
    const QRectF bounds(0, 0, width(), height());
    backgroundLayer_->bounds = bounds;
    backgroundLayer_->position = QPointF(0, 0);
    backgroundLayer_->cornerRadius = bounds.height() / 2;
    const QRectF knob = switchKnobRect(bounds.width(), bounds.height(), active_, isOn());
    knobLayer_->setFrame(knob);
    knobLayer_->cornerRadius = knob.height() / 2;
    knobInsideLayer_->setFrame(QRectF(0, 0, knob.width(), knob.height()));
    knobInsideLayer_->cornerRadius = knob.height() / 2;
}

void QLSwitch::resizeEvent(QResizeEvent *event) {
    QLView::resizeEvent(event);
    layOut();
}

void QLSwitch::redraw() {
    // The layers follow the view's size, also before it was first shown.
    if (backgroundLayer_->bounds.size() != QSizeF(size())) layOut();
    const bool on = isOn();
    const bool dragging = dragged_;
    // Colours and opacity change over the same time; only the knob springs (a colour cannot overshoot).
    AnimationGroup::run(kAnimationDuration, Curve::standard(), [this, on] {
        backgroundLayer_->set("borderColor", on ? tintColor_ : disabledBorderColor_);
        backgroundLayer_->set("backgroundColor", on ? tintColor_ : offFillColor_);
        layer().set("opacity", isEnabled() ? kEnabledOpacity : kDisabledOpacity);
    });
    AnimationGroup::run(kAnimationDuration, dragging ? Curve::standard() : kSpring, [this, on] {
        const QRectF &bounds = backgroundLayer_->bounds;
        const QRectF knob = switchKnobRect(bounds.width(), bounds.height(), active_, on);
        setFrame(*knobLayer_, knob);
        setFrame(*knobInsideLayer_, QRectF(0, 0, knob.width(), knob.height()));
    });
    update();
}

void QLSwitch::setChecked(bool checked) {
    const bool changed = checked != checked_;
    checked_ = checked;
    redraw();
    if (changed) notifyAccessibleState(*this, checkedChange());
}

void QLSwitch::setTintColor(const QColor &colour) {
    tintColor_ = colour;
    redraw();
}

void QLSwitch::setDisabledBorderColor(const QColor &colour) {
    disabledBorderColor_ = colour;
    redraw();
}

void QLSwitch::sendAction() {
    notifyAccessibleState(*this, checkedChange());
    if (action) action(*this);
}

void QLSwitch::mousePressEvent(QMouseEvent *event) {
    event->accept();
    if (!isEnabled()) return;
    const std::uint64_t generation = ++pressGeneration_;
    QPointer<QLSwitch> self(this);
    Queue::main()->asyncLater(
        kLongPressDuration,
        [self, generation] {
            if (self && self->pressGeneration_ == generation) self->longPressed_ = true;
        },
        uiClock());
    longPressed_ = false;
    active_ = true;
    redraw();
}

void QLSwitch::mouseMoveEvent(QMouseEvent *event) {
    event->accept();
    if (!isEnabled() || !active_) return;
    dragged_ = true;
    draggingTowardsOn_ = event->position().x() >= width() / 2.0;
    redraw();
}

void QLSwitch::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
    if (!isEnabled() || !active_) return;
    active_ = false;
    const bool was = checked_;
    checked_ = switchStateAfterRelease(checked_, longPressed_, dragged_, draggingTowardsOn_);
    redraw();
    if (checked_ != was) sendAction();
    dragged_ = false;
    draggingTowardsOn_ = false;
    redraw();
}

void QLSwitch::moveLeft() {
    if (!checked_) return;
    checked_ = false;
    redraw();
    sendAction();
}

void QLSwitch::moveRight() {
    if (checked_) return;
    checked_ = true;
    redraw();
    sendAction();
}

void QLSwitch::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Left) return moveLeft();
    if (event->key() == Qt::Key_Right) return moveRight();
    if (event->key() == Qt::Key_Space && isEnabled() && !event->isAutoRepeat())
        return checked_ ? moveLeft() : moveRight();
    QLView::keyPressEvent(event);
}

void QLSwitch::paintEvent(QPaintEvent *event) {
    QLView::paintEvent(event);
    if (!hasFocus()) return;
    QPainter painter(this);
    paintFocusRing(painter, QRectF(rect()), height() / 2.0);
}

void QLSwitch::focusInEvent(QFocusEvent *event) {
    QLView::focusInEvent(event);
    update();
}

void QLSwitch::focusOutEvent(QFocusEvent *event) {
    QLView::focusOutEvent(event);
    update();
}

// --- radio button

QLRadioButton::QLRadioButton(QWidget *parent) : QLView(parent), tintColor_(colorFromHex("#60B8C9")) {
    describeRadioButton();
    setFocusPolicy(Qt::TabFocus);
}

void QLRadioButton::awake() {
    setUpLabel();
    buildLayers();
    controlEnabled_ = !selected_;
}

void QLRadioButton::setUpLabel() {
    if (!label_) label_ = new QLabel(this);
    QFont font = label_->font();
    font.setPointSizeF(fontSize_);
    label_->setFont(font);
    label_->setWordWrap(false);
    label_->setTextInteractionFlags(Qt::NoTextInteraction);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->setGeometry(static_cast<int>(kButtonSize + 4), labelOffsetY_, width() - static_cast<int>(kButtonSize) - 4,
                        height());
    label_->setText(title_);
    setFontColor(fontColor_);
    label_->show();
}

void QLRadioButton::buildLayers() {
    if (buttonBackgroundLayer_) buttonBackgroundLayer_->removeFromSuperlayer();
    buttonBackgroundLayer_ = std::make_shared<Layer>();
    buttonBackgroundLayer_->name = "circle";
    Layer &circle = *buttonBackgroundLayer_;
    // The circle sits at the left, centred vertically (y-up).
    circle.setFrame(QRectF(0, (height() - kButtonSize) * 0.5, kButtonSize, kButtonSize));
    circle.backgroundColor = selected_ ? buttonBackgroundSelectedColor_ : buttonBackgroundColor_;
    circle.borderColor = catalogueColor("QLDefaultControlBorderColor").value_or(colorFromHex("#b0b0b0"));
    circle.borderWidth = selected_ ? borderWidthSelected_ : borderWidth_;
    circle.cornerRadius = kButtonSize * 0.5;
    circle.masksToBounds = true;
    circle.shadowColor = systemLightGray();
    circle.shadowRadius = 0.5;
    circle.shadowOffset = QPointF(1, -1);
    circle.shadowOpacity = 0.7;
    layer().addSublayer(buttonBackgroundLayer_);

    buttonSelectionLayer_ = std::make_shared<Layer>();
    buttonSelectionLayer_->name = "ring";
    Layer &ring = *buttonSelectionLayer_;
    ring.anchorPoint = QPointF(0, 0);
    ring.position = QPointF(0, 0);
    ring.bounds = circle.bounds;
    ring.borderColor = tintColor_;
    ring.borderWidth = 0;
    ring.cornerRadius = ring.bounds.width() / 2;
    circle.addSublayer(buttonSelectionLayer_);
    redraw();
}

void QLRadioButton::redraw() {
    if (label_) {
        QPalette palette = label_->palette();
        palette.setColor(QPalette::Window, backgroundColor_);
        label_->setAutoFillBackground(backgroundColor_.alpha() > 0);
        label_->setPalette(palette);
    }
    update();
    if (!buttonBackgroundLayer_ || !buttonSelectionLayer_) return;
    Layer &circle = *buttonBackgroundLayer_;
    Layer &ring = *buttonSelectionLayer_;
    circle.backgroundColor = selected_ ? buttonBackgroundSelectedColor_ : buttonBackgroundColor_;
    circle.borderWidth = selected_ ? borderWidthSelected_ : borderWidth_;
    ring.borderColor = tintColor_;
    AnimationGroup::run(kAnimationDuration, Curve::standard(), [&] {
        if (mouseDown_) {
            circle.set("shadowOpacity", 0.7);
            ring.set("borderWidth", ring.bounds.width() / 5);
        } else if (selected_) {
            circle.set("shadowOpacity", 0.0);
            ring.set("borderWidth", ring.bounds.width() * 0.25);
        } else {
            ring.set("borderWidth", 0.0);
        }
    });
}

void QLRadioButton::setBackgroundColor(const QColor &colour) {
    backgroundColor_ = colour;
    redraw();
}
void QLRadioButton::setBorderWidth(double width) {
    borderWidth_ = width;
    redraw();
}
void QLRadioButton::setBorderWidthSelected(double width) {
    borderWidthSelected_ = width;
    redraw();
}
void QLRadioButton::setButtonBackgroundColor(const QColor &colour) {
    buttonBackgroundColor_ = colour;
    redraw();
}
void QLRadioButton::setButtonBackgroundSelectedColor(const QColor &colour) {
    buttonBackgroundSelectedColor_ = colour;
    redraw();
}
void QLRadioButton::setTintColor(const QColor &colour) {
    tintColor_ = colour;
    redraw();
}

void QLRadioButton::setLabelOffsetY(int y) {
    labelOffsetY_ = y;
    if (label_) label_->move(label_->x(), y);
}

void QLRadioButton::setTitle(const QString &title) {
    title_ = title;
    if (label_) label_->setText(title);
}

void QLRadioButton::setSelected(bool selected) {
    const bool changed = selected != selected_;
    selected_ = selected;
    controlEnabled_ = !selected;
    redraw();
    if (changed) notifyAccessibleState(*this, checkedChange());
}

void QLRadioButton::setFontColor(std::optional<QColor> colour) {
    fontColor_ = std::move(colour);
    if (!label_ || !fontColor_) return;
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, *fontColor_);
    label_->setPalette(palette);
}

void QLRadioButton::mousePressEvent(QMouseEvent *event) {
    event->accept();
    if (!rect().contains(event->position().toPoint())) return;
    mouseDown_ = true;
    redraw();
}

void QLRadioButton::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
    mouseDown_ = false;
    if (rect().contains(event->position().toPoint())) return press();
    redraw();
}

void QLRadioButton::press() {
    mouseDown_ = false;
    if (!controlEnabled_ || !isEnabled()) {
        redraw();
        return;
    }
    selected_ = !selected_;
    controlEnabled_ = !selected_;
    redraw();
    notifyAccessibleState(*this, checkedChange());
    if (action) action(*this);
}

void QLRadioButton::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) return press();
    QLView::keyPressEvent(event);
}

void QLRadioButton::paintEvent(QPaintEvent *event) {
    QLView::paintEvent(event);
    if (!hasFocus()) return;
    // Around the circle and the title.
    QPainter painter(this);
    paintFocusRing(painter, QRectF(rect()), 4.0);
}

void QLRadioButton::focusInEvent(QFocusEvent *event) {
    QLView::focusInEvent(event);
    update();
}

void QLRadioButton::focusOutEvent(QFocusEvent *event) {
    QLView::focusOutEvent(event);
    update();
}

// --- slider

QLSliderDelegate::~QLSliderDelegate() = default;

double sliderFraction(double value, double minimum, double maximum) {
    if (maximum == minimum) return 0;
    return (value - minimum) / (maximum - minimum);
}

SliderBar sliderBar(const QRectF &bar, double controlWidth, double value, double minimum, double maximum) {
    const double f = sliderFraction(value, minimum, maximum);
    return {QRectF(bar.x(), bar.y() + 1, bar.width(), 2), QRectF(bar.x(), bar.y(), (controlWidth - 8) * f, 4)};
}

QLSlider::QLSlider(QWidget *parent) : QSlider(Qt::Horizontal, parent) {
    setFocusPolicy(Qt::TabFocus);
}

void QLSlider::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    // The bar is 4 points high, centred in the groove.
    const QRectF bar(groove.x(), groove.center().y() - 2.0, groove.width(), 4);
    const SliderBar parts = sliderBar(bar, width(), value(), minimum(), maximum());
    QPainterPath track, filled;
    track.addRoundedRect(parts.track, 2.5, 2.5);
    filled.addRoundedRect(parts.filled, 2.5, 2.5);
    painter.fillPath(track, colorFromHex("#C1C0BE"));
    painter.fillPath(filled, colorFromHex("#908E8A"));
    option.subControls = QStyle::SC_SliderHandle;
    option.state &= ~QStyle::State_HasFocus;  // the kit's ring shows the focus, not the style's
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
    if (hasFocus()) {
        const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        paintFocusRing(painter, QRectF(handle).adjusted(-2, -2, 2, 2), (handle.height() + 4) / 2.0);
    }
}

void QLSlider::keyPressEvent(QKeyEvent *event) {
    const int before = value();
    QSlider::keyPressEvent(event);
    if (value() == before) return;
    if (auto delegate = delegate_.lock()) delegate->sliderReleased();
}

void QLSlider::mousePressEvent(QMouseEvent *event) {
    tracking_ = true;
    QSlider::mousePressEvent(event);
}

void QLSlider::mouseReleaseEvent(QMouseEvent *event) {
    QSlider::mouseReleaseEvent(event);
    if (!tracking_) return;
    tracking_ = false;
    if (auto delegate = delegate_.lock()) delegate->sliderReleased();
}

}  // namespace hearthcore::desktop
