// The kit's windows and how they behave towards the keyboard and closing:
// - QLWindow may always become the key and the main window, also when borderless; it shows one content
//   controller and tells its delegate when it closes or loses the keyboard;
// - QLSheet never becomes the key or the main window;
// - PopupWindow, a QLWindow with a transparent background;
// - QLWindowController owns a window, becomes its delegate, and passes its closing on to a delegate of its own;
// - SystemAppearanceMonitor: a window that keeps the shared dark-mode flag current from the desktop's
//   appearance.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

#include "Hearthcore/Core/Foundation/Disposable.h"

namespace hearthcore::desktop {

class AppearanceProvider;
class QLWindow;
class ViewController;
class WindowSystem;

class QLWindowDelegate {
public:
    virtual ~QLWindowDelegate();
    virtual void windowWillClose(QLWindow &) {}
    virtual void windowDidResignKey(QLWindow &) {}
    // The window was made active while shown.
    virtual void windowDidUpdate(QLWindow &) {}
    // The window was moved or resized (told after the fact).
    virtual void windowDidMove(QLWindow &) {}
    virtual void windowDidResize(QLWindow &) {}
};

// What the main window tells a screen that asks: that it became active, and that its frame changed.
class QLMainWindowDelegate {
public:
    virtual ~QLMainWindowDelegate();
    virtual void windowDidBecomeActive() = 0;
    virtual void windowFrameDidChange() = 0;
};

// A window delegate that passes the main window's activity and frame changes on to one screen, held weakly.
class QLMainWindowDelegatable {
public:
    virtual ~QLMainWindowDelegatable();
    virtual std::shared_ptr<QLMainWindowDelegate> qlDelegate() const = 0;
    virtual void setQlDelegate(std::weak_ptr<QLMainWindowDelegate> delegate) = 0;
};

// The delegate of the window `view` is in, when it passes those on; none otherwise.
QLMainWindowDelegatable *mainWindowDelegatable(QWidget &view);

class QLWindow : public QWidget {
    Q_OBJECT

public:
    // `flags` adds to Qt::Window (Qt::FramelessWindowHint makes it borderless).
    explicit QLWindow(Qt::WindowFlags flags = {});
    ~QLWindow() override;

    virtual bool canBecomeKeyWindow() const { return true; }
    virtual bool canBecomeMainWindow() const { return true; }
    // Shows the window in front; it takes the keyboard through the window system when it may become key.
    void makeKeyAndOrderFront(WindowSystem &windows);

    // Held weakly: the delegate clears itself when it goes.
    void setDelegate(QLWindowDelegate *delegate) { delegate_ = delegate; }
    QLWindowDelegate *delegate() const { return delegate_; }

    // The controller whose view fills the window; replacing it takes the earlier view out of the window.
    void setContentViewController(std::shared_ptr<ViewController> controller);
    const std::shared_ptr<ViewController> &contentViewController() const { return content_; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    bool event(QEvent *event) override;

private:
    QLWindowDelegate *delegate_ = nullptr;
    std::shared_ptr<ViewController> content_;
    bool wasActive_ = false;
};

class QLSheet final : public QLWindow {
    Q_OBJECT

public:
    explicit QLSheet(Qt::WindowFlags flags = {});
    bool canBecomeKeyWindow() const override { return false; }
    bool canBecomeMainWindow() const override { return false; }
};

// A window whose background is transparent whatever its style: only its content draws.
class PopupWindow final : public QLWindow {
    Q_OBJECT

public:
    explicit PopupWindow(Qt::WindowFlags flags = {});
};

class QLWindowController;

class QLWindowControllerDelegate {
public:
    virtual ~QLWindowControllerDelegate();
    virtual void windowControllerWillClose(QLWindowController &controller) = 0;
};

class QLWindowController : public QObject, public QLWindowDelegate {
    Q_OBJECT

public:
    // Owns the window and becomes its delegate.
    explicit QLWindowController(std::unique_ptr<QLWindow> window);
    // Without a window, as when made from a screen description: setWindow() later does not make the
    // controller the window's delegate; whoever builds it connects that.
    QLWindowController();
    ~QLWindowController() override;

    QLWindow *window() const { return window_; }
    void setWindow(std::unique_ptr<QLWindow> window);

    // Held weakly.
    void setDelegate(QLWindowControllerDelegate *delegate) { delegate_ = delegate; }
    QLWindowControllerDelegate *delegate() const { return delegate_; }

    // QLWindowDelegate: tells the delegate, once per close, with this controller.
    void windowWillClose(QLWindow &window) override;

private:
    QPointer<QLWindow> window_;
    QLWindowControllerDelegate *delegate_ = nullptr;
};

// Keeps the shared dark-mode flag (Desktop/Constants.h) current: register() reads the appearance at once
// and follows its changes; each reading sets the flag, which announces the change.
class SystemAppearanceMonitor {
public:
    void registerAppearance(AppearanceProvider &appearance);
    void handleAppearanceChanged(bool dark);

private:
    std::shared_ptr<int> token_ = std::make_shared<int>(0);
    std::shared_ptr<Disposable> subscription_;
};

}  // namespace hearthcore::desktop
