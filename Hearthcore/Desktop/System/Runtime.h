// What the kit's screens run on: the clock their delays and timers are timed by, and the hook that lets Qt's
// event loop run the main queue.
#pragma once

#include <functional>
#include <memory>

#include "Hearthcore/Core/Foundation/Clock.h"
#include "Hearthcore/Core/Foundation/Lifetime.h"

namespace hearthcore::desktop {

// The clock of the screens' delays (asyncLater, Timer): the system clock, or a test's manual clock.
const std::shared_ptr<Clock> &uiClock();
void setUiClock(std::shared_ptr<Clock> clock);

// Runs `task` on the main queue `seconds` from now by uiClock(), unless `alive` has gone by then — the kit's one
// way of running work later for an object that may be gone by then.
void laterWhileAlive(std::weak_ptr<bool> alive, double seconds, std::function<void()> task);
inline void laterWhileAlive(const Lifetime &lifetime, double seconds, std::function<void()> task) {
    laterWhileAlive(lifetime.token(), seconds, std::move(task));
}

// Makes the running Qt event loop run the main queue's tasks whenever some arrive (the program's main thread
// must own the QCoreApplication). Programs call it once after creating their application object.
void installMainQueuePoster();

}  // namespace hearthcore::desktop
