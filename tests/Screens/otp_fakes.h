// An OTP service that makes real codes at the test's wall-clock time, and a frame source the test feeds.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Items/OTPService.h"
#include "Hearthcore/Core/Libs/keyloom/src/otp.h"
#include "Hearthcore/Screens/Scan/CodeScanController.h"

namespace screens_test {

// The RFC 6238 test key "12345678901234567890" in Base32.
inline const std::string kRfcSeed = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

class TimedOTPService final : public hearthcore::OTPService {
public:
    explicit TimedOTPService(std::function<double()> wall) : wall_(std::move(wall)) {}

    // Holds every answer until release() when set.
    bool holdAnswers = false;
    // Replaces the period the core reports.
    std::optional<int64_t> periodOverride;

    hearthcore::Future<hearthcore::OTPTokenPtr> generateOTP(const std::string &value) override {
        std::lock_guard lock(mutex_);
        values_.push_back(value);
        auto answer = make(value);
        if (!holdAnswers) return answer;
        hearthcore::Promise<hearthcore::OTPTokenPtr> promise;
        held_.push_back({promise, answer});
        return promise.future();
    }
    void release() {
        std::vector<Held> held;
        {
            std::lock_guard lock(mutex_);
            held.swap(held_);
        }
        for (auto &h : held) h.promise.completeWith(h.answer);
    }
    std::vector<std::string> values() const {
        std::lock_guard lock(mutex_);
        return values_;
    }
    // The code the core makes of the value at that time.
    static std::string codeAt(const std::string &value, int64_t now) {
        auto r = keyloom::_generate_otp(value, now);
        if (!r.ok()) r = keyloom::_generate_otp_from_secret(value, now);
        return r.ok() ? std::string(r->password.view()) : std::string();
    }

private:
    struct Held {
        hearthcore::Promise<hearthcore::OTPTokenPtr> promise;
        hearthcore::Future<hearthcore::OTPTokenPtr> answer;
    };
    hearthcore::Future<hearthcore::OTPTokenPtr> make(const std::string &value) {
        using namespace hearthcore;
        const auto now = static_cast<int64_t>(wall_());
        auto r = keyloom::_generate_otp(value, now);
        if (!r.ok()) r = keyloom::_generate_otp_from_secret(value, now);
        if (!r.ok() || r->details.otp_type != "totp")
            return Future<OTPTokenPtr>::failed(SharedError::encryptionError(EncryptionError::other));
        Json dictionary = {{"password", std::string(r->password.view())},
                           {"account_name", r->account_name},
                           {"issuer", r->issuer},
                           {"details",
                            {{"otp_type", r->details.otp_type},
                             {"secret", std::string(r->details.secret.view())},
                             {"digits", r->details.digits},
                             {"period", periodOverride ? std::to_string(*periodOverride) : r->details.period},
                             {"counter", r->details.counter},
                             {"algorithm", r->details.algorithm}}}};
        return Future<OTPTokenPtr>::succeeded(std::make_shared<OTPToken>(dictionary));
    }

    std::function<double()> wall_;
    mutable std::mutex mutex_;
    std::vector<std::string> values_;
    std::vector<Held> held_;
};

// Frames the test hands over; the error the test raises. Records the rectangles the scanner asked for.
class ScriptedFrameSource final : public hearthcore::screens::FrameSource {
public:
    struct Shared {
        std::mutex mutex;
        FrameSink frames;
        ErrorSink error;
        bool started = false, stopped = false;
        std::vector<std::optional<QRect>> rects;
    };
    explicit ScriptedFrameSource(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    void start(FrameSink frames, ErrorSink error) override {
        std::lock_guard lock(shared_->mutex);
        shared_->frames = std::move(frames);
        shared_->error = std::move(error);
        shared_->started = true;
    }
    void setCaptureRect(std::optional<QRect> rect) override {
        std::lock_guard lock(shared_->mutex);
        shared_->rects.push_back(rect);
    }
    void stop() override {
        std::lock_guard lock(shared_->mutex);
        shared_->stopped = true;
    }

    // Delivers a frame as the screen would (false once stopped).
    static bool push(Shared &shared, QImage frame) {
        FrameSink sink;
        {
            std::lock_guard lock(shared.mutex);
            if (shared.stopped || !shared.frames) return false;
            sink = shared.frames;
        }
        sink(std::move(frame));
        return true;
    }
    static void fail(Shared &shared, Error error) {
        ErrorSink sink;
        {
            std::lock_guard lock(shared.mutex);
            sink = shared.error;
        }
        if (sink) sink(error);
    }

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace screens_test
