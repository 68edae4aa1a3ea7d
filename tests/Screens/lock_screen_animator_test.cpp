// The lock screen's mascot on the manual test time: the lengths of its plays, the outros of a run of failures
// with their texts, the cursor's fractions, the recorded cursor frame, and the success sequence's order.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Desktop/Views/Layer.h"
#include "Hearthcore/Desktop/Views/QLView.h"
#include "Hearthcore/Screens/Lock/LockScreenAnimator.h"

using namespace hearthcore::desktop;
using hearthcore::screens::QLLockScreenAnimator;

namespace {

class LockScreenAnimatorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testApplication(); }
    LockScreenAnimatorTest() {
        animator.setTargetView(&mascot);
        animator.setTargetCheckView(&check);
    }
    TestTime time;
    QLView mascot, check;
    QLLockScreenAnimator animator;

    // The images of the running play in the mascot view, none when it shows none.
    std::size_t mascotFrames() const {
        const Animation *a = mascot.layer().animation("frameAnimation");
        return a ? a->values.size() : 0;
    }
};

TEST_F(LockScreenAnimatorTest, PlaysLastTheirFramesAtTwentyFivePerSecond) {
    struct Case {
        FrameAnimation2 QLLockScreenAnimator::*animation;
        int frames;
    };
    const Case cases[] = {
        {&QLLockScreenAnimator::introAnimation, 18},     {&QLLockScreenAnimator::bromCursorTransition, 6},
        {&QLLockScreenAnimator::outroAnimation1, 17},    {&QLLockScreenAnimator::outroAnimation2, 59},
        {&QLLockScreenAnimator::outroAnimation3, 46},    {&QLLockScreenAnimator::outroAnimationSuccess, 21},
        {&QLLockScreenAnimator::checkmarkAnimation, 10}, {&QLLockScreenAnimator::bromCursorAnimation, 73},
    };
    for (const auto &c : cases) {
        FrameAnimation2 &animation = animator.*c.animation;
        EXPECT_EQ(animation.loadedCount(), c.frames);
        animation.play(std::nullopt, animation.maxImageCount(), false);
        const double expected = c.animation == &QLLockScreenAnimator::bromCursorAnimation ? 0.3 : c.frames / 25.0;
        EXPECT_NEAR(animation.lastDuration(), expected, 1e-9) << c.frames;
        animation.play(std::nullopt, animation.maxImageCount(), false);  // a second play shows the last frame only
        EXPECT_NEAR(animation.lastDuration(), 1 / 25.0, 1e-9);
        animation.stop();
    }
}

TEST_F(LockScreenAnimatorTest, FailuresPlayTheirOutrosAndTexts) {
    struct Step {
        FrameAnimation2 QLLockScreenAnimator::*outro;
        std::size_t frames;
        const char *text;
    };
    const Step steps[] = {
        {&QLLockScreenAnimator::outroAnimation1, 17, "Oops, please try again"},
        {&QLLockScreenAnimator::outroAnimation2, 59, "This is getting un-brom-able"},
        {&QLLockScreenAnimator::outroAnimation3, 46, "Paws and reflect for a moment"},
        {&QLLockScreenAnimator::outroAnimation3, 1, "Paws and reflect for a moment"},  // only its last frame now
    };
    for (const auto &step : steps) {
        animator.playFailed();
        EXPECT_EQ(animator.getErrorText(), QString::fromLatin1(step.text));
        EXPECT_NEAR(animator.bromCursorTransition.lastDuration(), &step == steps ? 0.24 : 0.04, 1e-9);
        ASSERT_TRUE(time.advanceUntil(
            [&] { return (animator.*step.outro).lastDuration() > 0 && mascotFrames() == step.frames; }, 1.0))
            << step.text;
        time.advance(3.0);
    }
    EXPECT_EQ(animator.failedCount(), 4);
}

TEST_F(LockScreenAnimatorTest, TheCursorFollowsFractionsAndComesBackAfterAFailure) {
    animator.playToPercentage(0.0F, true);
    EXPECT_EQ(animator.bromCursorAnimation.lastIndex(), 1);
    animator.playToPercentage(1.0F, false);
    EXPECT_EQ(animator.bromCursorAnimation.lastIndex(), 73);
    EXPECT_LE(animator.bromCursorAnimation.lastDuration(), 0.3);
    animator.playToPercentage(0.5F, false);
    EXPECT_EQ(animator.bromCursorAnimation.lastIndex(), 37);  // 73 × 0.5, rounded

    animator.playProcessPassword();  // remembers 37, runs to the end
    EXPECT_EQ(animator.bromCursorAnimation.lastIndex(), 73);
    animator.playFailed();
    ASSERT_TRUE(time.advanceUntil([&] { return animator.bromCursorAnimation.lastIndex() == 37; }, 1.0));
    EXPECT_EQ(mascot.layer().animation("frameAnimation")->values.size(), 17U);  // the first outro runs
}

TEST_F(LockScreenAnimatorTest, SuccessPlaysTheTransitionThenTheCheckAndTheOutro) {
    animator.playToPercentage(0.8F, false);
    int done = 0;
    animator.playSuccess([&] { ++done; });
    EXPECT_EQ(animator.bromCursorAnimation.lastIndex(), 1);
    EXPECT_EQ(mascotFrames(), 6U);  // the transition first
    EXPECT_EQ(check.layer().animation("frameAnimation"), nullptr);
    ASSERT_TRUE(time.advanceUntil([&] { return check.layer().animation("frameAnimation") != nullptr; }, 1.0));
    EXPECT_GE(time.elapsed(), 0.24 - 1e-9);
    EXPECT_EQ(mascotFrames(), 21U);
    EXPECT_EQ(done, 0);
    ASSERT_TRUE(time.advanceUntil([&] { return done == 1; }, 2.0));
    EXPECT_NEAR(time.elapsed(), 0.24 + 0.84, 2.0 / TestTime::kStepsPerSecond);
}

TEST_F(LockScreenAnimatorTest, NothingFollowsOnceTheAnimatorIsGone) {
    auto doomed = std::make_unique<QLLockScreenAnimator>();
    QLView view, checkView;
    doomed->setTargetView(&view);
    doomed->setTargetCheckView(&checkView);
    int done = 0;
    doomed->playSuccess([&] { ++done; });
    doomed.reset();
    time.advance(2.0);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(checkView.layer().animation("frameAnimation"), nullptr);
}

TEST_F(LockScreenAnimatorTest, NoTargetKeepsThePreviousView) {
    animator.setTargetView(nullptr);
    animator.playIntro();
    EXPECT_EQ(mascotFrames(), 18U);
}

}  // namespace
