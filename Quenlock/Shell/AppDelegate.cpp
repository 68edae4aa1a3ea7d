#include "Quenlock/Shell/AppDelegate.h"

#include <QApplication>
#include <QKeySequence>
#include <QWidget>
#include <cstdlib>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/ProcessFlags.h"
#include "Hearthcore/Core/Storage/UserSettingsService.h"
#include "Hearthcore/Desktop/Style/StyleSets.h"
#include "Hearthcore/Desktop/System/AppEvents.h"
#include "Quenlock/Shell/StartingWindow.h"

namespace quenlock {

AppDelegate::AppDelegate(Dependencies dependencies)
    : dependencies_(std::move(dependencies)), container_(std::make_shared<hearthcore::ServiceContainer>()) {
    quitAction_ = std::make_unique<QAction>(QStringLiteral("Quit Quenlock"));
    quitAction_->setObjectName(QStringLiteral("quitAction"));
    quitAction_->setShortcut(QKeySequence::Quit);
    quitAction_->setShortcutContext(Qt::ApplicationShortcut);
    connect(quitAction_.get(), &QAction::triggered, this, &AppDelegate::requestQuit);
    if (!dependencies_.makeMainWindow) {
        dependencies_.makeMainWindow = [sleep = dependencies_.sleepMonitor, frames = dependencies_.windowFrames] {
            WindowEnvironment environment;
            if (frames) environment.frames = frames;
            return std::make_unique<StartingWindowController>(sleep.get(), std::move(environment));
        };
    }
}

std::shared_ptr<AppDelegate> AppDelegate::create(Dependencies dependencies) {
    return std::shared_ptr<AppDelegate>(new AppDelegate(std::move(dependencies)));
}

AppDelegate::~AppDelegate() = default;

AgentStatus AppDelegate::agentStatus() const {
    if (dependencies_.agentStatus) return dependencies_.agentStatus();
    return dependencies_.agentHandler ? dependencies_.agentHandler->currentAgentStatus() : AgentStatus::none;
}

DeepLinkTarget *AppDelegate::deepLinkTarget() const {
    return dynamic_cast<DeepLinkTarget *>(mainWindow_.get());
}

QWidget *AppDelegate::mainWindow() const {
    return mainWindow_ ? mainWindow_->window() : nullptr;
}

void AppDelegate::makeMainWindowController() {
    mainWindow_ = dependencies_.makeMainWindow();
    QWidget *window = mainWindow();
    if (!window) return;
    window->addAction(quitAction_.get());
    if (dependencies_.windows) dependencies_.windows->makeKeyAndOrderFront(window);
}

void AppDelegate::didFinishLaunching() {
    hearthcore::setApplicationHost(shared_from_this());
    makeMainWindowController();
    hearthcore::MAINAPP = true;
    hearthcore::desktop::StyleConfigurator().configure();
    QL_LOG_INFO("main window shown");
}

void AppDelegate::reportUserActivity() {
    if (const auto settings = container_->resolve<hearthcore::UserSettingsService>()) settings->userDidInteract();
}

bool AppDelegate::hasVisibleWindows() const {
    for (const QWidget *widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        if (widget->isVisible() && (type == Qt::Window || type == Qt::Dialog)) return true;
    }
    return false;
}

void AppDelegate::bringRestorableWindowsToFront() {
    if (!dependencies_.windows) return;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->property("restorable").toBool()) dependencies_.windows->makeKeyAndOrderFront(widget);
    }
}

bool AppDelegate::reopen() {
    reportUserActivity();
    if (hasVisibleWindows()) return true;
    hearthcore::desktop::applicationWillReopen().raise(hearthcore::Unit{});
    bringRestorableWindowsToFront();
    return true;
}

void AppDelegate::handleForwardedLaunch(const ForwardedLaunch &launch) {
    // The compositor raises a window of ours only with the token the desktop gave the launch that asked.
    if (!launch.activationToken.empty()) {
        ::setenv("XDG_ACTIVATION_TOKEN", launch.activationToken.c_str(), 1);
        ::setenv("DESKTOP_STARTUP_ID", launch.activationToken.c_str(), 1);
    }
    if (launch.url.empty()) {
        QL_LOG_INFO("opened again");
        reopen();
        // A window already shown is raised too: the user asked for the app.
        if (mainWindow() && mainWindow()->isVisible() && dependencies_.windows) {
            dependencies_.windows->makeKeyAndOrderFront(mainWindow());
        }
    } else {
        openUrl(launch.url);
    }
}

void AppDelegate::openUrl(const std::string &url) {
    const auto read = readDeepLink(url);
    if (const auto *refusal = std::get_if<LinkRefusal>(&read)) {
        ++refusedLinks_;
        QL_LOG_WARNING("link refused: {}", *refusal == LinkRefusal::otherScheme ? "another scheme" : "unreadable");
        return;
    }
    const DeepLink &link = std::get<DeepLink>(read);
    bringRestorableWindowsToFront();
    if (!mainWindow_) makeMainWindowController();
    if (const auto *ignored = std::get_if<IgnoredLink>(&link)) {
        QL_LOG_INFO("link ignored: {}", ignored->reason);
        return;
    }
    if (DeepLinkTarget *target = deepLinkTarget()) {
        dispatchDeepLink(link, *target);
        QL_LOG_INFO("link opened");
    }
}

void AppDelegate::quitAfterFailure() {
    QL_LOG_INFO("quitting after a failure");
    isQuitting_ = true;
    dependencies_.exit(1);
}

hearthcore::Future<bool> AppDelegate::confirmLeavingCurrentItem() {
    if (!leaveConfirmation_) return hearthcore::Future<bool>::failed(hearthcore::SharedError::expectedError());
    return leaveConfirmation_();
}

void AppDelegate::requestQuit() {
    if (isQuitting_) return;
    isQuitting_ = true;
    QL_LOG_INFO("quitting");
    if (agentStatus() != AgentStatus::connected) {
        dependencies_.exit(0);
        return;
    }
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    confirmLeavingCurrentItem().onComplete([weak](const hearthcore::Result<bool> &answer) {
        const auto self = weak.lock();
        if (!self) return;
        if (answer.isSuccess() && !answer.value()) {
            QL_LOG_INFO("quit cancelled: the user stays on the item");
            self->isQuitting_ = false;
            return;
        }
        self->dependencies_.exit(0);
    });
}

}  // namespace quenlock
