#include "Quenlock/Screens/Camera/NewDeviceKeyScan.h"

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/SecretMemory.h"

namespace quenlock {

using hearthcore::screens::FoundQRCode;

std::shared_ptr<NewDeviceKeyScan> NewDeviceKeyScan::create(std::unique_ptr<hearthcore::screens::FrameSource> source,
                                                           Handlers handlers,
                                                           std::shared_ptr<hearthcore::Clock> clock) {
    return std::shared_ptr<NewDeviceKeyScan>(
        new NewDeviceKeyScan(std::move(source), std::move(handlers), std::move(clock)));
}

NewDeviceKeyScan::NewDeviceKeyScan(std::unique_ptr<hearthcore::screens::FrameSource> source, Handlers handlers,
                                   std::shared_ptr<hearthcore::Clock> clock)
    : source_(std::move(source)),
      handlers_(std::move(handlers)),
      timeout_(hearthcore::Queue::main(), clock ? std::move(clock) : hearthcore::Clock::system()) {}

NewDeviceKeyScan::~NewDeviceKeyScan() {
    *live_ = false;
    if (source_) source_->stop();
    dropHeld();
}

void NewDeviceKeyScan::start() {
    if (state_ == State::paused) return resume();
    if (state_ == State::scanning || state_ == State::capturing || state_ == State::accepted) return;
    if (!source_) {
        state_ = State::noCamera;
        return;
    }
    state_ = State::scanning;
    startSource();
    std::weak_ptr<NewDeviceKeyScan> weak = weak_from_this();
    timeout_.start(kTimeout, false, [weak] {
        auto self = weak.lock();
        if (self && self->handlers_.timedOut) self->handlers_.timedOut();
    });
}

void NewDeviceKeyScan::startSource() {
    holding_ = false;
    *live_ = true;
    std::weak_ptr<NewDeviceKeyScan> weak = weak_from_this();
    auto live = live_;
    source_->start(
        [weak, live](QImage image) {
            if (!*live) return;
            if (auto self = weak.lock()) self->frame(image);
        },
        [weak, live](hearthcore::screens::FrameSource::Error error) {
            hearthcore::Queue::main()->async([weak, live, error] {
                auto self = weak.lock();
                if (!self || !*live) return;
                self->stopSource();
                self->timeout_.cancel();
                self->dropHeld();
                self->state_ = State::failed;
                if (self->handlers_.failed) self->handlers_.failed(error);
            });
        });
}

void NewDeviceKeyScan::stopSource() {
    *live_ = false;
    if (source_) source_->stop();
}

void NewDeviceKeyScan::pause() {
    if (state_ != State::scanning && state_ != State::capturing) return;
    state_ = State::paused;
    timeout_.cancel();
    stopSource();
    dropHeld();
}

void NewDeviceKeyScan::resume() {
    if (state_ != State::paused) return;
    state_ = State::scanning;
    startSource();
}

void NewDeviceKeyScan::stop() {
    stopSource();
    timeout_.cancel();
    dropHeld();
    if (state_ == State::scanning || state_ == State::paused || state_ == State::capturing) state_ = State::idle;
}

void NewDeviceKeyScan::dropHeld() {
    if (held_) hearthcore::wipe(*held_);
    held_.reset();
}

void NewDeviceKeyScan::frame(const QImage &image) {
    // One code at a time: while one is judged, frames pass.
    if (holding_.load()) return;
    if (handlers_.preview) {
        std::lock_guard lock(newestMutex_);
        newest_ = image;
        if (!showQueued_) {
            showQueued_ = true;
            std::weak_ptr<NewDeviceKeyScan> weak = weak_from_this();
            hearthcore::Queue::main()->async([weak] {
                if (auto self = weak.lock()) self->showNewest();
            });
        }
    }
    ++framesSearched_;
    std::optional<FoundQRCode> code = hearthcore::screens::findQRCode(image);
    if (!code) return;
    bool expected = false;
    if (!holding_.compare_exchange_strong(expected, true)) {
        hearthcore::wipe(code->text);
        return;
    }
    std::weak_ptr<NewDeviceKeyScan> weak = weak_from_this();
    auto live = live_;
    hearthcore::Queue::main()->async([weak, live, code = std::move(*code), image]() mutable {
        auto self = weak.lock();
        if (self && *live && self->state_ == State::scanning) {
            if (self->handlers_.found) {
                self->state_ = State::capturing;
                self->dropHeld();
                self->held_ = code.text;
                self->handlers_.found(code, image);
            } else {
                self->judge(code.text);
            }
        }
        hearthcore::wipe(code.text);
    });
}

void NewDeviceKeyScan::showNewest() {
    QImage image;
    {
        std::lock_guard lock(newestMutex_);
        showQueued_ = false;
        image = std::move(newest_);
        newest_ = QImage();
    }
    if (*live_ && state_ == State::scanning && !holding_.load() && handlers_.preview && !image.isNull())
        handlers_.preview(image);
}

void NewDeviceKeyScan::judgeFound() {
    if (state_ != State::capturing || !held_) return;
    state_ = State::scanning;
    std::string text = std::move(*held_);
    held_.reset();
    judge(text);
    hearthcore::wipe(text);
}

void NewDeviceKeyScan::judge(const std::string &text) {
    if (state_ != State::scanning) return;
    CaptureResult result = parseCapturedNewDeviceKey(text);
    if (!result.details) {
        QL_LOG_INFO("A QR code was read that holds no login details; scanning goes on");
        holding_ = false;
        if (handlers_.refused) handlers_.refused(*result.refusal);
        return;
    }
    state_ = State::accepted;
    timeout_.cancel();
    stopSource();
    if (handlers_.accepted) handlers_.accepted(*result.details);
}

}  // namespace quenlock
