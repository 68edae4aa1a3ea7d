#include "QuenlockHelper/HelperAppDelegate.h"

#include <chrono>
#include <cstdlib>

#include "Hearthcore/Core/Account/HostResolverSyncService.h"
#include "Hearthcore/Core/Account/SyncService.h"
#include "Hearthcore/Core/Encryption/EncryptionService.h"
#include "Hearthcore/Core/Engagement/AchievementService.h"
#include "Hearthcore/Core/Engagement/InAppMessageAnswerers.h"
#include "Hearthcore/Core/Engagement/InAppMessageCatalog.h"
#include "Hearthcore/Core/Engagement/InAppMessageService.h"
#include "Hearthcore/Core/Foundation/Constants.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/ProcessFlags.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Items/FaviconDownloadService.h"
#include "Hearthcore/Core/Platform/DBusSleepMonitor.h"
#include "Hearthcore/Core/Platform/ProcessLogger.h"
#include "Hearthcore/Core/Platform/Utils.h"
#include "Hearthcore/Core/Platform/XdgPaths.h"
#include "Hearthcore/Core/ProcessLink/LinkSchema.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Core/Storage/PersistenceService.h"
#include "Hearthcore/Core/Storage/UserSettingsServiceImpl.h"
#include "Hearthcore/Core/Storage/VaultItemSource.h"
#include "Hearthcore/Core/Storage/VaultServiceImpl.h"
#include "Hearthcore/Core/WebService/ApiClientServiceImpl.h"
#include "Hearthcore/Core/WebService/AppDeviceInfoService.h"
#include "QuenlockHelper/Bridge/ExtensionCommandProcessor.h"
#include "QuenlockHelper/Bridge/WebSocketMessenger.h"
#include "QuenlockHelper/ExtensionHandler.h"
#include "QuenlockHelper/HelperLoop.h"
#include "QuenlockHelper/InstallLocationWatch.h"

namespace quenlockhelper {

using namespace hearthcore;

AgentListenerDelegate::~AgentListenerDelegate() = default;

namespace {
// The longest wait for the database steps queued before the stop.
constexpr auto kDatabaseCloseWait = std::chrono::seconds(30);
// How long the stop waits for the uploads and downloads under way to end once their connection is cut.
constexpr auto kCallsEndWait = std::chrono::milliseconds(10000);
}  // namespace

std::shared_ptr<AppDelegate> AppDelegate::create() {
    return std::shared_ptr<AppDelegate>(new AppDelegate());
}

AppDelegate::AppDelegate()
    : container_(std::make_shared<ServiceContainer>()),
      fileSystemEventsService_(std::make_unique<mwfsevents::MWFileSystemEventsServiceImpl>()) {}

AppDelegate::~AppDelegate() {
    stop();
}

void AppDelegate::registerServices() {
    ServiceCatalogue::setupContainer(container_, options_.catalogue);
    registerHelperServices();
}

void AppDelegate::registerHelperServices() {
    messenger_ = std::make_shared<MessengerServiceImpl>();
    const auto persistence = container_->resolve<PersistenceService>();
    const auto account = container_->resolve<AccountService>();
    if (!persistence || !account) {
        QL_LOG_ERROR("the catalogue registered no persistence or account service");
        std::abort();
    }
    // The lock-on-sleep and lock-on-screen-saver settings act on the system's signals.
    std::shared_ptr<SystemSleepMonitor> sleepMonitor =
        options_.sleepMonitor ? options_.sleepMonitor : DBusSleepMonitor::create();
    const std::shared_ptr<UserSettingsService> userSettings =
        UserSettingsServiceImpl::create(persistence, account, std::move(sleepMonitor));
    const auto messenger = messenger_;
    container_->registerFactory<MessengerService>([messenger] { return messenger; });
    container_->registerFactory<UserSettingsService>([userSettings] { return userSettings; });
}

bool AppDelegate::launch(LaunchOptions options, std::string &error) {
    options_ = std::move(options);
    setApplicationHost(shared_from_this());
    EXTENSION = true;
    // The log first, so that what the services say as they are made (the keychain they open) is in it.
    setupProcessLogger(helperLogFileName);
    registerServices();
    connectInAppMessages();
    preparePSL();
    QL_LOG_INFO("preparedDiagnostics");
    // Uncaught exceptions end the process (std::terminate); core dumps are off, so no reporter collects them.
    QL_LOG_INFO("preparedCrashReporting");
    startBrowserBridge();
    QL_LOG_INFO("preparedExtensionHandler");
    prepareFavicons();
    QL_LOG_INFO("preparedFavicons");
    if (!prepareAgent(error)) return false;
    QL_LOG_INFO("preparedAgent");
    watchMainApp();
    return true;
}

void AppDelegate::connectInAppMessages() {
    const auto messages = container_->resolve<InAppMessageService>();
    const auto vault = container_->resolve<VaultService>();
    const auto achievements = container_->resolve<AchievementService>();
    const auto deviceInfo = container_->resolve<AppDeviceInfoService>();
    if (!messages || !vault || !achievements || !deviceInfo) {
        QL_LOG_ERROR("the catalogue registered no in-app message, vault, achievement or device information service");
        std::abort();
    }
    messages->registerService(vaultServiceAnswerer(itemSourceOf(vault)));
    messages->registerService(achievementServiceAnswerer(achievements));
    messages->registerService(appDeviceInfoServiceAnswerer(deviceInfo));
    messages->registerMessages({InAppMessageCatalog::tweetPromptPaid()});
}

void AppDelegate::preparePSL() {
    const auto psl = container_->resolve<HostResolverSyncService>();
    if (!psl) {
        QL_LOG_ERROR("the catalogue registered no public suffix list sync");
        std::abort();
    }
    psl->initializePSL()
        .onSuccess([](const Unit &) { QL_LOG_INFO("successfully initialized PSL"); })
        .onFailure([](const SharedError &error) {
            QL_LOG_INFO("failed initializing PSL {}", error.toDescriptiveString().value_or(""));
        });
}

void AppDelegate::startBrowserBridge() {
    ExtensionHandler::Options options;
    if (options_.bridgePorts) {
        options.messenger.ports = *options_.bridgePorts;
    } else {
        std::string error;
        const auto ports = bridge::BridgePorts::fromEnvironment(error);
        if (!ports) {
            QL_LOG_ERROR("the browser bridge stays off: {}", error);
            return;
        }
        options.messenger.ports = *ports;
    }
    options.messenger.portsRecord = bridge::BridgePorts::recordPath();
    options.makeWindows = options_.browserWindows ? options_.browserWindows : HelperLoop::browserWindowsMaker();
    extensionHandler_ = ExtensionHandler::create(container_, std::move(options));
    extensionHandler_->prepare();
}

std::shared_ptr<bridge::WebSocketMessenger> AppDelegate::browserMessenger() const {
    return extensionHandler_ ? extensionHandler_->messenger() : nullptr;
}

std::shared_ptr<bridge::BrowserAgent> AppDelegate::browserAgent() const {
    return extensionHandler_ ? extensionHandler_->browserAgent() : nullptr;
}

void AppDelegate::prepareFavicons() {
    if (const auto downloads = service<FaviconDownloadService>()) {
        downloads->startBackgroundDownload();
    } else {
        QL_LOG_ERROR("Download service not registered or download url is malformed");
    }
}

bool AppDelegate::prepareAgent(std::string &error) {
    if (!options_.makeAgent) {
        error = "no vault agent";
        return false;
    }
    delegate_ = options_.makeAgent();
    container_->registerInstance<AgentListenerDelegate>(delegate_);

    socketPath_ = options_.socketPath;
    if (socketPath_.empty()) {
        const auto path = link::defaultSocketPath(helperBundleID);
        if (!path) {
            error = "XDG_RUNTIME_DIR is not set";
            return false;
        }
        socketPath_ = *path;
    }
    link::LinkListener::Config config;
    config.path = socketPath_;
    config.check = options_.peerCheck ? options_.peerCheck : link::companionPeerCheck();
    config.exports = delegate_->exports();
    config.remote = &link::clientAgentProtocol();
    const std::weak_ptr<AgentListenerDelegate> agent = delegate_;
    config.onAccepted = [agent](const auto &connection) {
        if (auto a = agent.lock()) a->connectionAccepted(connection);
    };
    config.onClosed = [agent](const auto &connection) {
        if (auto a = agent.lock()) a->connectionClosed(connection);
    };
    // The listener logs each kind of refusal itself, at most once in a while.
    config.onRefused = [agent](const link::PeerIdentity &peer, const std::string &reason) {
        if (auto a = agent.lock()) a->connectionRefused(peer, reason);
    };
    // Idle connections make room for a new one at the cap; the app's link never does.
    config.isHeld = [agent](const std::shared_ptr<link::LinkConnection> &connection) {
        const auto a = agent.lock();
        return a && a->holdsLink(connection);
    };
    listener_ = link::LinkListener::start(std::move(config), error);
    return listener_ != nullptr;
}

void AppDelegate::watchMainApp() {
    InstallLocationWatch::Config config;
    config.installPath =
        options_.installPath.empty() ? std::filesystem::path(Utils::getMainAppPath()) : options_.installPath;
    config.trashPath = xdg::dataHome() / "Trash";
    config.uninstall = options_.uninstall ? options_.uninstall : [] {
        // systemctl stop waits for the helper to end, and the helper ends on its main loop: never block it.
        Queue::background()->async(
            [] { (void)Utils::systemctl(Utils::UnitCommand::unload, "", Utils::getHelperUnitInstallPath()); });
    };
    config.log = [](const std::string &line) { QL_LOG_INFO("{}", line); };
    const std::string watched = config.installPath.string();
    installWatch_ = std::make_shared<InstallLocationWatch>(std::move(config));
    if (const auto failed = fileSystemEventsService_->addListener(installWatch_, watched)) {
        QL_LOG_ERROR("cannot watch the main app: {}", failed.message());
    }
}

bool AppDelegate::shouldTerminate(QuitReason reason) {
    // The helper has no window of its own to close; the browser bridge's windows are closed by the bridge.
    return reason == QuitReason::sessionEnd;
}

void AppDelegate::stop() {
    if (stopped_) return;
    stopped_ = true;
    fileSystemEventsService_.reset();
    if (extensionHandler_) {
        extensionHandler_->messenger()->stop();
        QL_LOG_INFO("browser bridge stopped");
    }
    if (listener_) {
        listener_->stop();
        listener_.reset();
        QL_LOG_INFO("stopped serving the process link; socket removed");
    }
    // The sync stops before the store closes: the pass in flight is cancelled, uploads still waiting for their
    // turn are never sent and those under way end with the account's connection. What an upload had stored
    // before is kept; what it had not is uploaded again by the next pass.
    if (const auto sync = container_->resolve<InternalSyncService>()) static_cast<SyncService &>(*sync).cancelSync();
    if (const auto api = std::dynamic_pointer_cast<ApiClientServiceImpl>(container_->resolve<ApiClientService>())) {
        if (!api->endCalls(kCallsEndWait, [] { Queue::main()->runPending(); }))
            QL_LOG_ERROR("the web service calls did not end in time");
    }
    if (const auto vault = std::dynamic_pointer_cast<VaultServiceImpl>(container_->resolve<InternalVaultService>())) {
        const auto closed = vault->closeDB().wait(kDatabaseCloseWait);
        if (closed && closed->isSuccess()) {
            QL_LOG_INFO("vault database closed");
        } else {
            QL_LOG_ERROR("the vault database did not close in time");
        }
    }
    if (const auto encryption = container_->resolve<EncryptionService>()) {
        const auto wiped = encryption->wipeKeyRing();
        if (wiped.isSuccess()) {
            QL_LOG_INFO("keyring wiped");
        } else {
            QL_LOG_ERROR("the keyring could not be wiped");
        }
    }
    if (auto logger = hearthcore::log()) logger->flush();
}

}  // namespace quenlockhelper
