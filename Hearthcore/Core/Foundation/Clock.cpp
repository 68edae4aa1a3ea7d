#include "Hearthcore/Core/Foundation/Clock.h"

#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <thread>

namespace hearthcore {
namespace {

// The system clock's timer thread: one heap of deadlines, woken when an earlier deadline arrives. The thread
// waits on the steady clock; a clock that also runs while the steady clock stands still (the boot clock during a
// suspend) waits in slices of at most `slice`, so that its deadlines are seen soon after a resume.
class SystemClock final : public Clock {
public:
    using Now = TimePoint (*)();
    SystemClock(Now readNow, Duration slice) : readNow_(readNow), slice_(slice) {}

    TimePoint now() const override { return readNow_(); }

    void callAt(TimePoint deadline, Task fn) override {
        std::unique_lock lock(mutex_);
        if (!started_) {
            started_ = true;
            std::thread([this] { run(); }).detach();
        }
        const bool earliest = entries_.empty() || deadline < entries_.front().deadline;
        entries_.push_back({deadline, nextOrder_++, std::move(fn)});
        std::push_heap(entries_.begin(), entries_.end(), Later{});
        lock.unlock();
        if (earliest) wake_.notify_one();
    }

private:
    using Entry = clockdetail::TimerEntry;
    using Later = clockdetail::LaterFirst;

    [[noreturn]] void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (entries_.empty()) {
                wake_.wait(lock);
                continue;
            }
            const TimePoint due = entries_.front().deadline;
            const TimePoint current = now();
            if (current < due) {
                if (slice_ == Duration::max()) {
                    wake_.wait_until(lock, due);
                } else {
                    wake_.wait_for(lock, std::min<Duration>(due - current, slice_));
                }
                continue;
            }
            std::pop_heap(entries_.begin(), entries_.end(), Later{});
            Task fn = std::move(entries_.back().fn);
            entries_.pop_back();
            lock.unlock();
            fn();
            lock.lock();
        }
    }

    const Now readNow_;
    const Duration slice_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Entry> entries_;
    std::uint64_t nextOrder_ = 0;
    bool started_ = false;
};

}  // namespace

Clock::~Clock() = default;

const std::shared_ptr<Clock> &Clock::system() {
    // Never destroyed: its thread may still wait when the process exits.
    static auto *clock = new std::shared_ptr<Clock>(
        std::make_shared<SystemClock>([] { return std::chrono::steady_clock::now(); }, Duration::max()));
    return *clock;
}

const std::shared_ptr<Clock> &Clock::boot() {
    static auto *clock = new std::shared_ptr<Clock>(std::make_shared<SystemClock>(
        [] {
            timespec ts{};
            ::clock_gettime(CLOCK_BOOTTIME, &ts);
            return TimePoint(std::chrono::duration_cast<Duration>(std::chrono::seconds(ts.tv_sec) +
                                                                  std::chrono::nanoseconds(ts.tv_nsec)));
        },
        std::chrono::seconds(1)));
    return *clock;
}

ManualClock::ManualClock(TimePoint start) : now_(start) {}

Clock::TimePoint ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualClock::callAt(TimePoint deadline, Task fn) {
    std::unique_lock lock(mutex_);
    if (deadline <= now_) {
        lock.unlock();
        fn();
        return;
    }
    entries_.push_back({deadline, nextOrder_++, std::move(fn)});
    std::push_heap(entries_.begin(), entries_.end(), Later{});
}

void ManualClock::advance(Duration by) {
    std::unique_lock lock(mutex_);
    now_ += std::max(by, Duration::zero());
    while (!entries_.empty() && entries_.front().deadline <= now_) {
        std::pop_heap(entries_.begin(), entries_.end(), Later{});
        Task fn = std::move(entries_.back().fn);
        entries_.pop_back();
        lock.unlock();
        fn();
        lock.lock();
    }
}

std::size_t ManualClock::pendingCount() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace hearthcore
