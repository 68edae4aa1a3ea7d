// Shared pieces of the MWHTTP tests: a completion that can be waited for and a log capture.
#pragma once

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "MWHTTP/MWHTTP.h"
#include "tests/support/test_pki.h"

namespace httptest {

struct Result {
    std::optional<mwhttp::HTTPURLResponse> response;
    std::optional<mwhttp::ResponseObject> object;
    std::optional<mwhttp::Error> error;
};

// Hands out one completion and waits for its call.
class Completion {
public:
    mwhttp::TaskCompletion callback(std::function<void()> also = {}) {
        auto promise = promise_;
        return [promise, also](const auto &response, const auto &object, const auto &error) {
            if (also) also();
            promise->set_value(Result{response, object, error});
        };
    }
    Result wait() {
        auto future = promise_->get_future();
        if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            throw std::runtime_error("completion never called");
        }
        return future.get();
    }

private:
    std::shared_ptr<std::promise<Result>> promise_ = std::make_shared<std::promise<Result>>();
};

class LogCapture {
public:
    mwhttp::Logger logger() {
        return [this](const std::string &line) {
            std::lock_guard<std::mutex> guard(mutex_);
            lines_.push_back(line);
        };
    }
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return lines_;
    }
    bool contains(const std::string &line) const {
        for (const auto &l : lines()) {
            if (l == line) return true;
        }
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Takes every challenge over and keeps the completion handler without ever calling it.
class SilentVerifyer : public mwhttp::ApiSPKIHashVerifyer {
public:
    bool credentialsChallenge(const mwhttp::AuthenticationChallenge &,
                              const mwhttp::ChallengeCompletionHandler &handler) override {
        std::lock_guard<std::mutex> guard(mutex);
        kept.push_back(handler);
        asked = true;
        return true;
    }
    std::mutex mutex;
    std::vector<mwhttp::ChallengeCompletionHandler> kept;
    std::atomic<bool> asked{false};
};

inline const nlohmann::json &json(const Result &r) {
    return std::get<nlohmann::json>(*r.object);
}

// One test PKI per test program, whose root a session trusts through the CA file of `config()`.
struct TrustedPKI {
    testsupport::TestPKI pki = testsupport::TestPKI::generate();
    testsupport::TempDir dir;

    TrustedPKI() { pki.root.writePEM(dir.file("ca.pem")); }
    mwhttp::URLSessionConfiguration config() const {
        mwhttp::URLSessionConfiguration c;
        c.caFile = dir.file("ca.pem");
        return c;
    }
    static TrustedPKI &shared() {
        static TrustedPKI trusted;
        return trusted;
    }
};

}  // namespace httptest
