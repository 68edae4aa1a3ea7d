// Frame sequences on the manual test time: frame names, loading up to the first gap, the frames shown at
// chosen times, range plays and their caps, stops during a scheduled delay, the layer form's key frames and
// the animated image's timer across hide and show.
#include <gtest/gtest.h>

#include <QApplication>
#include <QShowEvent>
#include <vector>

#include "Hearthcore/Desktop/Animation/FrameAnimation.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Desktop/Views/Layer.h"

using namespace hearthcore::desktop;

namespace {

// A frame whose one pixel says its number.
QImage numbered(int n) {
    QImage image(1, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(n, 0, 0, 255));
    return image;
}
int numberOf(const QImage &image) {
    return qRed(image.pixel(0, 0));
}

std::vector<QImage> frames(int count) {
    std::vector<QImage> images;
    for (int n = 0; n < count; ++n) images.push_back(numbered(n));
    return images;
}

class Frames : public ::testing::Test {
protected:
    Frames() { testApplication(); }
    TestTime time;
    std::vector<int> shown;  // frame numbers told to updateFrame
    int completions = 0;

    void watch(FrameAnimation &animation) {
        animation.updateFrame = [this](const QImage *image) { shown.push_back(image ? numberOf(*image) : -1); };
    }
};

TEST(FrameNames, FollowTheNumberingOfEachForm) {
    struct Case {
        QString name, expected;
    };
    const Case cases[] = {
        {frameAnimationName("puff_of_smoke", 1, true, false), "puff_of_smoke01"},
        {frameAnimationName("puff_of_smoke", 10, true, false), "puff_of_smoke10"},
        {frameAnimationName("puff_of_smoke", 99, false, true), "puff_of_smoke099"},
        {frameAnimationName("puff_of_smoke", 100, true, true), "puff_of_smoke0100"},
        {frameAnimationName("puff_of_smoke", 2, false, false), "puff_of_smoke2"},
        {frameAnimation2Name("puff_of_smoke", 1), "puff_of_smoke01"},
        {frameAnimation2Name("puff_of_smoke", 100), "puff_of_smoke100"},
        {animatedImageName("screen_record_permission_", 1, 141), "screen_record_permission_001"},
        {animatedImageName("p", 7, 60), "p07"},
        {animatedImageName("p", 7, 9), "p7"},
        {formattedImageString(7), "07"},
        {formattedImageString(12), "12"},
        {formattedImageString(0), "0"},
        {formattedImageString(-3), "-3"},
    };
    for (const auto &c : cases) EXPECT_EQ(c.name, c.expected);
}

TEST_F(Frames, LoadingStopsAtTheFirstMissingFrame) {
    for (int n : {1, 2, 4}) ImageCatalogue::shared().add(QStringLiteral("gap_%1").arg(n), numbered(n));
    EXPECT_EQ(FrameAnimation("gap_", false, false).frameCount(), 2);
    EXPECT_EQ(FrameAnimation("puff_of_smoke", true, false).frameCount(), kPuffOfSmokeFrames);
    EXPECT_EQ(FrameAnimation("no_such_sequence", true, false).frameCount(), 0);
}

TEST_F(Frames, TwentyFourFramesPlayOnceInOneSecondAtTheFrameRate) {
    FrameAnimation animation(frames(24));
    EXPECT_DOUBLE_EQ(animation.duration(), 1.0);
    watch(animation);
    animation.start([this] { ++completions; });
    EXPECT_EQ(shown, std::vector<int>{0});  // the first frame at once

    time.advance(0.5);
    EXPECT_NEAR(animation.currentIndex(), 12, 1);
    time.advance(1.0);
    std::vector<int> all(24);
    for (int n = 0; n < 24; ++n) all[static_cast<std::size_t>(n)] = n;
    EXPECT_EQ(shown, all);  // one update per frame period, every frame once, in order
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(animation.isRunning());
    EXPECT_FALSE(animation.isAnimating());
}

TEST_F(Frames, AStopDuringTheDelayKeepsTheScheduledStartFromRunning) {
    FrameAnimation animation(frames(24));
    animation.delayTime = 0.5;
    watch(animation);
    animation.start([this] { ++completions; });
    time.advance(0.2);
    animation.stop();
    time.advance(1.5);
    EXPECT_EQ(shown, std::vector<int>{0});
    EXPECT_FALSE(animation.isRunning());
    EXPECT_FALSE(animation.isAnimating());
    EXPECT_EQ(completions, 0);

    // A new start waits its own delay; the stopped run's start does not fire early.
    shown.clear();
    animation.start();
    time.advance(0.2);
    animation.stop();
    animation.start();
    time.advance(0.4);  // 0.5 s after the first of these starts, 0.4 s after the second
    EXPECT_EQ(shown, (std::vector<int>{0, 0}));
    time.advance(0.3);
    EXPECT_GT(shown.size(), 2U);
}

TEST_F(Frames, ARepeatingAnimationStoppedInItsPauseStaysStopped) {
    FrameAnimation animation(frames(6));
    animation.setFrameRate(24);
    animation.isRepeating = true;
    animation.isRandomRepeating = true;  // the fixed pause wins
    animation.randomRepeatMin = animation.randomRepeatMax = 5.0;
    animation.delayTime = 0.5;
    watch(animation);
    animation.start();
    time.advance(0.5 + 0.25 + 0.1);  // the delay, one run of 6/24 s, into the pause
    EXPECT_TRUE(animation.isRunning());
    const std::size_t afterFirstRun = shown.size();
    time.advance(0.5);  // the fixed pause ends: a second run
    EXPECT_GT(shown.size(), afterFirstRun);
    time.advance(0.3);  // into the next pause
    animation.stop();
    const std::size_t atStop = shown.size();
    time.advance(2.0);
    EXPECT_EQ(shown.size(), atStop);
    EXPECT_FALSE(animation.isAnimating());
}

TEST_F(Frames, ARandomPauseLiesBetweenItsBoundsAndAStartWhileRunningChangesNothing) {
    FrameAnimation animation(frames(6));
    animation.isRandomRepeating = true;
    animation.randomRepeatMin = 0.5;
    animation.randomRepeatMax = 1.5;
    animation.random = [] { return 4294967295U / 2; };  // half way: a pause of 1 s
    watch(animation);
    animation.start();
    animation.start();
    time.advance(0.25 + 0.1);
    EXPECT_EQ(shown.size(), 6U);  // one run, not two
    time.advance(0.8);
    EXPECT_EQ(shown.size(), 6U);  // still pausing
    time.advance(0.3);
    EXPECT_GT(shown.size(), 6U);
    animation.stop();
}

TEST_F(Frames, RangePlaysAreCappedAndWalkTowardsTheirEnd) {
    FrameAnimation animation(frames(24));
    animation.play(0.0F, 10.0F / 24.0F, false);
    EXPECT_DOUBLE_EQ(animation.duration(), 0.3);  // 10/24 s capped
    animation.stop();
    animation.play(0.0F, 10.0F / 24.0F, true);
    EXPECT_NEAR(animation.duration(), 10.0 / 24.0 / 12.0, 1e-6);
    animation.stop();

    watch(animation);
    animation.play(0.5F, 0.25F, false);  // backwards from frame 12 over 6 frames
    time.advance(1.0);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), 12);
    for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_LE(shown[i], shown[i - 1]);
    EXPECT_GE(shown.back(), 7);

    // play(to:) carries on from the frame last shown.
    shown.clear();
    animation.play(0.75F, false);
    time.advance(1.0);
    EXPECT_GT(shown.back(), 12);
}

TEST_F(Frames, AStopOnTheLastFrameShowsTheWholeSetsLastFrame) {
    FrameAnimation animation(frames(24));
    QLView target;
    animation.targetView = &target;
    animation.stopsOnLastFrame = true;
    watch(animation);
    animation.play(0.0F, 0.25F, false);
    time.advance(0.1);
    animation.stop();
    EXPECT_EQ(shown.back(), 23);
    EXPECT_EQ(numberOf(target.layer().contents), 23);
}

TEST_F(Frames, TheLayerFormPlaysDiscreteKeyFramesAndContinuesWhereItEnded) {
    for (int n = 1; n <= 18; ++n) ImageCatalogue::shared().add(frameAnimation2Name("walk", n), numbered(n));
    QLView view;
    FrameAnimation2 animation(nullptr, "walk", 150);
    EXPECT_EQ(animation.maxImageCount(), 100);
    animation.setTargetView(&view);
    EXPECT_EQ(animation.loadedCount(), 18);

    int done = 0;
    animation.play(0.5F, false, [&] { ++done; });  // frames 1 to 9
    EXPECT_NEAR(animation.lastDuration(), 9.0 / 25.0, 1e-9);
    EXPECT_EQ(animation.lastIndex(), 9);
    time.advance(0.1);
    EXPECT_EQ(numberOf(view.layer().presentation().contents), 3);
    time.advance(0.4);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(numberOf(view.layer().presentation().contents), 9);  // the last frame holds

    animation.play(12, 3, true);
    const Animation *played = view.layer().animation("frameAnimation");
    ASSERT_NE(played, nullptr);
    ASSERT_EQ(played->values.size(), 10U);
    EXPECT_EQ(numberOf(std::get<QImage>(played->values.front())), 12);
    EXPECT_EQ(numberOf(std::get<QImage>(played->values.back())), 3);
    EXPECT_NEAR(animation.lastDuration(), 10.0 / 25.0 / 12.0, 1e-9);

    animation.play(0.0F, false);
    EXPECT_EQ(animation.lastIndex(), 1);
    animation.stop();
    EXPECT_EQ(view.layer().animation("frameAnimation"), nullptr);
}

class AnimatedImages : public Frames {};

TEST_F(AnimatedImages, PlayOnceShowsEachImageAndKeepsTheLast) {
    for (int n = 1; n <= 3; ++n) ImageCatalogue::shared().add(animatedImageName("once_", n, 3), numbered(n));
    AnimatedImage image("once_", 3, 25, AnimatedImage::RepeatBehaviour::playOnce);
    image.show();
    EXPECT_TRUE(image.currentImage().isNull());
    time.advance(0.05);  // one tick of 0.04 s
    EXPECT_EQ(image.imageNumber(), 1);
    time.advance(0.5);
    EXPECT_EQ(image.imageNumber(), 3);
    EXPECT_EQ(numberOf(image.currentImage()), 3);
    EXPECT_FALSE(image.isTimerRunning());
}

TEST_F(AnimatedImages, TheTimerStopsWhenHiddenAndIsNeverDoubled) {
    AnimatedImage image("screen_record_permission_", kScreenRecordPermissionFrames, 25,
                        AnimatedImage::RepeatBehaviour::loopForever);
    image.show();
    time.advance(0.2);
    EXPECT_EQ(image.imageNumber(), 5);  // one image every 0.04 s

    image.hide();
    EXPECT_FALSE(image.isTimerRunning());
    time.advance(1.0);
    EXPECT_EQ(image.imageNumber(), 5);

    image.show();
    QShowEvent again;
    QApplication::sendEvent(&image, &again);  // a second "on screen" while already shown
    EXPECT_EQ(image.timersStarted(), 2);
    time.advance(0.4);
    EXPECT_EQ(image.imageNumber(), 15);  // still 25 images a second

    time.advance(6.0);  // image 141 wraps to 1
    EXPECT_LT(image.imageNumber(), 141);
    EXPECT_GE(image.imageNumber(), 1);
}

TEST_F(AnimatedImages, AMissingFirstImageKeepsTheEmptyPicture) {
    AnimatedImage image("not_drawn_", 4, 25, AnimatedImage::RepeatBehaviour::loopForever);
    image.show();
    time.advance(0.3);
    EXPECT_TRUE(image.currentImage().isNull());
}

}  // namespace
