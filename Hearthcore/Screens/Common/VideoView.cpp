#include "Hearthcore/Screens/Common/VideoView.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Desktop/System/Runtime.h"
#include "Hearthcore/Screens/Generator/PasswordGeneratorRules.h"

namespace hearthcore::screens {

VideoCatalogue &VideoCatalogue::shared() {
    static VideoCatalogue catalogue;
    return catalogue;
}

void VideoCatalogue::add(VideoClip clip) {
    QString name = clip.name;
    clips_[name] = std::make_shared<const VideoClip>(std::move(clip));
}

VideoClipPtr VideoCatalogue::clip(const QString &name) const {
    auto it = clips_.find(name);
    return it == clips_.end() ? nullptr : it->second;
}

// --- the generator's mascots, drawn in code

namespace {

constexpr int kClipSize = 96;
constexpr int kClipFrames = 8;

// strength 4 (very strong) to 0 (weakest): the round mascot grows prouder, the sheep more worried.
QImage drawMascotFrame(int strength, int frame, bool dark) {
    QImage image(kClipSize, kClipSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double phase = std::sin(frame * 3.14159265358979 * 2 / kClipFrames);
    const QColor ink = dark ? QColor("#E8E8E8") : QColor("#2B2B2B");
    const QColor cheek = dark ? QColor("#B0506A") : QColor("#F29BB2");
    if (strength >= 2) {
        // The round creature: it hops higher the stronger the password.
        const double hop = std::abs(phase) * 4.0 * (strength - 1);
        const QColor body = dark ? QColor("#3E7BD6") : QColor("#5AA2FF");
        const QRectF bodyRect(18, 22 - hop, 60, 60);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, dark ? 90 : 40));
        p.drawEllipse(QRectF(24, 84, 48, 8 - hop / 4));
        p.setBrush(body);
        p.drawEllipse(bodyRect);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(33, 40 - hop, 12, 14));
        p.drawEllipse(QRectF(51, 40 - hop, 12, 14));
        p.setBrush(ink);
        p.drawEllipse(QRectF(37, 45 - hop, 6, 7));
        p.drawEllipse(QRectF(55, 45 - hop, 6, 7));
        p.setBrush(cheek);
        p.drawEllipse(QRectF(27, 58 - hop, 8, 5));
        p.drawEllipse(QRectF(61, 58 - hop, 8, 5));
        QPainterPath smile;
        smile.moveTo(40, 62 - hop);
        smile.quadTo(48, 62 - hop + 2.0 * strength, 56, 62 - hop);
        p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(smile);
        if (strength == 4) {  // a small crown of sparkles
            p.setPen(QPen(QColor("#FFC83D"), 2, Qt::SolidLine, Qt::RoundCap));
            for (int i = 0; i < 3; ++i) {
                const double x = 30 + i * 18, y = 14 - hop - (i == 1 ? 4 : 0);
                p.drawLine(QPointF(x - 3, y), QPointF(x + 3, y));
                p.drawLine(QPointF(x, y - 3), QPointF(x, y + 3));
            }
        }
    } else {
        // The sheep: a woolly cloud that trembles, harder for the weakest.
        const double shake = phase * (strength == 0 ? 3.0 : 1.5);
        const QColor wool = dark ? QColor("#CFCFCF") : QColor("#FFFFFF");
        const QColor outline = dark ? QColor("#8A8A8A") : QColor("#BDBDBD");
        p.setPen(QPen(outline, 1.5));
        p.setBrush(wool);
        for (int i = 0; i < 6; ++i) {
            const double angle = i * 3.14159265358979 / 3;
            p.drawEllipse(QPointF(48 + shake + 18 * std::cos(angle), 50 + 14 * std::sin(angle)), 14, 12);
        }
        p.drawEllipse(QPointF(48 + shake, 50), 20, 16);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawRoundedRect(QRectF(38 + shake, 40, 20, 22), 9, 9);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(41 + shake, 46, 5, 6));
        p.drawEllipse(QRectF(50 + shake, 46, 5, 6));
        p.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap));
        QPainterPath mouth;
        mouth.moveTo(44 + shake, 57);
        mouth.quadTo(48 + shake, 54 - strength, 52 + shake, 57);
        p.setBrush(Qt::NoBrush);
        p.drawPath(mouth);
        if (strength == 0) {  // a drop of sweat
            p.setPen(Qt::NoPen);
            p.setBrush(QColor("#6EC6FF"));
            p.drawEllipse(QRectF(62 + shake, 34 + std::abs(phase) * 3, 5, 7));
        }
    }
    return image;
}

}  // namespace

void registerGeneratorVideos() {
    static const bool registered = [] {
        const auto &names = strengthVideoNames();
        for (std::size_t i = 0; i < names.size(); ++i) {
            const int strength = 4 - static_cast<int>(i);
            for (bool dark : {false, true}) {
                VideoClip clip;
                clip.name = QString::fromUtf8(names[i].data(), static_cast<int>(names[i].size())) +
                            (dark ? QStringLiteral("_dark") : QString());
                for (int frame = 0; frame < kClipFrames; ++frame)
                    clip.frames.push_back(drawMascotFrame(strength, frame, dark));
                VideoCatalogue::shared().add(std::move(clip));
            }
        }
        return true;
    }();
    (void)registered;
}

// --- the view

VideoViewDelegate::~VideoViewDelegate() = default;

namespace {
double clockSeconds() {
    return std::chrono::duration<double>(desktop::uiClock()->now().time_since_epoch()).count();
}
}  // namespace

VideoView::VideoView(desktop::AppearanceProvider *appearance, QWidget *parent)
    : QLView(parent), appearance_(appearance), anchor_(std::make_shared<Anchor>(Anchor{this})) {
    setObjectName("videoView");
    if (appearance_)
        appearanceHandler_ = appearance_->darkModeChanged.addHandler(
            anchor_, [](Anchor &anchor, const bool &) { anchor.view->handleAppearanceChanged(); });
}

VideoView::~VideoView() {
    if (appearanceHandler_) appearanceHandler_->dispose();
}

void VideoView::setVideoFileName(std::optional<QString> name) {
    videoFileName_ = std::move(name);
    updatePlayerItem();
}

void VideoView::updatePlayerItem() {
    if (!videoFileName_) return;
    QString name = *videoFileName_;
    // Without a provider of its own the view follows the kit's appearance.
    if (appearance_ ? appearance_->isDarkMode() : desktop::isDarkMode()) name += QStringLiteral("_dark");
    if (auto clip = VideoCatalogue::shared().clip(name)) setVideo(std::move(clip));
}

void VideoView::setVideo(VideoClipPtr clip) {
    const bool wasPlaying = playing_;
    item_ = std::move(clip);
    position_ = 0;
    ended_ = false;
    if (wasPlaying) startClock();
    update();
}

double VideoView::currentTime() const {
    if (!item_) return 0;
    double t = position_;
    if (playing_) t += clockSeconds() - startedAt_;
    return std::clamp(t, 0.0, item_->duration());
}

int VideoView::currentFrameIndex() const {
    if (!item_ || item_->frames.empty()) return -1;
    const int index = static_cast<int>(std::floor(currentTime() * item_->framesPerSecond + 1e-9));
    return std::clamp(index, 0, static_cast<int>(item_->frames.size()) - 1);
}

void VideoView::seek(double seconds) {
    if (!item_) return;
    position_ = std::clamp(seconds, 0.0, item_->duration());
    startedAt_ = clockSeconds();
    ended_ = false;
    update();
}

void VideoView::play() {
    seek(0);
    playing_ = true;
    startClock();
    setupObserver();
}

void VideoView::stop() {
    pause();
    seek(0);
}

void VideoView::pause() {
    position_ = currentTime();
    playing_ = false;
    stopClock();
}

void VideoView::resume() {
    startedAt_ = clockSeconds();
    playing_ = true;
    startClock();
}

void VideoView::skip() {
    if (!item_) return;
    const bool wasPlaying = playing_;
    seek(item_->duration());
    if (wasPlaying) {
        playing_ = true;
        startClock();
    }
}

void VideoView::startClock() {
    stopClock();
    if (!playing_ || !item_) return;
    startedAt_ = clockSeconds();
    frameTimer_ = std::make_unique<Timer>(Queue::main(), desktop::uiClock());
    const double interval = item_->framesPerSecond > 0 ? 1.0 / item_->framesPerSecond : 0.05;
    frameTimer_->start(interval, true, [anchor = std::weak_ptr<Anchor>(anchor_)] {
        if (auto live = anchor.lock()) live->view->frameTick();
    });
    // A clip already at its end (or one without frames) ends at the next turn.
    if (currentTime() >= item_->duration() - 1e-9)
        Queue::main()->async([anchor = std::weak_ptr<Anchor>(anchor_)] {
            if (auto live = anchor.lock()) live->view->frameTick();
        });
}

void VideoView::stopClock() {
    frameTimer_.reset();
}

void VideoView::frameTick() {
    if (!playing_ || !item_) return;
    const int frame = currentFrameIndex();
    if (frame != shownFrame_) update();
    if (currentTime() >= item_->duration() - 1e-9) {
        position_ = item_->duration();
        playing_ = false;
        stopClock();
        ended_ = true;
        playerDidFinishPlaying();
    }
}

void VideoView::playerDidFinishPlaying() {
    if (auto target = delegate_.lock()) target->playerItemDidFinish();
}

void VideoView::setupObserver() {
    if (!willEndDelta_ || !item_) return;
    removeObserver();
    const double boundary = item_->duration() - *willEndDelta_;
    observer_ = std::make_unique<Timer>(Queue::main(), desktop::uiClock());
    observer_->start(kObserverInterval, true, [anchor = std::weak_ptr<Anchor>(anchor_), boundary] {
        auto live = anchor.lock();
        if (!live) return;
        VideoView *view = live->view;
        if (view->currentTime() + 1e-9 < boundary) return;
        view->removeObserver();
        if (auto target = view->delegate_.lock()) target->playerItemWillFinish();
    });
}

void VideoView::removeObserver() {
    observer_.reset();
}

void VideoView::handleAppearanceChanged() {
    if (!supportsMultipleAppearances) return;
    const bool wasPlaying = playing_;
    pause();
    const double noted = currentTime();
    updatePlayerItem();
    seek(wasPlaying ? noted : std::max(0.0, std::trunc(noted - 0.1)));
    resume();
}

void VideoView::updateLayer() {}

void VideoView::paintEvent(QPaintEvent *event) {
    QLView::paintEvent(event);
    shownFrame_ = currentFrameIndex();
    if (shownFrame_ < 0) return;
    const QImage &frame = item_->frames[static_cast<std::size_t>(shownFrame_)];
    QSizeF size = frame.size();
    size.scale(QSizeF(width(), height()), Qt::KeepAspectRatio);
    const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, frame);
}

}  // namespace hearthcore::screens
