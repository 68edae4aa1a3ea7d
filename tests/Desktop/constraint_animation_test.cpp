// Constraint constants animated on the manual test time, and the container transition: its slides, its
// resize and the restoring of what the resize loosened, completing once, also after its owner let it go.
#include <gtest/gtest.h>

#include <QApplication>
#include <cmath>
#include <memory>

#include "Hearthcore/Desktop/Animation/ConstraintAnimation.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Desktop/Views/Layer.h"
#include "Hearthcore/Desktop/Views/QLView.h"

using namespace hearthcore::desktop;

namespace {

class Constraints : public ::testing::Test {
protected:
    bool application_ = (testApplication(), true);  // before any widget member
    TestTime time;
    QWidget view;
};

TEST_F(Constraints, ConstantsFollowTheElapsedFractionAndEndExactlyOnce) {
    auto grow = LayoutConstraint::height(100);
    auto shrink = LayoutConstraint::height(300);
    ConstraintAnimation animation(grow, 301);
    animation.addConstraint(shrink, 100);
    animation.duration = 1.0;
    int completions = 0;
    double atCompletion = 0;
    animation.start([&] { ++completions; });
    animation.start([&] {  // replaces the first
        ++completions;
        atCompletion = grow->constant() + shrink->constant();
    });
    time.advance(0.5);
    EXPECT_NEAR(grow->constant(), 200, 5);
    EXPECT_NEAR(shrink->constant(), 200, 5);
    EXPECT_EQ(grow->constant(), std::trunc(grow->constant()));  // whole points on the way
    time.advance(1.0);
    EXPECT_EQ(grow->constant(), 301);
    EXPECT_EQ(shrink->constant(), 100);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(atCompletion, 401);  // both at their targets before the completion ran
    EXPECT_TRUE(animation.isComplete());
}

TEST_F(Constraints, UnroundedConstantsKeepTheirFractionAndAStopNeverCompletes) {
    auto constraint = LayoutConstraint::height(100);
    installConstraint(view, constraint);
    ConstraintAnimation animation(constraint, 200);
    animation.shouldRound = false;
    animation.duration = 1.0;
    int completions = 0;
    animation.start([&] { ++completions; });
    time.advance(0.3);
    const double during = constraint->constant();
    EXPECT_GT(during, 100);
    EXPECT_LT(during, 200);
    EXPECT_EQ(view.minimumHeight(), view.maximumHeight());  // an equal height fixes the widget
    animation.stop();
    time.advance(1.5);
    EXPECT_EQ(constraint->constant(), during);
    EXPECT_EQ(completions, 0);
    EXPECT_FALSE(animation.isComplete());
}

TEST_F(Constraints, AnimateConstraintKeepsItsAnimationUntilTheEnd) {
    auto constraint = LayoutConstraint::height(10);
    animateConstraint(constraint, 50, 0.2);
    time.advance(0.5);
    EXPECT_EQ(constraint->constant(), 50);
}

class Transition : public Constraints {
protected:
    Transition() {
        container.resize(320, 200);
        current = new QLView(&container);
        incoming = new QLView(&container);
        current->setGeometry(0, 0, 320, 200);
        incoming->setGeometry(0, 0, 320, 200);
        container.show();
        time.settle();
    }
    QWidget container;
    QLView *current;
    QLView *incoming;

    static double x(const QLView &view) { return view.layer().presentation().position.x(); }
};

TEST_F(Transition, SlidesInFromTheRightAndOutFromTheLeft) {
    struct Case {
        bool forwards;
        double incomingFrom, currentTo;
    };
    for (const Case c : {Case{true, 320, -320}, Case{false, -320, 320}}) {
        auto transition = ContainerTransition::make();
        int completions = 0;
        if (c.forwards)
            transition->transitionIn(*current, *incoming, nullptr, [&] { ++completions; });
        else
            transition->transitionOut(*current, *incoming, nullptr, [&] { ++completions; });
        EXPECT_NEAR(x(*incoming), c.incomingFrom, 1e-6);
        EXPECT_NEAR(x(*current), 0, 1e-6);
        EXPECT_FALSE(transition->isResizing());  // the container has no height constraint
        time.advance(0.2);
        EXPECT_EQ(completions, 0);
        time.advance(0.3);
        EXPECT_EQ(completions, 1);
        EXPECT_NEAR(x(*incoming), 0, 1e-6);  // held at the end
        EXPECT_NEAR(x(*current), c.currentTo, 1e-6);
        time.advance(1.0);
        EXPECT_EQ(completions, 1);
        current->layer().removeAllAnimations();
        incoming->layer().removeAllAnimations();
    }
}

TEST_F(Transition, TheResizeRestoresWhatItLoosenedEvenAfterItsOwnerLetItGo) {
    auto containerHeight = LayoutConstraint::height(200);
    installConstraint(container, containerHeight);
    auto *animated = new QWidget(incoming);
    auto animatedHeight = LayoutConstraint::height(50);
    installConstraint(*animated, animatedHeight);
    auto bottom = LayoutConstraint::pin(QStringLiteral("animated+bottom"), -8);
    installConstraint(*incoming, bottom);

    AnimatedViewController controller;
    controller.controllerHeight = 120;
    controller.animatedView = animated;
    auto transition = ContainerTransition::make();
    transition->configure(&controller);
    EXPECT_EQ(transition->toHeight, 120);
    int completions = 0;
    transition->transitionIn(*current, *incoming, bottom, [&] { ++completions; });
    std::weak_ptr<ContainerTransition> weak = transition;
    transition.reset();  // the container keeps no reference

    ASSERT_FALSE(weak.expired());
    EXPECT_TRUE(weak.lock()->isResizing());
    EXPECT_NE(firstConstraint(container, LayoutConstraint::Attribute::height), containerHeight);
    EXPECT_EQ(firstConstraint(*animated, LayoutConstraint::Attribute::height)->relation(),
              LayoutConstraint::Relation::atLeast);
    EXPECT_TRUE(constraintsOf(*incoming).empty());
    time.advance(0.2);
    EXPECT_LT(container.height(), 200);
    EXPECT_GT(container.height(), 120);

    time.advance(0.6);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(firstConstraint(container, LayoutConstraint::Attribute::height), containerHeight);
    EXPECT_EQ(constraintsOf(container).size(), 1U);
    EXPECT_EQ(firstConstraint(*animated, LayoutConstraint::Attribute::height), animatedHeight);
    EXPECT_EQ(constraintsOf(*animated).size(), 1U);
    EXPECT_EQ(constraintsOf(*incoming), std::vector<std::shared_ptr<LayoutConstraint>>{bottom});
    time.settle();
    EXPECT_TRUE(weak.expired());  // let go once everything is back
}

TEST_F(Transition, AnyOtherControllerGivesNoHeight) {
    QObject plain;
    auto transition = ContainerTransition::make();
    transition->configure(&plain);
    EXPECT_EQ(transition->toHeight, 0);
    EXPECT_EQ(transition->animatedView, nullptr);
}

}  // namespace
