// The system's sleep signals on Linux: logind's PrepareForSleep on the system bus, and the screen saver's
// ActiveChanged (org.freedesktop.ScreenSaver, org.gnome.ScreenSaver) on the session bus; their false forms
// are the wake. A thread of its own runs a GLib main context that receives them over GIO's D-Bus, each only from
// the current owner of its name; handlers are called on that thread.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Platform/GLibLoopThread.h"
#include "Hearthcore/Core/Platform/SystemSleepMonitor.h"

namespace hearthcore {

class HEARTHCORE_EXPORT DBusSleepMonitor final : public SystemSleepMonitor {
public:
    // Connects to the buses that answer (each within a few seconds); a bus that cannot be reached is logged and
    // left out.
    static std::shared_ptr<DBusSleepMonitor> create();
    ~DBusSleepMonitor() override;

    std::shared_ptr<Disposable> onSleep(Handler handler) override;
    std::shared_ptr<Disposable> onWake(Handler handler) override;

    struct State;

private:
    DBusSleepMonitor();
    std::shared_ptr<Disposable> add(bool wake, Handler handler);
    std::shared_ptr<State> state_;
    std::unique_ptr<GLibLoopThread> loop_;
};

}  // namespace hearthcore
