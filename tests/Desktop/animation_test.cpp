// Keyed layer animations on the manual test time: presented values at chosen times, same-key replacement,
// fill-forwards, ends and transaction completions against main-queue delays.
#include <gtest/gtest.h>

#include <QApplication>
#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/Animation/Transaction.h"
#include "Hearthcore/Desktop/System/Runtime.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Desktop/Views/Layer.h"

using namespace hearthcore;
using namespace hearthcore::desktop;

namespace {

class LayerAnimation : public ::testing::Test {
protected:
    LayerAnimation() { testApplication(); }
    TestTime time;
    Layer layer;
    std::vector<std::string> events;

    std::function<void(bool)> record(std::string name) {
        return [this, name](bool finished) { events.push_back(name + (finished ? " finished" : " stopped")); };
    }
    void later(double seconds, std::string name) {
        Queue::main()->asyncLater(
            seconds, [this, name] { events.push_back(name); }, uiClock());
    }
};

TEST_F(LayerAnimation, PresentedValueFollowsTheCurveWhileTheModelStays) {
    layer.opacity = 1.0;
    ASSERT_TRUE(layer.add(Animation::basic("opacity", 0.0, 1.0, 0.4, Curve::linear()), "fade"));
    time.advance(0.1);
    EXPECT_NEAR(layer.presentation().opacity, 0.25, 1e-6);
    time.advance(0.1);
    EXPECT_NEAR(layer.presentation().opacity, 0.5, 1e-6);
    EXPECT_EQ(layer.opacity, 1.0);

    Layer eased;
    eased.add(Animation::basic("position.x", 0.0, 100.0, 0.5, Curve::easeInEaseOut()), "slide");
    time.advance(0.25);
    EXPECT_NEAR(eased.presentation().position.x(), 50.0, 1e-6);
    time.advance(0.1);  // 70 % of the time: the eased curve is past 80 % of the distance
    EXPECT_NEAR(eased.presentation().position.x(), 81.26, 0.01);
}

TEST_F(LayerAnimation, SameKeyReplacesAndStartsFromWhatIsShown) {
    layer.position = {0, 0};
    Animation first = Animation::basic("position.x", 0.0, 100.0, 1.0, Curve::linear());
    first.onStop = record("first");
    layer.add(first, "slide");
    time.advance(0.5);
    ASSERT_NEAR(layer.presentation().position.x(), 50.0, 1e-6);

    Animation second = Animation::basic("position.x", std::nullopt, 0.0, 0.5, Curve::linear());
    second.onStop = record("second");
    layer.add(second, "slide");
    EXPECT_EQ(layer.animationKeys(), std::vector<std::string>{"slide"});
    EXPECT_NEAR(layer.presentation().position.x(), 50.0, 1e-6);  // no jump
    time.advance(0.25);
    EXPECT_NEAR(layer.presentation().position.x(), 25.0, 1e-6);
    time.advance(0.25);
    EXPECT_EQ(events, (std::vector<std::string>{"first stopped", "second finished"}));

    // Animations without a key never replace each other.
    layer.add(Animation::basic("opacity", 0.0, 1.0, 1.0));
    layer.add(Animation::basic("opacity", 0.0, 1.0, 1.0));
    EXPECT_TRUE(layer.animationKeys().empty());
    EXPECT_FALSE(layer.add(Animation::basic("noSuchProperty", 0.0, 1.0, 1.0), "x"));
}

TEST_F(LayerAnimation, FillForwardsHoldsTheEndOnlyWhileTheAnimationStays) {
    layer.transform.translationY = 0.0;
    layer.add(Animation::basic("transform.translation.y", 0.0, -40.0, 0.28).holdingEnd(), "banner");
    layer.add(Animation::basic("opacity", 1.0, 0.0, 0.28), "plain");  // removed on completion, fills nothing
    time.advance(0.5);
    const LayerProperties shown = layer.presentation();
    EXPECT_EQ(shown.transform.translationY, -40.0);
    EXPECT_EQ(shown.opacity, 1.0);
    EXPECT_EQ(layer.transform.translationY, 0.0);
    EXPECT_EQ(layer.animationKeys(), std::vector<std::string>{"banner"});
    layer.removeAnimation("banner");
    EXPECT_EQ(layer.presentation().transform.translationY, 0.0);

    // Kept but without fill: back to the model once over.
    Animation kept = Animation::basic("opacity", 1.0, 0.0, 0.2);
    kept.removedOnCompletion = false;
    layer.add(kept, "kept");
    time.advance(0.3);
    EXPECT_EQ(layer.presentation().opacity, 1.0);
    EXPECT_NE(layer.animation("kept"), nullptr);
}

TEST_F(LayerAnimation, KeyFramesGroupsAndRepeats) {
    QImage a(2, 2, QImage::Format_ARGB32), b = a, c = a;
    a.fill(Qt::red);
    b.fill(Qt::green);
    c.fill(Qt::blue);
    layer.add(Animation::keyframes("contents", {a, b, c}, 0.3, true).holdingEnd(), "frameAnimation");
    Animation group =
        Animation::group({Animation::basic("position", QPointF(0, 0), QPointF(10, 20), 0, Curve::linear()),
                          Animation::basic("opacity", 0.0, 1.0, 0, Curve::linear())},
                         0.3);
    group.curve = Curve::linear();
    group.holdingEnd();
    layer.add(group, "animateIn");
    Animation spin = Animation::basic("transform.rotation", 0.0, -6.283185307179586, 0.7, Curve::linear());
    spin.repeatCount = Animation::infinite;
    Layer spinner;
    spinner.add(spin, "spin");

    time.advance(0.05);
    EXPECT_EQ(layer.presentation().contents.pixelColor(0, 0), QColor(Qt::red));
    time.advance(0.1);  // 0.15 s: the second of three frames of 0.1 s each, half the group
    EXPECT_EQ(layer.presentation().contents.pixelColor(0, 0), QColor(Qt::green));
    EXPECT_NEAR(layer.presentation().position.y(), 10.0, 1e-6);
    EXPECT_NEAR(layer.presentation().opacity, 0.5, 1e-6);
    time.advance(0.5);
    EXPECT_EQ(layer.presentation().contents.pixelColor(0, 0), QColor(Qt::blue));  // the last frame stays
    EXPECT_EQ(layer.presentation().position, QPointF(10, 20));
    EXPECT_EQ(layer.presentation().opacity, 1.0);
    // 1.75 s: half way through the third turn of 0.7 s; a repeating animation keeps going.
    time.advance(1.1);
    EXPECT_NEAR(spinner.presentation().transform.rotation, -3.141592653589793, 1e-6);
    EXPECT_TRUE(spinner.isAnimating());
}

TEST_F(LayerAnimation, EndsInterleaveWithMainQueueDelaysInTimeOrder) {
    later(0.2, "delay 0.2");
    Animation slide = Animation::basic("position.x", 0.0, 10.0, 0.25);
    slide.onStop = record("slide");
    layer.add(slide, "slide");
    later(0.3, "delay 0.3");
    time.advance(0.1);
    EXPECT_TRUE(events.empty());
    time.advance(0.4);
    EXPECT_EQ(events, (std::vector<std::string>{"delay 0.2", "slide finished", "delay 0.3"}));
}

TEST_F(LayerAnimation, ADelayedAnimationEndsAfterItsDelayAndDuration) {
    layer.opacity = 1.0;
    Animation delayed = Animation::basic("opacity", 0.0, 1.0, 0.2, Curve::linear());
    delayed.delay = 0.5;
    delayed.onStop = record("delayed");
    layer.add(delayed, "fade");
    time.advance(0.3);
    EXPECT_TRUE(events.empty());
    time.advance(0.3);  // 0.1 s into its run
    EXPECT_TRUE(events.empty());
    EXPECT_NEAR(layer.presentation().opacity, 0.5, 1e-6);
    time.advance(0.2);
    EXPECT_EQ(events, std::vector<std::string>{"delayed finished"});
}

TEST_F(LayerAnimation, TransactionCompletesAfterItsLastAnimation) {
    Layer other;
    Transaction::begin();
    Transaction::setCompletion([this] { events.push_back("transaction"); });
    Animation shortOne = Animation::basic("opacity", 0.0, 1.0, 0.2);
    shortOne.onStop = record("short");
    Animation longOne = Animation::basic("position.x", 0.0, 1.0, 0.4);
    longOne.onStop = record("long");
    layer.add(shortOne, "fade");
    other.add(longOne, "slide");
    Transaction::commit();
    Animation outside = Animation::basic("opacity", 0.0, 1.0, 0.6);
    outside.onStop = record("outside");
    other.add(outside, "fade");  // added after commit: not part of the transaction

    time.advance(0.3);
    EXPECT_EQ(events, std::vector<std::string>{"short finished"});
    time.advance(0.2);
    EXPECT_EQ(events, (std::vector<std::string>{"short finished", "long finished", "transaction"}));
    time.advance(0.2);
    EXPECT_EQ(events.back(), "outside finished");

    // A replaced animation ends its part of a transaction; with no animation at all the completion runs on the
    // next turn of the main queue, never inside commit.
    events.clear();
    {
        ScopedTransaction transaction([this] { events.push_back("replaced"); });
        layer.add(Animation::basic("opacity", 0.0, 1.0, 10.0), "fade");
    }
    layer.add(Animation::basic("opacity", 0.0, 1.0, 0.1), "fade");
    {
        ScopedTransaction transaction([this] { events.push_back("empty"); });
    }
    EXPECT_TRUE(events.empty());
    time.advance(1.0 / 60);
    EXPECT_EQ(events, (std::vector<std::string>{"replaced", "empty"}));
}

TEST_F(LayerAnimation, AnimationGroupsAnimateNumbersAndImplicitLayerChanges) {
    AnimatedNumber constant(10.0);
    std::vector<double> heard;
    constant.onChange = [&](double v) { heard.push_back(v); };
    AnimationGroup::run(
        0.2, Curve::linear(),
        [&] {
            constant.set(30.0);
            layer.set("opacity", 0.0);
        },
        [this] { events.push_back("group"); });
    EXPECT_EQ(constant.value(), 30.0);
    EXPECT_EQ(layer.opacity, 0.0);
    time.advance(0.1);
    EXPECT_NEAR(constant.presented(), 20.0, 1e-6);
    EXPECT_NEAR(layer.presentation().opacity, 0.5, 1e-6);
    time.advance(0.1);
    EXPECT_EQ(constant.presented(), 30.0);
    EXPECT_EQ(heard.back(), 30.0);
    EXPECT_EQ(events, std::vector<std::string>{"group"});

    // Outside a group a change is immediate; the view animation waits for its delay first.
    constant.set(5.0);
    EXPECT_EQ(constant.presented(), 5.0);
    animate(
        0.2, 0.1, TimingFunction::linear, [&] { constant.set(25.0); }, [this] { events.push_back("animate"); });
    time.advance(0.05);
    EXPECT_EQ(constant.value(), 5.0);

    time.advance(0.15);
    EXPECT_NEAR(constant.presented(), 15.0, 1e-6);
    time.advance(0.1);
    EXPECT_EQ(events.back(), "animate");
}

TEST(LayerGeometry, MovingTheAnchorPointKeepsTheFrame) {
    Layer layer;
    layer.bounds = QRectF(0, 0, 100, 40);
    layer.position = {50, 20};
    setAnchorPoint(layer, {0, 0});
    EXPECT_EQ(layer.position, QPointF(0, 0));
    EXPECT_EQ(layer.frame(), QRectF(0, 0, 100, 40));
    setAnchorPoint(layer, {1, 0.5});
    EXPECT_EQ(layer.position, QPointF(100, 20));
    EXPECT_EQ(layer.frame(), QRectF(0, 0, 100, 40));
}

}  // namespace
