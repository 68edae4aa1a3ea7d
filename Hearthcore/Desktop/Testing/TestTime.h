// Time for widget tests and the gallery: a manual Qt animation driver and a manual clock that move together.
//
// While a TestTime exists, every animation (through the kit's ticker) and every delay and timer of the screens
// (on uiClock(), which it replaces) sees only the time it is advanced by. advance() moves both in steps of
// 1/60 s and, before and after each step, runs the main queue's pending work and Qt's pending events, so
// deferred work, timers and animation ends interleave as they would at 60 frames a second.
#pragma once

#include <QAnimationDriver>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "Hearthcore/Core/Foundation/Clock.h"

namespace hearthcore::desktop {

class ManualAnimationDriver final : public QAnimationDriver {
public:
    qint64 elapsed() const override { return elapsed_; }
    void advanceTo(qint64 milliseconds);

private:
    qint64 elapsed_ = 0;
};

class TestTime {
public:
    static constexpr int kStepsPerSecond = 60;

    TestTime();
    ~TestTime();
    TestTime(const TestTime &) = delete;
    TestTime &operator=(const TestTime &) = delete;

    // Moves time on by `seconds`, rounded to whole steps of 1/60 s.
    void advance(double seconds);
    // Steps until `condition` holds, at most `limitSeconds`; true when it held.
    bool advanceUntil(const std::function<bool()> &condition, double limitSeconds);
    // Runs the pending main-queue work and Qt events without moving time.
    void settle();

    // Seconds advanced so far.
    double elapsed() const { return static_cast<double>(steps_) / kStepsPerSecond; }
    const std::shared_ptr<ManualClock> &clock() const { return clock_; }

private:
    void step();

    std::unique_ptr<ManualAnimationDriver> driver_;
    std::shared_ptr<ManualClock> clock_;
    std::shared_ptr<Clock> previousClock_;
    std::int64_t steps_ = 0;
};

}  // namespace hearthcore::desktop
