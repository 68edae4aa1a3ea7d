// The frame-sequence video view on the manual test time: light and dark clips, the end and near-end notices,
// skipping, appearance changes, and a delegate the view does not keep alive.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "Hearthcore/Desktop/Testing/RecordingFakes.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Screens/Common/VideoView.h"

using namespace hearthcore;
using namespace hearthcore::screens;

namespace {

class CountingDelegate final : public VideoViewDelegate {
public:
    void playerItemDidFinish() override { ++finished; }
    void playerItemWillFinish() override { willFinishAt.push_back(time ? time->elapsed() : 0); }
    int finished = 0;
    std::vector<double> willFinishAt;
    desktop::TestTime *time = nullptr;
};

// One second of ten frames, under `name` and its dark twin.
void addClip(const QString &name) {
    for (const QString &variant : {name, name + "_dark"}) {
        VideoClip clip;
        clip.name = variant;
        clip.framesPerSecond = 10;
        clip.frames.assign(10, QImage(4, 4, QImage::Format_ARGB32));
        VideoCatalogue::shared().add(clip);
    }
}

struct VideoViewTest : ::testing::Test {
    QApplication &application = desktop::testApplication();
    desktop::TestTime time;
    desktop::RecordingAppearanceProvider appearance;
    VideoView view{&appearance};
    std::shared_ptr<CountingDelegate> delegate = std::make_shared<CountingDelegate>();

    void SetUp() override {
        addClip("test_clip");
        addClip("other_clip");
        delegate->time = &time;
        view.setDelegate(delegate);
    }
};

TEST_F(VideoViewTest, TheDarkAppearanceLoadsTheDarkTwinAndAnUnknownNameKeepsTheClip) {
    view.setVideoFileName(QString("test_clip"));
    EXPECT_EQ(view.currentItem()->name, "test_clip");
    EXPECT_FALSE(view.isPlaying());

    view.supportsMultipleAppearances = false;
    appearance.setDarkMode(true);  // no reload without multiple appearances
    EXPECT_EQ(view.currentItem()->name, "test_clip");
    view.setVideoFileName(QString("test_clip"));  // but loading still picks by the appearance
    EXPECT_EQ(view.currentItem()->name, "test_clip_dark");

    view.setVideoFileName(QString("no_such_clip"));
    EXPECT_EQ(view.currentItem()->name, "test_clip_dark");
}

TEST_F(VideoViewTest, PlayReachesTheEndOnceAndStaysThere) {
    view.setVideoFileName(QString("test_clip"));
    view.play();
    EXPECT_FALSE(view.hasTimeObserver());  // no near-end notice asked for
    time.advance(0.5);
    EXPECT_EQ(view.currentFrameIndex(), 5);
    time.advance(1.0);
    EXPECT_EQ(delegate->finished, 1);
    EXPECT_FALSE(view.isPlaying());
    EXPECT_EQ(view.currentFrameIndex(), 9);
    EXPECT_TRUE(delegate->willFinishAt.empty());
}

TEST_F(VideoViewTest, TheNearEndNoticeComesOnceAPlayWithinAnObserverTick) {
    view.setVideoFileName(QString("test_clip"));
    view.notifyPlayerWillFinishSecondsBeforeEnd(0.5);
    view.play();
    EXPECT_TRUE(view.hasTimeObserver());
    time.advance(1.2);
    ASSERT_EQ(delegate->willFinishAt.size(), 1U);
    EXPECT_GE(delegate->willFinishAt[0], 0.5 - 1e-9);
    EXPECT_LE(delegate->willFinishAt[0], 0.5 + VideoView::kObserverInterval + 1.0 / 60);
    EXPECT_FALSE(view.hasTimeObserver());

    view.play();  // a second play arms it again
    time.advance(1.2);
    EXPECT_EQ(delegate->willFinishAt.size(), 2U);
    EXPECT_EQ(delegate->finished, 2);
}

TEST_F(VideoViewTest, SkipEndsAPlayingClipAndTheEndOfAnotherViewsClipIsNotOurs) {
    VideoView other(&appearance);
    auto otherDelegate = std::make_shared<CountingDelegate>();
    other.setDelegate(otherDelegate);
    other.setVideoFileName(QString("other_clip"));
    view.setVideoFileName(QString("test_clip"));
    other.play();
    view.play();
    time.advance(0.2);
    view.skip();
    time.settle();
    EXPECT_EQ(delegate->finished, 1);
    EXPECT_EQ(otherDelegate->finished, 0);
    time.advance(1.0);
    EXPECT_EQ(otherDelegate->finished, 1);
    EXPECT_EQ(delegate->finished, 1);
}

TEST_F(VideoViewTest, AnAppearanceChangeGoesOnFromTheSameMomentOrStartsAStoppedClip) {
    view.setVideoFileName(QString("test_clip"));
    view.play();
    time.advance(0.3);
    appearance.setDarkMode(true);
    EXPECT_EQ(view.currentItem()->name, "test_clip_dark");
    EXPECT_TRUE(view.isPlaying());
    EXPECT_NEAR(view.currentTime(), 0.3, 1e-6);

    view.stop();
    appearance.setDarkMode(false);
    EXPECT_EQ(view.currentItem()->name, "test_clip");
    EXPECT_TRUE(view.isPlaying());
    EXPECT_NEAR(view.currentTime(), 0.0, 1e-6);
}

TEST_F(VideoViewTest, TheViewDoesNotKeepItsDelegate) {
    std::weak_ptr<CountingDelegate> gone = delegate;
    view.setVideoFileName(QString("test_clip"));
    view.play();
    delegate.reset();
    EXPECT_TRUE(gone.expired());
    time.advance(1.5);  // the end with nobody to tell
    EXPECT_FALSE(view.isPlaying());
}

}  // namespace
