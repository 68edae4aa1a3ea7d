// The progress views on the test time: the spinner's ring and its one-second turn, the success check mark
// drawn in 0.4 s and 0.6 s before the completion runs, the circular indicator's turn, the bar's fill moving
// by animation (20 to 70 in 0.25 s when scaled), the full-bar and zero-maximum cases, and the password bar's
// strength bands and backing bar.
#include "Hearthcore/Desktop/Views/Progress.h"

#include <gtest/gtest.h>

#include <QVBoxLayout>
#include <cmath>
#include <numbers>

#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"

using namespace hearthcore::desktop;

namespace {

constexpr double kPi = std::numbers::pi;

class Progress : public ::testing::Test {
protected:
    Progress() { testApplication(); }
    TestTime time;
};

double presentedWidth(const Layer &layer) {
    return layer.presentation().bounds.width();
}

// --- spinner

TEST_F(Progress, SpinnerRingTurnsOnceASecondAndIsRebuiltByShow) {
    QLSpinner spinner;
    spinner.resize(40, 40);
    spinner.hide();
    spinner.show();
    spinner.show();  // a second show leaves one ring and one turn
    EXPECT_TRUE(spinner.isVisible());
    EXPECT_EQ(spinner.radius(), 20);
    ASSERT_EQ(spinner.layer().sublayers().size(), 1u);
    Layer &ring = *spinner.layer().sublayers().front();
    EXPECT_EQ(&ring, spinner.spinnerLayer());
    EXPECT_EQ(ring.frame(), QRectF(0, 0, 40, 40));
    EXPECT_EQ(ring.lineWidth, 1.5);
    EXPECT_EQ(ring.strokeColor, QColor(Qt::white));
    // The ring's path has radius 19.25 about the centre; the gap of about 3° lies just above angle 0.
    const QRectF path = ring.path.boundingRect();
    EXPECT_NEAR(path.left(), 0.75, 1e-6);
    EXPECT_NEAR(path.bottom(), 39.25, 1e-6);
    EXPECT_NEAR(path.top(), 0.75, 1e-6);
    EXPECT_NEAR(ring.path.pointAtPercent(0).x(), 39.25, 1e-6);
    EXPECT_NEAR(ring.path.length(), 19.25 * 2 * kPi * (360 - kPi) / 360, 0.1);

    ASSERT_TRUE(ring.mask());
    EXPECT_EQ(ring.mask()->animationKeys(), std::vector<std::string>{"spin"});
    EXPECT_TRUE(ring.animationKeys().empty());  // the mask turns, not the ring
    auto rotation = [&] { return ring.mask()->presentation().transform.rotation; };
    EXPECT_NEAR(rotation(), 2 * kPi, 1e-3);
    time.advance(0.25);
    EXPECT_NEAR(rotation(), 1.5 * kPi, 0.02);
    time.advance(0.5);
    EXPECT_NEAR(rotation(), 0.5 * kPi, 0.02);
    time.advance(0.5);  // one turn a second, for ever
    EXPECT_NEAR(rotation(), 1.5 * kPi, 0.02);
}

TEST_F(Progress, SuccessDrawsTickThenCircleAndOnlyThenCompletesAndHides) {
    QLSpinner spinner;
    spinner.resize(40, 40);
    spinner.show();
    int completions = 0;
    bool visibleAtCompletion = false;
    spinner.dismiss(OperationStatus::success, true, [&] {
        ++completions;
        visibleAtCompletion = spinner.isVisible();
    });
    // The ring goes at once; the two check layers start undrawn.
    ASSERT_EQ(spinner.layer().sublayers().size(), 2u);
    Layer &tick = *spinner.checkLayer();
    Layer &circle = *spinner.checkCircleLayer();
    EXPECT_EQ(tick.strokeEnd, 0);
    EXPECT_EQ(circle.strokeEnd, 0);

    time.advance(0.2);
    EXPECT_NEAR(tick.presentation().strokeEnd, 0.5, 0.05);
    EXPECT_EQ(circle.presentation().strokeEnd, 0);
    time.advance(0.5);  // 0.7 s: the tick is drawn, the circle half way
    EXPECT_EQ(tick.presentation().strokeEnd, 1);
    EXPECT_NEAR(circle.presentation().strokeEnd, 0.5, 0.1);
    EXPECT_EQ(completions, 0);
    time.advance(0.2);
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(time.advanceUntil([&] { return completions > 0; }, 0.2));
    EXPECT_NEAR(time.elapsed(), 1.0, 0.05);
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(visibleAtCompletion);
    EXPECT_FALSE(spinner.isVisible());
    EXPECT_EQ(circle.presentation().strokeEnd, 1);  // the mark stays drawn
    time.advance(1.0);
    EXPECT_EQ(completions, 1);
}

TEST_F(Progress, CheckMarkGeometryFollowsTheShorterSide) {
    QLSpinner spinner;
    spinner.resize(20, 30);
    spinner.dismiss(OperationStatus::success, false);
    const QRectF tick = spinner.checkLayer()->path.boundingRect();
    EXPECT_NEAR(tick.left(), 0.27 * 20, 1e-9);
    EXPECT_NEAR(tick.right(), 0.72 * 20, 1e-9);
    EXPECT_NEAR(tick.top(), 0.323 * 20, 1e-9);
    EXPECT_NEAR(tick.bottom(), 0.73 * 20, 1e-9);
    const Layer &circle = *spinner.checkCircleLayer();
    EXPECT_EQ(circle.frame(), QRectF(10 - 10.75, 15 - 10.75, 21.5, 21.5));
    const QRectF path = circle.path.boundingRect();
    EXPECT_NEAR(path.width(), 2 * 9.25, 1e-6);
    EXPECT_NEAR(path.center().x(), 10.75, 1e-6);
}

TEST_F(Progress, DefaultAndFailureCompleteAtOnceAndLeaveTheRing) {
    for (const OperationStatus status : {OperationStatus::default_, OperationStatus::failure}) {
        for (const bool remove : {false, true}) {
            SCOPED_TRACE(static_cast<int>(status) * 10 + remove);
            QLSpinner spinner;
            spinner.resize(40, 40);
            spinner.show();
            int completions = 0;
            spinner.dismiss(status, remove, [&] { ++completions; });
            EXPECT_EQ(completions, 1);
            EXPECT_EQ(spinner.isVisible(), !remove);
            EXPECT_FALSE(spinner.checkLayer());
            ASSERT_EQ(spinner.layer().sublayers().size(), 1u);
            EXPECT_EQ(spinner.spinnerLayer()->mask()->animationKeys(), std::vector<std::string>{"spin"});
        }
    }
    QLSpinner spinner;
    spinner.resize(40, 40);
    spinner.show();
    spinner.dismiss(OperationStatus::default_, false);  // no completion: still fine, still turning
    time.advance(2.0);
    EXPECT_TRUE(spinner.spinnerLayer()->mask()->animation("spin"));
}

TEST_F(Progress, CircularIndicatorTurnsAboutItsCentre) {
    QLCircularProgressIndicator indicator;
    indicator.resize(20, 20);
    indicator.stopAnimation();  // before any start: nothing
    indicator.awake();
    EXPECT_FALSE(indicator.image().isNull());
    indicator.startAnimation();
    indicator.startAnimation();
    EXPECT_EQ(indicator.layer().animationKeys(), std::vector<std::string>{QLCircularProgressIndicator::kAnimationKey});
    EXPECT_EQ(indicator.layer().anchorPoint, QPointF(0.5, 0.5));
    EXPECT_EQ(indicator.layer().frame(), QRectF(0, 0, 20, 20));
    time.advance(0.35);
    EXPECT_NEAR(indicator.layer().presentation().transform.rotation, -kPi, 0.05);
    indicator.stopAnimation();
    EXPECT_TRUE(indicator.layer().animationKeys().empty());
}

// --- bars

struct Bar {
    explicit Bar(double width = 200) {
        bar.resize(static_cast<int>(width), 6);
        bar.setup();
    }
    QLProgressBarIndicator bar;
};

TEST_F(Progress, ScaledMoveFrom20To70TakesAQuarterSecond) {
    for (const bool scaled : {true, false}) {
        SCOPED_TRACE(scaled);
        Bar fixture;
        QLProgressBarIndicator &bar = fixture.bar;
        bar.setMaxValue(100);
        bar.shouldScaleAnimationDuration = scaled;
        bar.setDoubleValue(20);  // shown without visible animation
        time.advance(1.0 / 60);
        EXPECT_EQ(presentedWidth(bar.progressLayer()), 40);
        EXPECT_EQ(bar.progressLayer().bounds.width(), 0);  // the model width stays 0

        bar.animateDoubleValue(70);
        time.settle();
        const Animation *move = bar.progressLayer().animation("progress");
        ASSERT_TRUE(move);
        EXPECT_DOUBLE_EQ(move->duration, scaled ? 0.25 : 0.5);
        const double half = scaled ? 0.125 : 0.25;
        time.advance(half);
        EXPECT_NEAR(presentedWidth(bar.progressLayer()), 90, 8);  // whole steps of 1/60 s
        EXPECT_TRUE(time.advanceUntil([&] { return !bar.isAnimating(); }, half + 0.1));
        EXPECT_NEAR(presentedWidth(bar.progressLayer()), 140, 1e-9);
        EXPECT_NEAR(bar.progressWidth(), 140, 1e-9);
    }
}

TEST_F(Progress, EqualValuesChangeNothingAndZeroMaximumReadsAsOne) {
    Bar fixture;
    QLProgressBarIndicator &bar = fixture.bar;
    bar.setMaxValue(0);
    bar.setDoubleValue(0.5);
    time.settle();
    EXPECT_EQ(bar.maxValue(), 1);
    time.advance(0.1);
    EXPECT_EQ(presentedWidth(bar.progressLayer()), 100);
    bar.setDoubleValue(0.5);
    EXPECT_FALSE(bar.needsDisplay());
    bar.animateDoubleValue(0.5);
    EXPECT_FALSE(bar.needsDisplay());
    EXPECT_EQ(bar.animationDuration(0, 1), 0.5);
}

TEST_F(Progress, AnimateIfNeededFillsAtOnceInTheCompletedColour) {
    Bar fixture;
    QLProgressBarIndicator &bar = fixture.bar;
    bar.setProgressCompletedColor(colorFromHex("#123456"));
    bar.setDoubleValue(50);
    time.advance(0.1);
    EXPECT_EQ(bar.progressLayer().backgroundColor, colorFromHex("#9FC04D"));
    bar.animateIfNeeded(150);
    EXPECT_EQ(bar.currentValue(), 100);
    EXPECT_EQ(bar.progressLayer().backgroundColor, colorFromHex("#123456"));
    time.advance(1.0 / 60);
    EXPECT_EQ(presentedWidth(bar.progressLayer()), 200);
}

TEST_F(Progress, PasswordBarTakesTheColourOfItsBand) {
    struct Band {
        int level;
        const char *colour;
    };
    const Band bands[] = {{0, "#F81E00"},  {19, "#F81E00"},  {20, "#FD7700"},  {39, "#FD7700"},
                          {40, "#FFD200"}, {59, "#FFD200"},  {60, "#AACA00"},  {79, "#AACA00"},
                          {80, "#70B841"}, {100, "#70B841"}, {101, "#F30000"}, {-1, "#F30000"}};
    QLPasswordBar bar;
    bar.resize(200, 6);
    bar.setup();
    for (const Band band : bands) {
        SCOPED_TRACE(band.level);
        bar.setPasswordStrength(band.level, false);
        bar.displayIfNeeded();
        EXPECT_EQ(bar.progressLayer().backgroundColor, colorFromHex(band.colour));
    }
    bar.setProgressColor(Qt::blue);  // writing the colour leaves the bands in force
    EXPECT_EQ(bar.progressColor(), colorFromHex("#F30000"));
}

TEST_F(Progress, PasswordBarAnimatesItsFillAndBackingBar) {
    QLPasswordBar bar;
    bar.resize(200, 6);
    bar.setup();
    EXPECT_EQ(bar.maxValue(), 100);
    EXPECT_EQ(bar.backgroundCornerRadius, 3);
    bar.setPasswordStrength(85);
    EXPECT_EQ(bar.passwordStrength(), 85);
    time.settle();
    ASSERT_TRUE(bar.progressLayer().animation("progress"));
    EXPECT_DOUBLE_EQ(bar.progressLayer().animation("progress")->duration, 0.2);
    EXPECT_TRUE(time.advanceUntil([&] { return !bar.isAnimating(); }, 0.3));
    EXPECT_NEAR(presentedWidth(bar.progressLayer()), 170, 1e-9);
    EXPECT_NEAR(presentedWidth(bar.backingBarLayer()), 173, 1e-9);
    EXPECT_EQ(bar.progressLayer().backgroundColor, colorFromHex("#70B841"));
    EXPECT_FALSE(bar.backingBarLayer().hidden);
    EXPECT_EQ(bar.backingBarLayer().frame().y(), -1.5);
    EXPECT_EQ(bar.backingBarLayer().frame().height(), 9);

    bar.setPasswordStrength(50, false);  // only the display changes
    EXPECT_EQ(bar.passwordStrength(), 85);

    bar.setPasswordStrength(0);
    EXPECT_TRUE(time.advanceUntil([&] { return !bar.isAnimating() && !bar.needsDisplay(); }, 0.5));
    time.advance(0.3);
    EXPECT_TRUE(bar.backingBarLayer().hidden);
    EXPECT_EQ(bar.progressLayer().backgroundColor, colorFromHex("#F81E00"));
    EXPECT_NEAR(presentedWidth(bar.progressLayer()), 0, 1e-9);
}

TEST_F(Progress, PasswordBarFillsFromTheLeftEdgeAlsoWhenItsLayoutSizesItAfterSetup) {
    // Set up at the default size, then laid out 300 wide and 6 high, as the generator and the detail pane do.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *bar = new QLPasswordBar;
    bar->setup();
    bar->setFixedSize(300, 6);
    layout->addWidget(bar);
    window.show();
    layout->activate();
    for (const int strength : {10, 90}) {
        SCOPED_TRACE(strength);
        bar->setPasswordStrength(strength);
        EXPECT_TRUE(time.advanceUntil([&] { return !bar->isAnimating() && !bar->needsDisplay(); }, 1.0));
        time.advance(0.3);
        EXPECT_EQ(bar->layer().frame(), QRectF(0, 0, 300, 6));
        EXPECT_EQ(bar->progressLayer().presentation().frame().x(), 0);
        EXPECT_EQ(bar->progressLayer().frame().height(), 6);
        EXPECT_NEAR(presentedWidth(bar->progressLayer()), 3.0 * strength, 1e-9);
    }
}

}  // namespace
