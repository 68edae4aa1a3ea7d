// What the screens ask of the window system: which window has the keyboard, window levels, whether the
// application is active. Tests use the recording fake (Desktop/Testing/RecordingFakes.h).
#pragma once

#include <QPointer>
#include <QWidget>
#include <map>

#include "Hearthcore/Core/Foundation/Event.h"

namespace hearthcore::desktop {

enum class WindowLevel {
    normal,
    floating,  // above the application's normal windows
    popUp,     // popovers and menus: above floating windows
};

class WindowSystem {
public:
    virtual ~WindowSystem();
    // The window that receives key events, or none.
    virtual QWidget *keyWindow() const = 0;
    // Shows the window in front and gives it the keyboard.
    virtual void makeKeyAndOrderFront(QWidget *window) = 0;
    virtual void setLevel(QWidget *window, WindowLevel level) = 0;
    virtual WindowLevel level(const QWidget *window) const = 0;
    virtual bool isApplicationActive() const = 0;
    // Raised with the new state when the application becomes active or inactive.
    Event<bool> applicationActiveChanged;
};

// The Qt form: the active window, window flags for the levels, the application state.
class QtWindowSystem final : public WindowSystem {
public:
    QtWindowSystem();
    ~QtWindowSystem() override;
    QWidget *keyWindow() const override;
    void makeKeyAndOrderFront(QWidget *window) override;
    void setLevel(QWidget *window, WindowLevel level) override;
    WindowLevel level(const QWidget *window) const override;
    bool isApplicationActive() const override;

private:
    QMetaObject::Connection stateConnection_;
};

}  // namespace hearthcore::desktop
