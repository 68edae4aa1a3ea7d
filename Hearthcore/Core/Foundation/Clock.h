// Time sources for delayed work. Code that waits takes a Clock so tests can move time by hand.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore {

using Task = std::function<void()>;

class HEARTHCORE_EXPORT Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;

    virtual ~Clock();
    virtual TimePoint now() const = 0;
    // Calls fn once now() has reached deadline, on a thread of the clock's choosing. fn must only hand work on
    // (post to a queue); it must not block.
    virtual void callAt(TimePoint deadline, Task fn) = 0;

    // The monotonic system clock, with one timer thread for the whole process. It stands still while the machine
    // is suspended.
    static const std::shared_ptr<Clock> &system();
    // The boot clock: monotonic too, but it also counts the time the machine spends suspended, so a deadline that
    // passes during a suspend is due at once on resume. Its timer thread looks at the clock at least once a second
    // while a deadline is pending.
    static const std::shared_ptr<Clock> &boot();
};

// A clock that stands still until advance() is called. Deadlines that become due fire on the advancing thread,
// earliest first; a deadline that is already due when it is registered fires at once.
namespace clockdetail {
// One scheduled task of a clock; the heap keeps the earliest deadline, then the first scheduled, on top.
struct TimerEntry {
    Clock::TimePoint deadline;
    std::uint64_t order;
    Task fn;
};
struct LaterFirst {
    bool operator()(const TimerEntry &a, const TimerEntry &b) const {
        return a.deadline != b.deadline ? a.deadline > b.deadline : a.order > b.order;
    }
};
}  // namespace clockdetail

class HEARTHCORE_EXPORT ManualClock final : public Clock {
public:
    explicit ManualClock(TimePoint start = TimePoint{});
    TimePoint now() const override;
    void callAt(TimePoint deadline, Task fn) override;
    void advance(Duration by);
    std::size_t pendingCount() const;

private:
    using Entry = clockdetail::TimerEntry;
    using Later = clockdetail::LaterFirst;
    mutable std::mutex mutex_;
    TimePoint now_;
    std::uint64_t nextOrder_ = 0;
    std::vector<Entry> entries_;  // a heap ordered by Later
};

}  // namespace hearthcore
