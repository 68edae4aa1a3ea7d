#include "Quenlock/Screens/Camera/NewDeviceKeyScan.h"

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"

namespace quenlock {

std::shared_ptr<NewDeviceKeyScan> NewDeviceKeyScan::create(std::unique_ptr<hearthcore::screens::FrameSource> source,
                                                           Handlers handlers) {
    return std::shared_ptr<NewDeviceKeyScan>(new NewDeviceKeyScan(std::move(source), std::move(handlers)));
}

NewDeviceKeyScan::NewDeviceKeyScan(std::unique_ptr<hearthcore::screens::FrameSource> source, Handlers handlers)
    : source_(std::move(source)), handlers_(std::move(handlers)) {}

NewDeviceKeyScan::~NewDeviceKeyScan() {
    *live_ = false;
    if (source_) source_->stop();
}

void NewDeviceKeyScan::start() {
    if (state_ == State::scanning || state_ == State::accepted) return;
    if (!source_) {
        state_ = State::noCamera;
        return;
    }
    state_ = State::scanning;
    startSource();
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
                self->stop();
                self->state_ = State::failed;
                if (self->handlers_.failed) self->handlers_.failed(error);
            });
        });
}

void NewDeviceKeyScan::pause() {
    if (state_ != State::scanning) return;
    state_ = State::paused;
    *live_ = false;
    source_->stop();
}

void NewDeviceKeyScan::resume() {
    if (state_ != State::paused) return;
    state_ = State::scanning;
    startSource();
}

void NewDeviceKeyScan::stop() {
    *live_ = false;
    if (source_) source_->stop();
    if (state_ == State::scanning || state_ == State::paused) state_ = State::idle;
}

void NewDeviceKeyScan::frame(const QImage &image) {
    // One code at a time: while one is judged, frames pass.
    if (holding_.load()) return;
    ++framesSearched_;
    std::optional<std::string> text = hearthcore::screens::decodeQRCode(image);
    if (!text) return;
    bool expected = false;
    if (!holding_.compare_exchange_strong(expected, true)) return;
    std::weak_ptr<NewDeviceKeyScan> weak = weak_from_this();
    auto live = live_;
    hearthcore::Queue::main()->async([weak, live, text = std::move(*text)]() mutable {
        auto self = weak.lock();
        if (self && *live) self->judge(text);
        hearthcore::wipe(text);
    });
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
    *live_ = false;
    source_->stop();
    if (handlers_.accepted) handlers_.accepted(*result.details);
}

}  // namespace quenlock
