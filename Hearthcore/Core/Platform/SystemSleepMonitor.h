// Tells when the computer is about to sleep, its screens go to sleep or the screen saver starts, and when it
// has woken and the screen saver has stopped.
#pragma once

#include <functional>
#include <memory>

#include "Hearthcore/Core/Foundation/Disposable.h"
#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore {

class HEARTHCORE_EXPORT SystemSleepMonitor {
public:
    using Handler = std::function<void()>;
    virtual ~SystemSleepMonitor();
    // Calls `handler` (on a thread of the monitor's choosing) each time one of the three happens, until the
    // returned registration is disposed.
    virtual std::shared_ptr<Disposable> onSleep(Handler handler) = 0;
    // Likewise each time the computer has woken or the screen saver has stopped; a monitor that cannot tell
    // never calls it.
    virtual std::shared_ptr<Disposable> onWake(Handler handler);
};

}  // namespace hearthcore
