// Which connections have lately proven the master password: a successful password check, vault opening, login
// or account creation on a connection lets that connection, and no other, read the new-device key or export the
// vault for the next two minutes. A connection that ends loses its proof at once. Any thread.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>

namespace quenlockhelper {

class FreshProofs {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kLifetime{120};

    explicit FreshProofs(std::function<Clock::time_point()> now = [] { return Clock::now(); }) : now_(std::move(now)) {}

    // `connection` identifies a live connection; nullptr (a call from no connection) proves nothing.
    void proven(const void *connection) {
        if (connection == nullptr) return;
        std::lock_guard lock(mutex_);
        provenAt_[connection] = now_();
    }
    bool isFresh(const void *connection) const {
        if (connection == nullptr) return false;
        std::lock_guard lock(mutex_);
        auto it = provenAt_.find(connection);
        return it != provenAt_.end() && now_() - it->second < kLifetime;
    }
    void forget(const void *connection) {
        std::lock_guard lock(mutex_);
        provenAt_.erase(connection);
    }

private:
    std::function<Clock::time_point()> now_;
    mutable std::mutex mutex_;
    std::map<const void *, Clock::time_point> provenAt_;
};

}  // namespace quenlockhelper
