// The app program. A launch first claims the one instance of the session: when Quenlock already runs, the
// launch hands it its link (or asks it to reopen) and ends; otherwise it becomes the app.
#include <sys/stat.h>

#include <QApplication>
#include <QLocale>
#include <QSessionManager>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Platform/DBusSleepMonitor.h"
#include "Hearthcore/Core/Platform/ProcessLogger.h"
#include "Hearthcore/Core/Platform/XdgPaths.h"
#include "Hearthcore/Desktop/System/Runtime.h"
#include "Hearthcore/Desktop/System/StopSignals.h"
#include "Hearthcore/Desktop/System/Texts.h"
#include "Hearthcore/Desktop/System/UrlOpener.h"
#include "Hearthcore/Desktop/Windows/WindowSystem.h"
#include "Quenlock/Link/AgentHandler.h"
#include "Quenlock/Link/AppServiceRegistration.h"
#include "Quenlock/Link/HelperJobs.h"
#include "Quenlock/Screens/BackupKit/BackupKitFile.h"
#include "Quenlock/Shell/AppAppearance.h"
#include "Quenlock/Shell/AppDelegate.h"
#include "Quenlock/Shell/AppInstance.h"
#include "Quenlock/Shell/AppScreens.h"
#include "Quenlock/Shell/DesktopEntry.h"
#include "Quenlock/Shell/MainWindowController.h"
#include "Quenlock/Shell/StartingWindow.h"

namespace {

using namespace quenlock;

// The link the desktop passed (Exec=Quenlock %u): the first argument that is not an option.
std::string linkArgument(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (!argument.empty() && argument.front() != '-' && argument.find(':') != std::string_view::npos) {
            return std::string(argument);
        }
    }
    return {};
}

}  // namespace

int main(int argc, char **argv) {
    // Before any thread exists, so that every thread inherits the blocked stop signals.
    hearthcore::desktop::blockStopSignals();
    ::umask(077);

    const auto runtime = hearthcore::xdg::runtimeDirectory();
    if (!runtime) {
        std::fprintf(stderr, "Quenlock: XDG_RUNTIME_DIR is not set\n");
        return 1;
    }
    const ForwardedLaunch launch{linkArgument(argc, argv), launchActivationToken()};
    const InstancePaths paths = InstancePaths::below(*runtime);
    InstanceClaim claim = claimInstance(paths, launch);
    if (claim.role == InstanceClaim::Role::forwarded) return 0;
    if (claim.role == InstanceClaim::Role::failed) {
        std::fprintf(stderr, "Quenlock: %s\n", claim.error.c_str());
        return 1;
    }

    hearthcore::setupProcessLogger(hearthcore::mainAppLogFileName);
    // Backup kits an earlier run could not remove (it crashed or was killed) go before anything else happens.
    sweepBackupKits(paths.folder);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quenlock"));
    QGuiApplication::setDesktopFileName(QStringLiteral("quenlock"));
    // Closing the window leaves the app running; opening it again brings the window back.
    QApplication::setQuitOnLastWindowClosed(false);
    // The texts in the user's language where a catalogue ships for it; the English ones otherwise.
    QTranslator texts;
    if (hearthcore::desktop::installTexts(texts, QLocale::system()))
        QL_LOG_INFO("texts in {}", texts.language().toStdString());
    hearthcore::desktop::installMainQueuePoster();
    QMetaObject::invokeMethod(
        &application, [] { hearthcore::Queue::main()->runPending(); }, Qt::QueuedConnection);

    // The desktop's appearance, followed for the app's life.
    const AppAppearance appearance;

    hearthcore::desktop::QtWindowSystem windows;
    hearthcore::desktop::QtUrlOpener urls;
    std::shared_ptr<AgentHandler> agentHandler;
    std::string missing;
    if (auto config = AgentHandler::Config::forThisApp(&missing)) {
        agentHandler = AgentHandler::create(std::move(*config));
    } else {
        // The window says so too, and stays until the user quits.
        std::fprintf(stderr, "Quenlock: %s\n", missing.c_str());
        QL_LOG_ERROR("{}", missing);
    }
    const auto sleepMonitor = hearthcore::DBusSleepMonitor::create();
    const auto windowFrames = std::make_shared<PreferenceWindowFrames>(hearthcore::PreferencesSuite::standard());
    std::weak_ptr<AppDelegate> app;
    std::function<std::unique_ptr<WindowController>()> makeMainWindow;
    if (agentHandler) {
        // The main window starts the helper and shows the screen of the vault's status.
        makeMainWindow = [&app, &windows, &urls, agentHandler, windowFrames,
                          sleep = sleepMonitor.get()]() -> std::unique_ptr<WindowController> {
            const auto delegate = app.lock();
            MainWindowController::Dependencies dependencies;
            dependencies.agent = std::make_shared<AgentHandlerLink>(agentHandler);
            dependencies.container = delegate ? delegate->getContainer() : nullptr;
            dependencies.windows = &windows;
            dependencies.urls = &urls;
            dependencies.sleep = sleep;
            dependencies.environment.frames = windowFrames;
            dependencies.backupKitsFolder = backupKitRoot();
            dependencies.isQuitting = [app] {
                const auto alive = app.lock();
                return !alive || alive->isQuitting();
            };
            dependencies.terminate = [app] {
                if (const auto alive = app.lock()) alive->quitAfterFailure();
            };
            dependencies.loadPublicSuffixList = [container = dependencies.container] {
                if (container) (void)loadPublicSuffixList(*container);
            };
            auto controller = std::make_unique<MainWindowController>(std::move(dependencies));
            controller->windowDidLoad();
            return controller;
        };
    } else {
        makeMainWindow = [sleep = sleepMonitor.get(), windowFrames, missing]() -> std::unique_ptr<WindowController> {
            WindowEnvironment environment;
            environment.frames = windowFrames;
            return std::make_unique<StartingWindowController>(sleep, std::move(environment),
                                                              QString::fromStdString(missing));
        };
    }
    const auto delegate = AppDelegate::create({&windows,
                                               agentHandler,
                                               {},
                                               [](int status) { QCoreApplication::exit(status); },
                                               makeMainWindow,
                                               sleepMonitor,
                                               windowFrames});
    app = delegate;
    if (agentHandler) {
        // One set of services for the app's life: their proxies follow the helper's connection.
        AppServiceOptions options;
        options.terminate = [app] {
            if (const auto alive = app.lock()) alive->requestQuit();
        };
        options.startAtLogin = [](bool on) {
            if (auto error = StartAtLogin(hearthcore::xdg::configHome()).apply(on))
                QL_LOG_ERROR("starting the helper at login could not be turned {}: {}", on ? "on" : "off", *error);
            else
                QL_LOG_INFO("the helper starts at login: {}", on ? "on" : "off");
        };
        registerAppServices(*delegate->getContainer(), agentHandler, options);
        registerAppScreens(*delegate->getContainer(), windows, urls);
    }

    std::string error;
    const auto server = InstanceServer::listen(paths.socket, error);
    if (server) {
        server->onLaunch = [app = delegate.get()](const ForwardedLaunch &forwarded) {
            app->handleForwardedLaunch(forwarded);
        };
    } else {
        QL_LOG_ERROR("later launches cannot reach this one: {}", error);
    }

    // SIGTERM (the session's end, systemd, a kill), SIGINT and SIGHUP, and the session manager's request take
    // the same way out as the Quit command.
    hearthcore::desktop::StopSignalNotifier stopSignals;
    QObject::connect(&stopSignals, &hearthcore::desktop::StopSignalNotifier::stopRequested, delegate.get(),
                     [app = delegate.get()](int signal) {
                         QL_LOG_INFO("stop signal {}", signal);
                         app->requestQuit();
                     });
    QObject::connect(&application, &QGuiApplication::commitDataRequest, delegate.get(),
                     [app = delegate.get()](QSessionManager &) { app->requestQuit(); });

    delegate->didFinishLaunching();

    // The desktop entry that sends the app's links here, off the main thread (it runs the desktop's tools). A copy
    // pointed at a service file (a development copy, as scripts/run starts it) registers none: the desktop would
    // start it without that file, against the built-in addresses.
    std::error_code ec;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (const char *service = std::getenv("QUENLOCK_SERVICE"); service && *service) {
        QL_LOG_INFO("no desktop entry: this copy is pointed at the service file {}", service);
    } else if (!ec) {
        hearthcore::Queue::background()->async([program] {
            DesktopEntryInstallation installation{hearthcore::xdg::dataHome() / "applications", program,
                                                  std::make_shared<hearthcore::ProcessCommandRunner>()};
            installation.install();
        });
    }
    if (!launch.url.empty()) delegate->openUrl(launch.url);

    const int status = QApplication::exec();
    // However the app ends its run, no backup kit outlives it.
    sweepBackupKits(paths.folder);
    QL_LOG_INFO("stopped");
    return status;
}
