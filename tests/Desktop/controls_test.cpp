// The switch, the radio button and the slider: the knob's rectangle and the release rule as tables; the
// switch worked by clicks, long presses, drags and arrow keys on the test time (a long-press mark from an
// earlier press never landing on a later one); the radio button's selection and pressed looks; the slider's
// bar, safe with a minimum equal to its maximum, and its release notice; all three from the keyboard, as screen
// readers see them, and their focus ring.
#include "Hearthcore/Desktop/Controls/Controls.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>

#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"

using namespace hearthcore::desktop;

namespace {

class Controls : public ::testing::Test {
protected:
    Controls() { testApplication(); }
    TestTime time;

    static void mouse(QWidget &widget, QEvent::Type type, QPointF at) {
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, widget.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&widget, &event);
    }
    static void press(QWidget &w, QPointF at = {10, 10}) { mouse(w, QEvent::MouseButtonPress, at); }
    static void drag(QWidget &w, QPointF at) { mouse(w, QEvent::MouseMove, at); }
    static void release(QWidget &w, QPointF at = {10, 10}) { mouse(w, QEvent::MouseButtonRelease, at); }
};

// --- switch

TEST_F(Controls, SwitchKnobRectangle) {
    struct Case {
        bool pressed, on;
        QRectF knob;
    };
    const double rest = 48 / 1.61803398875, wide = 48 / 1.38;
    for (const Case c : {Case{false, false, {1, 1, rest, 28}}, Case{false, true, {50 - rest - 1, 1, rest, 28}},
                         Case{true, false, {1, 1, wide, 28}}, Case{true, true, {50 - wide - 1, 1, wide, 28}}}) {
        const QRectF knob = switchKnobRect(50, 30, c.pressed, c.on);
        EXPECT_NEAR(knob.x(), c.knob.x(), 1e-9);
        EXPECT_NEAR(knob.width(), c.knob.width(), 1e-9);
        EXPECT_EQ(knob.y(), 1);
        EXPECT_EQ(knob.height(), 28);
    }
    EXPECT_NEAR(switchKnobRect(50, 30, false, false).width(), 29.66, 0.01);
    EXPECT_NEAR(switchKnobRect(50, 30, false, true).x(), 19.34, 0.01);
    EXPECT_NEAR(switchKnobRect(50, 30, true, false).width(), 34.78, 0.01);
}

TEST_F(Controls, SwitchStateAfterRelease) {
    struct Case {
        bool checked, longPressed, dragged, towardsOn, result;
    };
    const Case cases[] = {
        {false, false, false, false, true},  // a quick click toggles
        {true, false, false, false, false},
        {false, false, true, false, true},  // a quick press with a drag to the wrong side still toggles
        {true, false, true, true, false},
        {false, true, false, false, false},  // a long press without a drag keeps the state
        {true, true, false, false, true},
        {false, true, true, true, true},  // after a long press a drag decides by its side
        {true, true, true, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(switchStateAfterRelease(c.checked, c.longPressed, c.dragged, c.towardsOn), c.result)
            << c.checked << c.longPressed << c.dragged << c.towardsOn;
    }
}

struct SwitchFixture {
    SwitchFixture() {
        control.resize(50, 30);
        control.action = [this](QLSwitch &) { ++actions; };
    }
    QLSwitch control;
    int actions = 0;
};

TEST_F(Controls, SwitchGestures) {
    SwitchFixture f;
    QLSwitch &s = f.control;
    // A quick click toggles and sends once.
    press(s);
    EXPECT_TRUE(s.isActive());
    EXPECT_NEAR(s.knobLayer().bounds.width(), 34.78, 0.01);  // the knob widens while pressed
    release(s);
    EXPECT_TRUE(s.checked());
    EXPECT_EQ(f.actions, 1);
    time.advance(0.5);

    // Held past 0.3 s and let go without moving: unchanged, nothing sent.
    press(s);
    time.advance(0.35);
    release(s);
    EXPECT_TRUE(s.checked());
    EXPECT_EQ(f.actions, 1);

    // A long press dragged into the left half turns it off; dragged back to the right, it stays as it was.
    press(s, {40, 10});
    time.advance(0.35);
    drag(s, {10, 10});
    EXPECT_TRUE(s.isDragged());
    release(s, {10, 10});
    EXPECT_FALSE(s.checked());
    EXPECT_EQ(f.actions, 2);
    press(s, {10, 10});
    time.advance(0.35);
    drag(s, {40, 10});
    drag(s, {5, 10});
    release(s, {5, 10});
    EXPECT_FALSE(s.checked());
    EXPECT_EQ(f.actions, 2);
    EXPECT_FALSE(s.isDragged());
}

TEST_F(Controls, SwitchLongPressMarkOfAnEarlierPressIsIgnored) {
    SwitchFixture f;
    QLSwitch &s = f.control;
    press(s);
    release(s);  // quick: on
    time.advance(0.2);
    press(s);  // the first press's mark would land 0.1 s into this one
    time.advance(0.15);
    release(s);  // this press lasted 0.15 s: a quick click
    EXPECT_FALSE(s.checked());
    EXPECT_EQ(f.actions, 2);
}

TEST_F(Controls, SwitchFromCodeAndKeys) {
    SwitchFixture f;
    QLSwitch &s = f.control;
    s.setChecked(true);
    EXPECT_EQ(f.actions, 0);
    EXPECT_NEAR(s.knobLayer().frame().x(), 19.34, 0.01);
    EXPECT_NEAR(s.knobLayer().presentation().frame().x(), 1, 0.01);  // still where it was, then slides
    time.advance(0.45);
    EXPECT_NEAR(s.knobLayer().presentation().frame().x(), 19.34, 0.01);
    EXPECT_EQ(s.backgroundLayer().backgroundColor, colorFromHex("#60B8C9"));

    QTest::keyClick(&s, Qt::Key_Right);  // already on: nothing
    EXPECT_EQ(f.actions, 0);
    QTest::keyClick(&s, Qt::Key_Left);
    EXPECT_FALSE(s.checked());
    EXPECT_EQ(f.actions, 1);
    QTest::keyClick(&s, Qt::Key_Left);
    EXPECT_EQ(f.actions, 1);
    EXPECT_EQ(s.backgroundLayer().borderColor, s.disabledBorderColor());

    s.setEnabled(false);
    s.setChecked(true);
    EXPECT_EQ(s.layer().opacity, 0.5);
    press(s);
    release(s);
    EXPECT_TRUE(s.checked());
    EXPECT_EQ(f.actions, 1);
}

// --- radio button

struct RadioFixture {
    RadioFixture() {
        radio.resize(120, 20);
        radio.setTitle("Password");
        radio.awake();
        radio.action = [this](QLRadioButton &) { ++actions; };
    }
    QLRadioButton radio;
    int actions = 0;
};

TEST_F(Controls, RadioButtonSelectsOnceAndTheOwnerClearsIt) {
    RadioFixture f;
    QLRadioButton &r = f.radio;
    EXPECT_EQ(r.label()->geometry(), QRect(18, 0, 102, 20));
    EXPECT_EQ(r.label()->text(), "Password");
    EXPECT_EQ(r.buttonBackgroundLayer()->frame(), QRectF(0, 3, 14, 14));
    Layer &ring = *r.buttonSelectionLayer();

    press(r, {50, 10});
    time.advance(0.25);
    EXPECT_NEAR(ring.presentation().borderWidth, 2.8, 1e-9);
    release(r, {50, 10});
    EXPECT_TRUE(r.selected());
    EXPECT_FALSE(r.controlEnabled());
    EXPECT_EQ(f.actions, 1);
    time.advance(0.25);
    EXPECT_NEAR(ring.presentation().borderWidth, 3.5, 1e-9);

    // Pressed again: the pressed look while down, nothing on release.
    press(r, {5, 10});
    EXPECT_TRUE(r.isPressed());
    time.advance(0.25);
    EXPECT_NEAR(ring.presentation().borderWidth, 2.8, 1e-9);
    release(r, {5, 10});
    EXPECT_TRUE(r.selected());
    EXPECT_EQ(f.actions, 1);

    r.setSelected(false);
    EXPECT_TRUE(r.controlEnabled());
    EXPECT_EQ(f.actions, 1);
    time.advance(0.1);
    EXPECT_GT(ring.presentation().borderWidth, 0);
    time.advance(0.15);
    EXPECT_EQ(ring.presentation().borderWidth, 0);
}

TEST_F(Controls, RadioButtonReleaseOutsideChangesNothing) {
    RadioFixture f;
    QLRadioButton &r = f.radio;
    press(r, {50, 10});
    release(r, {200, 10});
    EXPECT_FALSE(r.selected());
    EXPECT_FALSE(r.isPressed());
    EXPECT_EQ(f.actions, 0);

    r.setLabelOffsetY(3);
    EXPECT_EQ(r.label()->y(), 3);
    const double size = r.label()->font().pointSizeF();
    r.setFontSize(20);  // applied at the next awake only
    EXPECT_EQ(r.label()->font().pointSizeF(), size);

    // Selected before it was built: the build keeps it, disabled.
    QLRadioButton early;
    early.resize(120, 20);
    early.setSelected(true);
    early.awake();
    EXPECT_FALSE(early.controlEnabled());
    time.advance(0.25);
    EXPECT_NEAR(early.buttonSelectionLayer()->presentation().borderWidth, 3.5, 1e-9);
}

// --- slider

TEST_F(Controls, SliderBarFillsToTheValue) {
    struct Case {
        double value, minimum, maximum, filled;
    };
    for (const Case c :
         {Case{5, 0, 10, 50}, Case{0, 0, 10, 0}, Case{10, 0, 10, 100}, Case{15, 10, 20, 50}, Case{4, 4, 4, 0}}) {
        SCOPED_TRACE(c.value);
        const SliderBar bar = sliderBar(QRectF(2, 8, 104, 4), 108, c.value, c.minimum, c.maximum);
        EXPECT_EQ(bar.track, QRectF(2, 9, 104, 2));
        EXPECT_EQ(bar.filled, QRectF(2, 8, c.filled, 4));
    }
}

struct Releases final : QLSliderDelegate {
    int count = 0;
    void sliderReleased() override { ++count; }
};

TEST_F(Controls, SliderTellsItsDelegateWhenTrackingEnds) {
    QLSlider slider;
    slider.resize(108, 20);
    slider.setRange(0, 10);
    slider.setValue(5);
    slider.show();
    auto releases = std::make_shared<Releases>();
    slider.setSliderDelegate(releases);

    QStyleOptionSlider option;
    option.initFrom(&slider);
    option.orientation = Qt::Horizontal;
    option.minimum = 0;
    option.maximum = 10;
    option.sliderPosition = option.sliderValue = 5;
    const QRect handle = slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider);
    press(slider, handle.center());
    drag(slider, handle.center() + QPoint(30, 0));
    release(slider, handle.center() + QPoint(30, 0));
    EXPECT_EQ(releases->count, 1);
    EXPECT_GT(slider.value(), 5);

    press(slider, {3, 10});  // a click on the bar, no drag
    release(slider, {3, 10});
    EXPECT_EQ(releases->count, 2);

    releases.reset();  // a released delegate is not called
    press(slider, {3, 10});
    release(slider, {3, 10});

    slider.setRange(3, 3);  // nothing to divide by: still draws
    EXPECT_FALSE(slider.grab().isNull());
}

// --- keyboard and screen readers

QAccessibleInterface *accessible(QWidget &widget) {
    return QAccessible::queryAccessibleInterface(&widget);
}

TEST_F(Controls, ControlsWorkFromTheKeyboardAndTellScreenReadersTheirState) {
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *toggle = new QLSwitch;
    toggle->setFixedSize(50, 30);
    toggle->setAccessibleName("Use symbols");
    auto *radio = new QLRadioButton;
    radio->setFixedSize(120, 20);
    radio->setTitle("Words");
    auto *slider = new QLSlider;
    slider->setRange(0, 10);
    slider->setValue(5);
    layout->addWidget(toggle);
    layout->addWidget(radio);
    layout->addWidget(slider);
    int toggles = 0, presses = 0;
    toggle->action = [&](QLSwitch &) { ++toggles; };
    radio->action = [&](QLRadioButton &) { ++presses; };
    auto releases = std::make_shared<Releases>();
    slider->setSliderDelegate(releases);
    window.show();
    radio->awake();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // Tab reaches each in turn; a click takes no focus.
    for (QWidget *control : std::initializer_list<QWidget *>{toggle, radio, slider}) {
        EXPECT_EQ(control->focusPolicy(), Qt::TabFocus) << control->metaObject()->className();
    }

    // The switch reads as a check box with its checked state; Space and the screen reader's toggle turn it.
    QAccessibleInterface *s = accessible(*toggle);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->role(), QAccessible::CheckBox);
    EXPECT_EQ(s->text(QAccessible::Name), "Use symbols");
    EXPECT_TRUE(s->state().checkable);
    EXPECT_FALSE(s->state().checked);
    toggle->setFocus(Qt::TabFocusReason);
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_TRUE(toggle->checked());
    EXPECT_TRUE(s->state().checked);
    s->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(toggle->checked());
    EXPECT_EQ(toggles, 2);

    // The radio button is named by its title and selected by Space, once.
    QAccessibleInterface *r = accessible(*radio);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->role(), QAccessible::RadioButton);
    EXPECT_EQ(r->text(QAccessible::Name), "Words");
    radio->setFocus(Qt::TabFocusReason);
    QTest::keyClick(radio, Qt::Key_Space);
    QTest::keyClick(radio, Qt::Key_Space);
    EXPECT_TRUE(radio->selected());
    EXPECT_TRUE(r->state().checked);
    EXPECT_EQ(presses, 1);

    // An arrow key moves the slider and counts as letting it go.
    slider->setFocus(Qt::TabFocusReason);
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(slider->value(), 6);
    EXPECT_EQ(releases->count, 1);
    QTest::keyClick(slider, Qt::Key_Shift);  // no move, no notice
    EXPECT_EQ(releases->count, 1);
}

TEST_F(Controls, AFocusedControlDrawsTheFocusRing) {
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *toggle = new QLSwitch;
    toggle->setFixedSize(50, 30);
    auto *other = new QLSwitch;
    other->setFixedSize(50, 30);
    layout->addWidget(toggle);
    layout->addWidget(other);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QRgb ring = palette::qlFocusRingFocusedColor().rgb();
    const auto top = [](QWidget *w) { return w->grab().toImage().pixel(w->width() / 2, 0); };
    other->setFocus(Qt::TabFocusReason);
    EXPECT_NE(top(toggle), ring);
    toggle->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(top(toggle), ring);
}

}  // namespace
