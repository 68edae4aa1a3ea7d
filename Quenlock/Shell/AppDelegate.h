// The app's start-up, reopening and quitting in one object: it holds the app's service container, the link to
// the helper and the one main window, opens the links of the app's scheme, and runs the one termination path
// that the Quit command, Ctrl+Q, the stop signals and the session's end all take.
#pragma once

#include <QAction>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "Hearthcore/Core/Catalogue/ServiceLookup.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Platform/SystemSleepMonitor.h"
#include "Hearthcore/Desktop/Windows/WindowSystem.h"
#include "Quenlock/Link/AgentHandler.h"
#include "Quenlock/Screens/Common/WindowController.h"
#include "Quenlock/Shell/AppInstance.h"
#include "Quenlock/Shell/DeepLink.h"

class QWidget;

namespace quenlock {

class AppDelegate final : public QObject,
                          public hearthcore::HostContainer,
                          public std::enable_shared_from_this<AppDelegate> {
    Q_OBJECT

public:
    struct Dependencies {
        hearthcore::desktop::WindowSystem *windows = nullptr;
        // The link to the helper; none where no helper is beside the app (its status then reads none).
        std::shared_ptr<AgentHandler> agentHandler;
        // Read in place of the handler's status when set.
        std::function<AgentStatus()> agentStatus;
        // Ends the process's event loop with the status (QCoreApplication::exit in the program).
        std::function<void(int)> exit;
        // Makes the main window's controller; the starting window unless told otherwise.
        std::function<std::unique_ptr<WindowController>()> makeMainWindow;
        // Where the main window's screens hear of sleep and the screen saver.
        std::shared_ptr<hearthcore::SystemSleepMonitor> sleepMonitor;
        // Where the windows' frames are kept between runs.
        std::shared_ptr<WindowFrames> windowFrames;
    };

    static std::shared_ptr<AppDelegate> create(Dependencies dependencies);
    ~AppDelegate() override;

    // hearthcore::HostContainer
    std::shared_ptr<hearthcore::ServiceContainer> getContainer() override { return container_; }
    void registerServices() override {}

    // The launch: the main window made and shown, the process marked as the app, the shared styles registered.
    void didFinishLaunching();

    // A launch that a later start of the program forwarded: its activation token is taken for the next raise,
    // then its link is opened, or without one the app reopens.
    void handleForwardedLaunch(const ForwardedLaunch &launch);
    // The user opened the app again: the helper hears of the activity, and when no window is shown every
    // restorable one comes to the front. Always true.
    bool reopen();
    // A link of the app's scheme. A link that cannot be read or is of another scheme does nothing; every other
    // brings the windows to the front (making the main window when there is none) and then does what it asks.
    void openUrl(const std::string &url);

    // The one way out. While a quit is being decided, further requests are ignored; when the helper is not
    // connected the app quits at once, otherwise the content is asked whether its item may be left, and the
    // answer "stay" keeps the app running.
    void requestQuit();
    // The way out after a fatal alert: the app ends at once with a failure status (1), asking nothing.
    void quitAfterFailure();
    bool isQuitting() const { return isQuitting_; }

    // Whether the user may leave the item being edited. Fails with expectedError while no vault content is
    // shown; the vault content's own confirmation once a screen sets one.
    hearthcore::Future<bool> confirmLeavingCurrentItem();
    void setLeaveConfirmation(std::function<hearthcore::Future<bool>()> confirmation) {
        leaveConfirmation_ = std::move(confirmation);
    }

    AgentStatus agentStatus() const;
    QWidget *mainWindow() const;
    WindowController *mainWindowController() const { return mainWindow_.get(); }
    DeepLinkTarget *deepLinkTarget() const;
    // Quit Quenlock (Ctrl+Q), an application-wide shortcut on the main window.
    QAction &quitAction() { return *quitAction_; }
    // Links refused so far (read by tests and the log).
    int refusedLinks() const { return refusedLinks_; }

private:
    explicit AppDelegate(Dependencies dependencies);
    void makeMainWindowController();
    void bringRestorableWindowsToFront();
    bool hasVisibleWindows() const;
    void reportUserActivity();

    Dependencies dependencies_;
    std::shared_ptr<hearthcore::ServiceContainer> container_;
    bool isQuitting_ = false;
    std::unique_ptr<WindowController> mainWindow_;
    std::unique_ptr<QAction> quitAction_;
    std::function<hearthcore::Future<bool>()> leaveConfirmation_;
    int refusedLinks_ = 0;
};

}  // namespace quenlock
