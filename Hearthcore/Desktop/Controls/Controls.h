// The kit's small choice controls, drawn with layers: the on/off switch (a pill-shaped track and a sliding
// knob, worked by a click, a drag or the arrow keys), the radio button (a circle with a tint ring and a label;
// a click selects it and the owner clears the others of its group) and the slider with its thin drawn bar that
// tells a delegate when the user lets go.
//
// A gesture that changes a control's state calls its `action`; setting the same state from code calls nothing.
// Each takes the focus from Tab (not from a click), draws the focus ring while it has it, works from the
// keyboard (the switch with Space and the arrows, the radio button with Space, the slider with the arrows) and
// reads to screen readers as a check box, a radio button and a slider, with its checked state.
#pragma once

#include <QRectF>
#include <QSlider>
#include <cstdint>
#include <functional>
#include <memory>

#include "Hearthcore/Desktop/Views/QLView.h"

class QLabel;

namespace hearthcore::desktop {

// --- switch

// The knob's rectangle in a track of W × H: narrower by the golden ratio at rest, wider while pressed, at
// the right end when on.
QRectF switchKnobRect(double trackWidth, double trackHeight, bool pressed, bool on);

// What a release makes of the state: a press shorter than the long-press time toggles (whether or not the
// pointer moved); after a long press a drag decides by its side, and no drag keeps the state.
bool switchStateAfterRelease(bool checked, bool longPressed, bool dragged, bool draggingTowardsOn);

class QLSwitch : public QLView {
    Q_OBJECT

public:
    static constexpr double kAnimationDuration = 0.4;
    static constexpr double kBorderLineWidth = 1;
    static constexpr double kGoldenRatio = 1.61803398875;
    static constexpr double kDecreasedGoldenRatio = 1.38;
    static constexpr double kEnabledOpacity = 1.0;
    static constexpr double kDisabledOpacity = 0.5;
    static constexpr double kLongPressDuration = 0.3;  // seconds

    explicit QLSwitch(QWidget *parent = nullptr);

    bool checked() const { return checked_; }
    // Redraws with animation; calls no action.
    void setChecked(bool checked);
    QColor tintColor() const { return tintColor_; }
    void setTintColor(const QColor &colour);
    QColor disabledBorderColor() const { return disabledBorderColor_; }
    void setDisabledBorderColor(const QColor &colour);

    // Called with the switch whenever a gesture changed `checked`.
    std::function<void(QLSwitch &)> action;

    void moveLeft();
    void moveRight();

    bool isActive() const { return active_; }
    bool isDragged() const { return dragged_; }
    Layer &backgroundLayer() { return *backgroundLayer_; }
    Layer &knobLayer() { return *knobLayer_; }
    Layer &knobInsideLayer() { return *knobInsideLayer_; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool isOn() const;
    void layOut();
    void redraw();
    void sendAction();

    std::shared_ptr<Layer> backgroundLayer_, knobLayer_, knobInsideLayer_;
    bool active_ = false, dragged_ = false, draggingTowardsOn_ = false;
    bool longPressed_ = true;
    // Counts presses, so that the long-press mark of an earlier press never lands on a later one.
    std::uint64_t pressGeneration_ = 0;
    bool checked_ = false;
    QColor tintColor_, disabledBorderColor_, knobBackgroundColor_, offFillColor_;
};

// --- radio button

class QLRadioButton : public QLView {
    Q_OBJECT

public:
    static constexpr double kAnimationDuration = 0.2;
    static constexpr double kButtonSize = 14;

    explicit QLRadioButton(QWidget *parent = nullptr);

    // What a placed button runs once built: the label and the layers, and the enabled flag from `selected`.
    void awake();

    QColor backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor &colour);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    double borderWidthSelected() const { return borderWidthSelected_; }
    void setBorderWidthSelected(double width);
    QColor buttonBackgroundColor() const { return buttonBackgroundColor_; }
    void setButtonBackgroundColor(const QColor &colour);
    QColor buttonBackgroundSelectedColor() const { return buttonBackgroundSelectedColor_; }
    void setButtonBackgroundSelectedColor(const QColor &colour);
    int labelOffsetY() const { return labelOffsetY_; }
    void setLabelOffsetY(int y);
    QString title() const { return title_; }
    void setTitle(const QString &title);
    QColor tintColor() const { return tintColor_; }
    void setTintColor(const QColor &colour);
    bool selected() const { return selected_; }
    // The button is enabled exactly when not selected; calls no action.
    void setSelected(bool selected);
    std::optional<QColor> fontColor() const { return fontColor_; }
    void setFontColor(std::optional<QColor> colour);
    double fontSize() const { return fontSize_; }
    // Applied when the label is set up (at awake).
    void setFontSize(double size) { fontSize_ = size; }

    // The control's own enabled flag (a selected button still shows the pressed look, so the widget itself
    // stays enabled for the pointer).
    bool controlEnabled() const { return controlEnabled_; }
    bool isPressed() const { return mouseDown_; }

    std::function<void(QLRadioButton &)> action;
    // What a click does: selects the button unless it is selected already, and calls the action.
    void press();

    QLabel *label() const { return label_; }
    Layer *buttonBackgroundLayer() const { return buttonBackgroundLayer_.get(); }
    Layer *buttonSelectionLayer() const { return buttonSelectionLayer_.get(); }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void setUpLabel();
    void buildLayers();
    void redraw();

    QLabel *label_ = nullptr;
    std::shared_ptr<Layer> buttonBackgroundLayer_, buttonSelectionLayer_;
    bool mouseDown_ = false;
    bool controlEnabled_ = true;
    QColor backgroundColor_{Qt::transparent};
    double borderWidth_ = 0, borderWidthSelected_ = 0;
    QColor buttonBackgroundColor_{Qt::white}, buttonBackgroundSelectedColor_{Qt::white};
    int labelOffsetY_ = 0;
    QString title_;
    QColor tintColor_;
    bool selected_ = false;
    std::optional<QColor> fontColor_;
    double fontSize_ = 12;
};

// --- slider

class QLSliderDelegate {
public:
    virtual ~QLSliderDelegate();
    virtual void sliderReleased() = 0;
};

// The two rounded bars the slider draws in its bar rectangle: the thin track over the whole bar and the
// thicker filled part from the left end up to the value. A minimum equal to the maximum fills nothing.
struct SliderBar {
    QRectF track;
    QRectF filled;
};
double sliderFraction(double value, double minimum, double maximum);
SliderBar sliderBar(const QRectF &bar, double controlWidth, double value, double minimum, double maximum);

class QLSlider : public QSlider {
    Q_OBJECT

public:
    explicit QLSlider(QWidget *parent = nullptr);

    // Held weakly; told each time tracking ends (a drag let go, a click on the bar, or a key that moved the
    // value).
    void setSliderDelegate(const std::shared_ptr<QLSliderDelegate> &delegate) { delegate_ = delegate; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::weak_ptr<QLSliderDelegate> delegate_;
    bool tracking_ = false;
};

}  // namespace hearthcore::desktop
