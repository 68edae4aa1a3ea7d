// The base of the app's window controllers. A window shows a stack of screens: a screen is pushed over the one
// on top with the slide, popped back, or the whole stack is replaced by one screen without animation. The
// window is sized and placed for each screen by its mode (the main window, onboarding, a sub-window), made
// resizable or not as the screen asks, and the window's and the system's events (minimising, closing, sleep
// and the screen saver) go to the screen on top.
#pragma once

#include <QPointer>
#include <QRect>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/Disposable.h"
#include "Hearthcore/Core/Platform/Preferences.h"
#include "Hearthcore/Core/Platform/SystemSleepMonitor.h"
#include "Hearthcore/Desktop/Windows/Windows.h"
#include "Quenlock/Screens/Common/AppViewController.h"

namespace quenlock {

enum class WindowMode { defaultMode = 0, onboarding = 1, subwindow = 2 };

// Where windows were last, by their frame's save name.
class WindowFrames {
public:
    virtual ~WindowFrames();
    virtual std::optional<QRect> frame(const std::string &name) const = 0;
    virtual void save(const std::string &name, const QRect &frame) = 0;
};
// Kept for the process's life.
class MemoryWindowFrames final : public WindowFrames {
public:
    std::optional<QRect> frame(const std::string &name) const override;
    void save(const std::string &name, const QRect &frame) override { frames_[name] = frame; }

private:
    std::map<std::string, QRect> frames_;
};

// Kept in a preference suite (the app's own) as "NSWindow Frame <name>": {"x", "y", "width", "height"}. A
// stored value of another form, or out of any screen's range, reads as none.
class PreferenceWindowFrames final : public WindowFrames {
public:
    explicit PreferenceWindowFrames(hearthcore::PreferencesSuite suite) : suite_(std::move(suite)) {}
    std::optional<QRect> frame(const std::string &name) const override;
    void save(const std::string &name, const QRect &frame) override;

private:
    hearthcore::PreferencesSuite suite_;
};

// Whether a saved frame may be restored on these screens' available areas: its top strip (where the title
// bar is) must lie on one of them far enough to be grabbed, so a frame saved on a screen that has gone never
// puts the window out of reach.
bool isFrameReachable(const QRect &frame, const std::vector<QRect> &screens);

// What window controllers place windows by.
struct WindowEnvironment {
    std::shared_ptr<WindowFrames> frames = std::make_shared<MemoryWindowFrames>();
    // The screens' available areas, the main screen first (Qt's screens by default).
    std::function<std::vector<QRect>()> screens;
};

class WindowController : public hearthcore::desktop::QLWindowController {
    Q_OBJECT

public:
    static constexpr const char *kMainWindowAutoSaveName = "QLWindowAutoSaveName";
    static constexpr const char *kOnboardingWindowAutoSaveName = "QLOnboardingWindowAutoSaveName";
    static constexpr const char *kSubWindowAutoSaveName = "QLSubWindowAutoSaveName";

    using Environment = WindowEnvironment;

    explicit WindowController(std::unique_ptr<hearthcore::desktop::QLWindow> window, Environment environment = {});
    ~WindowController() override;

    WindowMode windowMode() const { return windowMode_; }
    void setWindowMode(WindowMode mode) { windowMode_ = mode; }
    const std::string &frameAutosaveName() const { return frameAutosaveName_; }
    void setFrameAutosaveName(std::string name) { frameAutosaveName_ = std::move(name); }

    using Screen = std::shared_ptr<hearthcore::desktop::ViewController>;
    const std::vector<Screen> &stackedViewControllers() const { return stack_; }
    Screen contentViewController() const;
    // The last screen of the stack, or the window's content while the stack is empty.
    Screen topScreen() const;
    bool isResizable() const { return resizable_; }

    // The window's content as the stack's root, when it is one of the app's screens.
    virtual void setRootViewController();
    virtual void fitWindow(hearthcore::desktop::ViewController &screen);
    virtual void pushViewController(const Screen &screen, bool animated);
    // Does nothing with fewer than two screens stacked.
    virtual void popViewController();
    // Screens on top hear of sleep, the screen saver and the wake from `monitor`; a second registration
    // replaces the first.
    virtual void registerForSleepEvents(hearthcore::SystemSleepMonitor &monitor);
    bool registeredForSleepEvents() const { return sleepRegistration_ != nullptr; }

    virtual void forwardSleep();
    virtual void forwardWake();
    virtual void forwardMiniaturize();
    virtual void forwardDeminiaturize();
    virtual void forwardWindowWillClose();

    // QLWindowDelegate
    void windowWillClose(hearthcore::desktop::QLWindow &window) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void applyResizability(hearthcore::desktop::ViewController &screen);
    void setResizable(bool resizable);
    // Sets the window's frame even while it is not resizable.
    void setWindowFrame(const QRect &frame);

private:
    bool placed_ = false;  // the window has had its first place
    ViewController *topAppScreen() const;
    void detachPushedViews();
    void saveFrame();

    Environment environment_;
    WindowMode windowMode_ = WindowMode::defaultMode;
    std::string frameAutosaveName_;
    std::vector<Screen> stack_;
    bool resizable_ = true;
    bool minimized_ = false;
    std::shared_ptr<hearthcore::Disposable> sleepRegistration_;
    std::shared_ptr<hearthcore::Disposable> wakeRegistration_;
    bool frameSaveScheduled_ = false;
};

}  // namespace quenlock
