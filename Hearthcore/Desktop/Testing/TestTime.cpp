#include "Hearthcore/Desktop/Testing/TestTime.h"

#include <QCoreApplication>
#include <cmath>

#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/Animation/Ticker.h"
#include "Hearthcore/Desktop/System/Runtime.h"

namespace hearthcore::desktop {

void ManualAnimationDriver::advanceTo(qint64 milliseconds) {
    elapsed_ = milliseconds;
    advance();
}

TestTime::TestTime()
    : driver_(std::make_unique<ManualAnimationDriver>()),
      clock_(std::make_shared<ManualClock>()),
      previousClock_(uiClock()) {
    driver_->install();
    ManualAnimationDriver *driver = driver_.get();
    Ticker::shared().setTimeSource([driver] { return static_cast<std::int64_t>(driver->elapsed()); });
    setUiClock(clock_);
    settle();
}

TestTime::~TestTime() {
    settle();
    driver_->uninstall();
    Ticker::shared().setTimeSource({});
    setUiClock(previousClock_);
}

void TestTime::settle() {
    // Work may post events and events may queue work: go round until both are quiet (bounded, for work that
    // re-posts itself for ever).
    for (int round = 0; round < 100; ++round) {
        const std::size_t ran = Queue::main()->runPending();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (ran == 0 && Queue::main()->pendingCount() == 0) break;
    }
}

void TestTime::step() {
    settle();
    const auto before = std::chrono::nanoseconds(steps_ * 1'000'000'000 / kStepsPerSecond);
    ++steps_;
    const auto after = std::chrono::nanoseconds(steps_ * 1'000'000'000 / kStepsPerSecond);
    clock_->advance(std::chrono::duration_cast<Clock::Duration>(after - before));
    driver_->advanceTo(static_cast<qint64>(std::llround(static_cast<double>(steps_) * 1000.0 / kStepsPerSecond)));
    settle();
}

void TestTime::advance(double seconds) {
    const auto steps = std::llround(seconds * kStepsPerSecond);
    for (long long i = 0; i < steps; ++i) step();
}

bool TestTime::advanceUntil(const std::function<bool()> &condition, double limitSeconds) {
    const auto limit = std::llround(limitSeconds * kStepsPerSecond);
    for (long long i = 0; i < limit; ++i) {
        if (condition()) return true;
        step();
    }
    return condition();
}

}  // namespace hearthcore::desktop
