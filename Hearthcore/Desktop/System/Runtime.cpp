#include "Hearthcore/Desktop/System/Runtime.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "Hearthcore/Core/Foundation/Queue.h"

namespace hearthcore::desktop {

namespace {
std::shared_ptr<Clock> &clockSlot() {
    static std::shared_ptr<Clock> clock = Clock::system();
    return clock;
}
}  // namespace

const std::shared_ptr<Clock> &uiClock() {
    return clockSlot();
}

void setUiClock(std::shared_ptr<Clock> clock) {
    clockSlot() = clock ? std::move(clock) : Clock::system();
}

void laterWhileAlive(std::weak_ptr<bool> alive, double seconds, std::function<void()> task) {
    Queue::main()->asyncLater(
        seconds,
        [alive = std::move(alive), task = std::move(task)] {
            if (!alive.expired()) task();
        },
        uiClock());
}

void installMainQueuePoster() {
    Queue::main()->setPoster([] {
        // Any thread: a queued call into the application's thread, which then runs what is pending.
        if (auto *app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                app, [] { Queue::main()->runPending(); }, Qt::QueuedConnection);
        }
    });
}

}  // namespace hearthcore::desktop
