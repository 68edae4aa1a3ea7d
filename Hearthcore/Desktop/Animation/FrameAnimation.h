// Numbered picture sequences: the catalogue they are looked up in, two frame animations (one stepped through
// its frames by the kit's ticker at its frame rate, one handed to a layer as discrete key frames) and an image
// view that plays a sequence on a timer while it is on screen.
//
// Everything here belongs to the main thread. Delays and timers run on the main queue timed by uiClock(); the
// ticker is the only thing that moves frames, so tests drive all of it with TestTime.
#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/Animation/Ticker.h"
#include "Hearthcore/Desktop/Views/QLView.h"

namespace hearthcore::desktop {

// Named images of the kit. Sequences are drawn in code when a frame is first asked for; nothing is loaded
// from files. The kit's own sequences are registered when the catalogue is made.
class ImageCatalogue {
public:
    static ImageCatalogue &shared();

    void add(const QString &name, QImage image);
    // A sequence of `count` frames, frame n (from 1) named `nameOf(n)` and drawn by `draw(n)` on first use.
    void addSequence(int count, const std::function<QString(int)> &nameOf, std::function<QImage(int)> draw);
    // The image of that name, or none.
    std::optional<QImage> image(const QString &name);

private:
    ImageCatalogue();
    struct Sequence {
        std::function<QImage(int)> draw;
    };
    std::map<QString, QImage> images_;
    std::map<QString, std::pair<std::shared_ptr<Sequence>, int>> frames_;  // name -> (sequence, n)
};

// Frame names. FrameAnimation: with `padded`, "%03d" up to 99 and four digits from 100; otherwise with
// `formatIndex`, 1 to 9 with a leading "0"; otherwise plain decimal. FrameAnimation2: "%02d". AnimatedImage:
// as many digits as the count has.
QString frameAnimationName(const QString &prefix, int n, bool formatIndex, bool padded);
QString frameAnimation2Name(const QString &prefix, int n);
QString animatedImageName(const QString &prefix, int n, int count);
// The two-digit form of small numbers used in image names: 1 to 9 as "01" … "09", anything else plain.
QString formattedImageString(int n);

// The kit's own drawn sequences.
inline constexpr int kPuffOfSmokeFrames = 16;              // "puff_of_smoke01" … "puff_of_smoke16"
inline constexpr int kOtpExpiredSmokePuffFrames = 16;      // "otp_expired_smoke_puff_01" …
inline constexpr int kCheckmarkFrames = 20;                // "success_checkmark_01" …
inline constexpr int kCheckmarkStrokeFrames = 10;          // the frames that draw its stroke; the rest hold it
inline constexpr int kScreenRecordPermissionFrames = 141;  // "screen_record_permission_001" …

// The timer-driven frame animation: at each step of its frame rate it shows the frame under its progress in
// the target view (as the layer's contents) and tells `updateFrame`. It can repeat after a fixed or a random
// pause, stop on the last frame, and play a part of the sequence forwards or backwards.
//
// A stop ends the current run for good: a start or restart scheduled before it (after `delayTime` or a random
// pause) belongs to the earlier run and does nothing when its time comes.
class FrameAnimation final : public TickClient {
public:
    FrameAnimation(const QString &imageName, bool formatIndex, bool usePaddedFormatting);
    explicit FrameAnimation(std::vector<QImage> images);
    ~FrameAnimation() override;
    FrameAnimation(const FrameAnimation &) = delete;
    FrameAnimation &operator=(const FrameAnimation &) = delete;

    double delayTime = 0.0;
    double randomRepeatMax = 0.0, randomRepeatMin = 0.0;
    QPointer<QLView> targetView;
    std::function<void(const QImage *)> updateFrame;
    bool isRandomRepeating = false;
    bool isRepeating = false;
    bool stopsOnLastFrame = false;
    // The source of the random pause, uniform over 32 bits; replaceable by tests.
    std::function<std::uint32_t()> random;

    bool isRunning() const { return running_; }
    int currentIndex() const { return currentIndex_; }
    const QImage *currentImage() const { return currentImage_ ? &images_[*currentImage_] : nullptr; }
    int frameCount() const { return static_cast<int>(images_.size()); }

    double frameRate() const { return frameRate_; }
    void setFrameRate(double framesPerSecond);
    double duration() const { return duration_; }
    void setDuration(double seconds) { duration_ = seconds; }
    double currentProgress() const { return progress_; }
    void setCurrentProgress(double progress);

    void start();
    void start(std::function<void()> completion);
    void stop();
    void play(float from, float to, bool fast);
    void play(float to, bool fast);
    void resetRange();

    void tick(double now, CompletionList &completions) override;
    bool isAnimating() const override { return baseRunning_; }

private:
    void setUp();
    void startBase();
    void stopBase();
    void show(const QImage *image);
    // Runs `task` `seconds` later on the main queue if this run is still the current one.
    void laterInThisRun(double seconds, std::function<void()> task);

    std::vector<QImage> images_;
    std::optional<std::size_t> currentImage_;
    int currentIndex_ = 0;
    double frameRate_ = 24.0, duration_ = 0.0, durationOfFrame_ = 0.0, frameDuration_ = 0.0;
    double progress_ = 0.0;
    bool running_ = false;
    std::optional<float> fromFrame_, toFrame_, currentFrame_;
    std::optional<int> framesInRange_;
    bool playInRange_ = false;
    std::function<void()> completion_;

    // The base animation: stepping from the time it was started, one step per frame period.
    bool baseRunning_ = false;
    double baseStart_ = 0.0;
    std::int64_t lastStep_ = -1;

    std::uint64_t run_ = 0;  // the current run; a stop or a new start moves it on
    hearthcore::Lifetime lifetime_;
};

// The layer form: a play hands its frames to the target's layer as one discrete key-frame animation of
// "contents" under "frameAnimation", holding the last frame; the end of the last range carries into the next
// play without a start.
class FrameAnimation2 {
public:
    static int kMaxImageCount;  // 100

    FrameAnimation2(QLView *target, QString imageName, int maxImageCount);

    double frameRate = 25.0;
    std::optional<double> maxAnimationDuration;
    QLView *targetView() const { return target_; }
    void setTargetView(QLView *view);
    void setupTarget();

    void play(std::optional<int> from, int to, bool fastforward, std::function<void()> completion = {});
    void play(float toPercentage, bool fastforward, std::function<void()> completion = {});
    void stop();

    int lastIndex() const { return lastIndex_; }
    // Where the next play without a start begins.
    void setLastIndex(int index) { lastIndex_ = std::max(1, index); }
    int maxImageCount() const { return maxImageCount_; }
    int loadedCount() const { return static_cast<int>(imageSet_.size()); }
    // The duration of the last play.
    double lastDuration() const { return lastDuration_; }

private:
    std::vector<QImage> loadRange(int from, int to);

    QPointer<QLView> target_;
    int lastIndex_ = 1;
    QString imageName_;
    std::vector<QImage> imageSet_;
    int maxImageCount_;
    double lastDuration_ = 0.0;
};

// An image view that plays a numbered sequence at a fixed rate, once or in a loop. Its timer runs only while
// the view is shown: hiding stops it and showing starts exactly one (a second show never adds another).
class AnimatedImage final : public QLView {
    Q_OBJECT

public:
    enum class RepeatBehaviour { playOnce, loopForever };

    AnimatedImage(QString animationNameBase, int numOfImages, int framesPerSecond, RepeatBehaviour repeat,
                  QWidget *parent = nullptr);
    ~AnimatedImage() override;

    int imageNumber() const { return imageNumber_; }
    const QImage &currentImage() const { return currentImage_; }
    bool isTimerRunning() const { return timer_ && timer_->isActive(); }
    // How many timers were started so far (each show with none running starts one).
    int timersStarted() const { return timersStarted_; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void tick();

    QString base_;
    int count_;
    int framesPerSecond_;
    RepeatBehaviour repeat_;
    int imageNumber_ = 0;
    QImage currentImage_;
    std::unique_ptr<Timer> timer_;  // made at each show, on the clock of that moment
    bool finished_ = false;
    int timersStarted_ = 0;
};

}  // namespace hearthcore::desktop
