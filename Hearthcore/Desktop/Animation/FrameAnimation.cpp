#include "Hearthcore/Desktop/Animation/FrameAnimation.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <random>

#include "Hearthcore/Desktop/Animation/Transaction.h"
#include "Hearthcore/Desktop/System/Runtime.h"
#include "Hearthcore/Desktop/Views/Layer.h"

namespace hearthcore::desktop {

namespace {

constexpr double kPi = 3.14159265358979323846;

QImage canvas(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A puff of smoke: grey rings that grow and fade.
QImage drawPuff(int n, int count) {
    QImage image = canvas(48);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double t = static_cast<double>(n - 1) / std::max(1, count - 1);
    for (int i = 0; i < 5; ++i) {
        const double angle = 2 * kPi * i / 5 + t;
        const double spread = 4 + 14 * t;
        const double radius = 6 + 8 * t;
        QColor grey(150, 150, 150, static_cast<int>(230 * (1.0 - t) + 10));
        p.setPen(Qt::NoPen);
        p.setBrush(grey);
        p.drawEllipse(QPointF(24 + spread * std::cos(angle), 24 + spread * std::sin(angle)), radius, radius);
    }
    return image;
}

// A check mark drawn along its stroke inside a green disc.
QImage drawCheckmark(int n, int count) {
    QImage image = canvas(48);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x00, 0xC8, 0x53));
    p.drawEllipse(QRectF(2, 2, 44, 44));
    QPainterPath tick;
    tick.moveTo(13, 25);
    tick.lineTo(21, 33);
    tick.lineTo(35, 16);
    // The stroke is whole by the tenth frame; longer plays hold it.
    const double share = std::min(1.0, static_cast<double>(n) / std::min(count, kCheckmarkStrokeFrames));
    QPainterPath part;
    const int steps = 24;
    for (int i = 0; i <= steps; ++i) {
        const QPointF point = tick.pointAtPercent(share * i / steps);
        if (i == 0)
            part.moveTo(point);
        else
            part.lineTo(point);
    }
    QPen pen(Qt::white, 4.5);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.strokePath(part, pen);
    return image;
}

// The scan-permission illustration: a window frame with a dot circling a capture corner.
QImage drawPermission(int n, int count) {
    QImage image = canvas(96);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x3F, 0x51, 0xB5), 3));
    p.setBrush(QColor(0xE8, 0xEA, 0xF6));
    p.drawRoundedRect(QRectF(10, 18, 76, 56), 6, 6);
    const double angle = 2 * kPi * (n - 1) / count;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0x57, 0x22));
    p.drawEllipse(QPointF(48 + 20 * std::cos(angle), 46 + 16 * std::sin(angle)), 6, 6);
    return image;
}

}  // namespace

// ---- catalogue

ImageCatalogue &ImageCatalogue::shared() {
    static ImageCatalogue catalogue;
    return catalogue;
}

ImageCatalogue::ImageCatalogue() {
    addSequence(
        kPuffOfSmokeFrames, [](int n) { return frameAnimationName("puff_of_smoke", n, true, false); },
        [](int n) { return drawPuff(n, kPuffOfSmokeFrames); });
    addSequence(
        kOtpExpiredSmokePuffFrames, [](int n) { return frameAnimation2Name("otp_expired_smoke_puff_", n); },
        [](int n) { return drawPuff(n, kOtpExpiredSmokePuffFrames); });
    addSequence(
        kCheckmarkFrames, [](int n) { return frameAnimation2Name("success_checkmark_", n); },
        [](int n) { return drawCheckmark(n, kCheckmarkFrames); });
    addSequence(
        kScreenRecordPermissionFrames,
        [](int n) { return animatedImageName("screen_record_permission_", n, kScreenRecordPermissionFrames); },
        [](int n) { return drawPermission(n, kScreenRecordPermissionFrames); });
}

void ImageCatalogue::add(const QString &name, QImage image) {
    frames_.erase(name);
    images_[name] = std::move(image);
}

void ImageCatalogue::addSequence(int count, const std::function<QString(int)> &nameOf,
                                 std::function<QImage(int)> draw) {
    auto sequence = std::make_shared<Sequence>(Sequence{std::move(draw)});
    for (int n = 1; n <= count; ++n) {
        const QString name = nameOf(n);
        images_.erase(name);
        frames_[name] = {sequence, n};
    }
}

std::optional<QImage> ImageCatalogue::image(const QString &name) {
    if (auto it = images_.find(name); it != images_.end()) return it->second;
    auto frame = frames_.find(name);
    if (frame == frames_.end()) return std::nullopt;
    QImage drawn = frame->second.first->draw(frame->second.second);
    frames_.erase(frame);
    images_[name] = drawn;
    return drawn;
}

// ---- names

QString frameAnimationName(const QString &prefix, int n, bool formatIndex, bool padded) {
    if (padded) return prefix + QString::number(n).rightJustified(n >= 100 ? 4 : 3, QLatin1Char('0'));
    if (formatIndex) return prefix + formattedImageString(n);
    return prefix + QString::number(n);
}

QString frameAnimation2Name(const QString &prefix, int n) {
    return prefix + QString::number(n).rightJustified(2, QLatin1Char('0'));
}

QString animatedImageName(const QString &prefix, int n, int count) {
    const int digits = static_cast<int>(QString::number(std::max(count, 1)).size());
    return prefix + QString::number(n).rightJustified(digits, QLatin1Char('0'));
}

QString formattedImageString(int n) {
    if (n >= 1 && n <= 9) return QStringLiteral("0") + QString::number(n);
    return QString::number(n);
}

// ---- FrameAnimation

FrameAnimation::FrameAnimation(const QString &imageName, bool formatIndex, bool usePaddedFormatting) {
    for (int n = 1;; ++n) {
        auto image = ImageCatalogue::shared().image(frameAnimationName(imageName, n, formatIndex, usePaddedFormatting));
        if (!image) break;
        images_.push_back(std::move(*image));
    }
    setUp();
}

FrameAnimation::FrameAnimation(std::vector<QImage> images) : images_(std::move(images)) {
    setUp();
}

FrameAnimation::~FrameAnimation() {
    Ticker::shared().unwatch(this);
}

void FrameAnimation::setUp() {
    random = [] {
        thread_local std::mt19937 engine{std::random_device{}()};
        return static_cast<std::uint32_t>(engine());
    };
    setFrameRate(24.0);
}

void FrameAnimation::setFrameRate(double framesPerSecond) {
    frameRate_ = framesPerSecond;
    const double count = static_cast<double>(images_.size());
    duration_ = framesPerSecond > 0 ? count / framesPerSecond : 0.0;
    durationOfFrame_ = framesPerSecond > 0 ? 1.0 / framesPerSecond : 0.0;
    frameDuration_ = images_.empty() ? 0.0 : 1.0 / count;
}

void FrameAnimation::show(const QImage *image) {
    if (targetView) {
        targetView->layer().contents = image ? *image : QImage();
        targetView->layer().setNeedsDisplay();
    }
    if (updateFrame) updateFrame(image);
}

void FrameAnimation::setCurrentProgress(double p) {
    progress_ = p;
    const auto count = static_cast<int>(images_.size());
    if (p >= 0.0 && p < 1.0 && count > 0 && running_) {
        if (!playInRange_) {
            const int index = std::min(static_cast<int>(p / frameDuration_), count - 1);
            currentIndex_ = index;
            currentImage_ = static_cast<std::size_t>(index);
        } else {
            const int base = static_cast<int>(fromFrame_.value_or(0.0F) * static_cast<float>(count));
            const int step = static_cast<int>(static_cast<double>(framesInRange_.value_or(0)) * p);
            const int direction = toFrame_.value_or(0.0F) > fromFrame_.value_or(0.0F) ? 1 : -1;
            const int index = base + direction * step;
            currentIndex_ = index;
            if (index >= 0 && index < count) {
                currentImage_ = static_cast<std::size_t>(index);
                currentFrame_ = static_cast<float>(index) / static_cast<float>(count);
            }
        }
        show(currentImage());
        return;
    }
    if (p >= 1.0) {
        if (isRepeating) {
            laterInThisRun(delayTime, [this] { startBase(); });
        } else if (isRandomRepeating) {
            const double r = static_cast<double>(random()) / 4294967295.0;
            laterInThisRun(r * (randomRepeatMax - randomRepeatMin) + randomRepeatMin, [this] { startBase(); });
        } else {
            running_ = false;
            auto completion = std::move(completion_);
            completion_ = {};
            if (completion) completion();
        }
    }
}

void FrameAnimation::laterInThisRun(double seconds, std::function<void()> task) {
    Queue::main()->asyncLater(
        seconds,
        [alive = lifetime_.token(), run = run_, this, task = std::move(task)] {
            if (alive.expired() || run != run_ || !running_) return;
            task();
        },
        uiClock());
}

void FrameAnimation::start(std::function<void()> completion) {
    completion_ = std::move(completion);
    start();
}

void FrameAnimation::start() {
    if (running_) return;
    running_ = true;
    ++run_;
    setCurrentProgress(0.0);
    laterInThisRun(delayTime, [this] { startBase(); });
}

void FrameAnimation::stop() {
    running_ = false;
    ++run_;
    setCurrentProgress(-1.0);
    if (stopsOnLastFrame && !images_.empty()) show(&images_.back());
    stopBase();
}

void FrameAnimation::play(float from, float to, bool fast) {
    const auto n = static_cast<int>(std::floor(static_cast<float>(images_.size()) * std::fabs(from - to)));
    double d = n * durationOfFrame_;
    if (fast) d /= 12.0;
    duration_ = std::min(d, 0.3);
    fromFrame_ = from;
    toFrame_ = to;
    currentFrame_ = from;
    framesInRange_ = n;
    playInRange_ = true;
    start();
}

void FrameAnimation::play(float to, bool fast) {
    play(currentFrame_.value_or(0.0F), to, fast);
}

void FrameAnimation::resetRange() {
    fromFrame_ = 0.0F;
    toFrame_ = 0.0F;
    currentFrame_ = 0.0F;
}

void FrameAnimation::startBase() {
    baseRunning_ = true;
    baseStart_ = Ticker::shared().now();
    lastStep_ = 0;
    Ticker::shared().watch(this);
}

void FrameAnimation::stopBase() {
    baseRunning_ = false;
    Ticker::shared().unwatch(this);
}

void FrameAnimation::tick(double now, CompletionList &completions) {
    if (!baseRunning_) return;
    // One step per frame period, as a timer at the frame rate would deliver them.
    const double elapsed = now - baseStart_;
    const auto step = static_cast<std::int64_t>(std::floor(elapsed * frameRate_ + Ticker::kEndTolerance));
    if (step == lastStep_) return;
    lastStep_ = step;
    const double progress = duration_ > 0 ? std::min(1.0, static_cast<double>(step) / frameRate_ / duration_) : 1.0;
    if (progress >= 1.0) baseRunning_ = false;
    completions.add(now, [alive = lifetime_.token(), this, progress, run = run_] {
        if (alive.expired() || run != run_) return;
        setCurrentProgress(progress);
    });
}

// ---- FrameAnimation2

int FrameAnimation2::kMaxImageCount = 100;

FrameAnimation2::FrameAnimation2(QLView *target, QString imageName, int maxImageCount)
    : target_(target), imageName_(std::move(imageName)), maxImageCount_(std::min(maxImageCount, kMaxImageCount)) {}

void FrameAnimation2::setTargetView(QLView *view) {
    target_ = view;
    setupTarget();
}

void FrameAnimation2::setupTarget() {
    if (target_) target_->layer().hidden = false;
    imageSet_ = loadRange(1, kMaxImageCount);
}

std::vector<QImage> FrameAnimation2::loadRange(int a, int b) {
    const int hi = std::min(b, maxImageCount_);
    const int low = std::min(a, hi), top = std::max(a, hi);
    if (static_cast<int>(imageSet_.size()) >= hi) lastIndex_ = hi;
    std::vector<QImage> frames;
    if (imageName_.isEmpty()) return frames;
    for (int n = low; n <= top; ++n) {
        auto image = ImageCatalogue::shared().image(frameAnimation2Name(imageName_, n));
        if (!image) break;
        frames.push_back(std::move(*image));
    }
    if (hi < a) std::reverse(frames.begin(), frames.end());
    return frames;
}

void FrameAnimation2::play(std::optional<int> from, int to, bool fastforward, std::function<void()> completion) {
    ScopedTransaction transaction(std::move(completion));
    const int start = from.value_or(lastIndex_);
    std::vector<QImage> frames = loadRange(start, std::min(to, maxImageCount_));
    double duration = static_cast<double>(frames.size()) / frameRate;
    if (fastforward) duration /= 12.0;
    if (maxAnimationDuration) duration = std::min(duration, *maxAnimationDuration);
    lastDuration_ = duration;
    if (!target_) return;
    std::vector<Value> values(frames.begin(), frames.end());
    Animation animation = Animation::keyframes("contents", std::move(values), duration, true);
    target_->layer().add(std::move(animation.holdingEnd()), "frameAnimation");
}

void FrameAnimation2::play(float toPercentage, bool fastforward, std::function<void()> completion) {
    const int end = std::max(1, static_cast<int>(std::lround(toPercentage * static_cast<float>(imageSet_.size()))));
    play(std::nullopt, end, fastforward, std::move(completion));
}

void FrameAnimation2::stop() {
    if (target_) target_->layer().removeAnimation("frameAnimation");
}

// ---- AnimatedImage

AnimatedImage::AnimatedImage(QString animationNameBase, int numOfImages, int framesPerSecond, RepeatBehaviour repeat,
                             QWidget *parent)
    : QLView(parent),
      base_(std::move(animationNameBase)),
      count_(std::max(1, numOfImages)),
      framesPerSecond_(std::max(1, framesPerSecond)),
      repeat_(repeat) {}

AnimatedImage::~AnimatedImage() = default;

void AnimatedImage::showEvent(QShowEvent *event) {
    QLView::showEvent(event);
    if (isTimerRunning() || finished_) return;
    ++timersStarted_;
    QPointer<AnimatedImage> self(this);
    timer_ = std::make_unique<Timer>(Queue::main(), uiClock());
    timer_->start(1.0 / framesPerSecond_, true, [self] {
        if (self) self->tick();
    });
}

void AnimatedImage::hideEvent(QHideEvent *event) {
    timer_.reset();
    QLView::hideEvent(event);
}

void AnimatedImage::tick() {
    if (imageNumber_ == count_) {
        if (repeat_ == RepeatBehaviour::loopForever) {
            imageNumber_ = 0;
        } else {
            timer_->cancel();
            finished_ = true;
            return;  // the last picture stays
        }
    }
    ++imageNumber_;
    if (auto image = ImageCatalogue::shared().image(animatedImageName(base_, imageNumber_, count_))) {
        currentImage_ = *image;
        layer().contents = currentImage_;
        layer().setNeedsDisplay();
    }
}

}  // namespace hearthcore::desktop
