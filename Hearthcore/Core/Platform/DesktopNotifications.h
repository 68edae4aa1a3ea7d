// The desktop's notification centre, and its freedesktop form: org.freedesktop.Notifications on the session
// bus, with the screen saver's ActiveChanged (org.freedesktop.ScreenSaver, org.gnome.ScreenSaver) standing for
// the screen being locked and unlocked.
//
// Each notification handed to the centre gets an identifier of the centre's own at once; the delegate hears when
// it was delivered and when the user clicked it, and when the screen was locked or unlocked. The freedesktop
// form calls its delegate on a thread of its own, which runs a GLib main context (GIO's D-Bus, on a connection of
// the centre's own); only signals that come from the current owners of the names above, about notifications this
// centre showed, reach the delegate.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Platform/GLibLoopThread.h"

namespace hearthcore {

struct DesktopNotification {
    std::string title;
    std::string body;
    std::string imagePath;  // a local image file, or empty
};

class HEARTHCORE_EXPORT DesktopNotificationCenter {
public:
    using Id = std::uint64_t;

    class HEARTHCORE_EXPORT Delegate {
    public:
        virtual ~Delegate();
        virtual void didDeliver(Id notification) = 0;
        virtual void didActivate(Id notification) = 0;
        virtual void screenLockChanged(bool locked) = 0;
    };

    virtual ~DesktopNotificationCenter();
    // The delegate is held weakly.
    virtual void setDelegate(std::weak_ptr<Delegate> delegate) = 0;
    // Hands the notification over for showing; returns its identifier at once.
    virtual Id deliver(const DesktopNotification &notification) = 0;
    // Takes the notification off the screen (or keeps it from appearing); unknown identifiers are ignored.
    virtual void removeDelivered(Id notification) = 0;
    // Takes every notification of this centre off the screen.
    virtual void removeAllDelivered() = 0;
};

class HEARTHCORE_EXPORT FreedesktopNotificationCenter final : public DesktopNotificationCenter {
public:
    // The session bus of this process; without one, nothing is shown (logged once) and nothing is reported.
    // `appName` is the sender name that the notification server shows.
    static std::shared_ptr<FreedesktopNotificationCenter> create(std::string appName = "Quenlock");
    ~FreedesktopNotificationCenter() override;

    void setDelegate(std::weak_ptr<Delegate> delegate) override;
    Id deliver(const DesktopNotification &notification) override;
    void removeDelivered(Id notification) override;
    void removeAllDelivered() override;

    // True when a session bus was reached.
    bool isConnected() const;
    // The centre's unique name on the session bus (empty without one): where a peer sends it signals directly.
    std::string busName() const;

    struct State;

private:
    FreedesktopNotificationCenter();
    std::shared_ptr<State> state_;
    std::unique_ptr<GLibLoopThread> loop_;
};

}  // namespace hearthcore
