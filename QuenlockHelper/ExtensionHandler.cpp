#include "QuenlockHelper/ExtensionHandler.h"

#include <algorithm>
#include <string>
#include <thread>

#include "Hearthcore/Core/Engagement/AchievementService.h"
#include "Hearthcore/Core/Engagement/AnalyticsService.h"
#include "Hearthcore/Core/Engagement/UserNotificationService.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Platform/Browsers.h"
#include "Hearthcore/Core/Platform/CommandRunner.h"
#include "Hearthcore/Core/WebService/HealthMonitorService.h"

namespace quenlockhelper {

using namespace hearthcore;

namespace {

std::string browserName(Browser browser) {
    return std::string(rawValue(browser));
}

bool commandIs(const VaultUnlockArgs &args, const char *name) {
    return args.command && args.command->is_string() && args.command->get<std::string>() == name;
}

// The windows of a helper without a display: nothing can ask the user, so what would wait on a window is
// refused at once and the log says why.
class WindowlessBrowserWindows final : public display::BrowserWindows {
public:
    WindowlessBrowserWindows(std::weak_ptr<bridge::BrowserAgent> agent,
                             std::weak_ptr<VerifiableBrowserPairingService> pairing)
        : agent_(std::move(agent)), pairing_(std::move(pairing)) {}

    void onExtensionOpen(const ExtensionOpenArgs &args) override {
        QL_LOG_INFO("no display: the popup {} asked for cannot open", browserName(args.browser));
    }
    void onWidgetOpen(const WidgetOpenArgs &args) override {
        QL_LOG_INFO("no display: the list for the field {} clicked cannot open", browserName(args.browser));
    }
    void onVaultUnlock(const VaultUnlockArgs &args) override {
        const auto agent = agent_.lock();
        if (!agent) return;
        if (commandIs(args, "updateVaultItem")) {
            // The submitted login would wait, password and all, for a dialog that never opens.
            agent->clearManualQueue();
            QL_LOG_INFO("no display: the login submitted in the browser is not saved; no dialog can unlock the vault");
        } else if (args.extensionOpenArgs && args.extensionOpenArgs->shouldNotifyOnDismiss) {
            agent->notifyDismissLock();
            QL_LOG_INFO("no display: the login token request is answered dismissed; no popup can unlock the vault");
        } else {
            QL_LOG_INFO("no display: no popup can unlock the vault; the request waits for an unlock in the app");
        }
    }
    void onVaultItemCreation(const VaultItemCreationArgs &args) override {
        QL_LOG_INFO("no display: the new login submitted in {} is not saved; no dialog can ask",
                    browserName(args.browser));
    }
    void onVaultItemConflict(const VaultItemConflictArgs &args) override {
        QL_LOG_INFO("no display: the changed login submitted in {} is not saved; no dialog can ask",
                    browserName(args.browser));
    }
    void onValidateBrowser(const ValidateCertificateArgs &args) override {
        if (const auto pairing = pairing_.lock()) pairing->validateBrowser(args, false);
        QL_LOG_INFO("no display: {} is not paired; no window can ask", browserName(args.browser));
    }

private:
    std::weak_ptr<bridge::BrowserAgent> agent_;
    std::weak_ptr<VerifiableBrowserPairingService> pairing_;
};

}  // namespace

std::shared_ptr<ExtensionHandler> ExtensionHandler::create(std::shared_ptr<ServiceContainer> container,
                                                           Options options) {
    return std::shared_ptr<ExtensionHandler>(new ExtensionHandler(std::move(container), std::move(options)));
}

ExtensionHandler::ExtensionHandler(std::shared_ptr<ServiceContainer> container, Options options)
    : container_(std::move(container)), options_(std::move(options)) {
    hasWindows_ = static_cast<bool>(options_.makeWindows);
}

ExtensionHandler::~ExtensionHandler() {
    if (onVaultStatusChanged_) onVaultStatusChanged_->dispose();
    for (const auto &subscription : registeredEvents_) subscription->dispose();
}

void ExtensionHandler::prepare() {
    prepareMessenger();
    // There is no Safari on this system, and so no channel of its own.
    prepareBrowserAgent();
    subscribeToVaultStatus();
    subscribeToBrowserEvents();
    preparePopup();
}

void ExtensionHandler::prepareMessenger() {
    bridge::WebSocketMessenger::Options options = options_.messenger;
    if (!options.hasDisplay) options.hasDisplay = [windows = hasWindows_] { return windows; };
    messenger_ = std::make_shared<bridge::WebSocketMessenger>(
        options_.messengerServices ? *options_.messengerServices
                                   : bridge::WebSocketMessenger::Services::of(*container_),
        std::move(options));
    container_->registerInstance<bridge::WebSocketMessenger>(messenger_);
    container_->registerInstance<bridge::BrowserMessenger>(messenger_);
    container_->registerInstance<VerifiableBrowserPairingService>(messenger_);
}

void ExtensionHandler::prepareBrowserAgent() {
    // The command processor starts the messenger once an account is usable, and stops it when none is.
    browserAgent_ = bridge::BrowserAgent::create(
        options_.agentServices ? *options_.agentServices : bridge::BrowserAgent::Services::of(*container_),
        {messenger_}, options_.agent);
    container_->registerInstance<bridge::BrowserAgent>(browserAgent_);
    container_->registerInstance<BrowserAgentProtocol>(browserAgent_);
    container_->registerInstance<InternalBrowserAgentProtocol>(browserAgent_);
}

void ExtensionHandler::onMain(std::function<void(display::BrowserWindows &)> task) {
    Queue::main()->async([weak = weak_from_this(), task = std::move(task)] {
        const auto handler = weak.lock();
        if (handler && handler->windows_) task(*handler->windows_);
    });
}

void ExtensionHandler::subscribeToVaultStatus() {
    if (!accountService_) accountService_ = container_->resolve<AccountService>();
    if (!accountService_) {
        QL_LOG_ERROR("the catalogue registered no account service");
        return;
    }
    if (onVaultStatusChanged_) return;
    onVaultStatusChanged_ = accountService_->vaultLockEvent().addHandler(
        shared_from_this(), [](ExtensionHandler &h, const VaultStatus &status) {
            h.onMain([status](display::BrowserWindows &w) { w.handleVaultStatus(status); });
        });
}

void ExtensionHandler::subscribeToBrowserEvents() {
    const auto self = shared_from_this();
    InternalBrowserAgentProtocol &agent = *browserAgent_;
    registeredEvents_.push_back(
        agent.vaultItemConflictEvent().addHandler(self, [](ExtensionHandler &h, const VaultItemConflictArgs &a) {
            h.onMain([a](display::BrowserWindows &w) { w.onVaultItemConflict(a); });
        }));
    registeredEvents_.push_back(
        agent.vaultItemCreationEvent().addHandler(self, [](ExtensionHandler &h, const VaultItemCreationArgs &a) {
            h.onMain([a](display::BrowserWindows &w) { w.onVaultItemCreation(a); });
        }));
    registeredEvents_.push_back(
        agent.extensionOpenEvent().addHandler(self, [](ExtensionHandler &h, const ExtensionOpenArgs &a) {
            h.onMain([a](display::BrowserWindows &w) { w.onExtensionOpen(a); });
        }));
    registeredEvents_.push_back(
        agent.widgetOpenEvent().addHandler(self, [](ExtensionHandler &h, const WidgetOpenArgs &a) {
            h.onMain([a](display::BrowserWindows &w) { w.onWidgetOpen(a); });
        }));
    registeredEvents_.push_back(
        agent.vaultUnlockEvent().addHandler(self, [](ExtensionHandler &h, const VaultUnlockArgs &a) {
            h.onMain([a](display::BrowserWindows &w) { w.onVaultUnlock(a); });
        }));
    VerifiableBrowserPairingService &pairing = *messenger_;
    registeredEvents_.push_back(
        pairing.validateBrowserEvent().addHandler(self, [](ExtensionHandler &h, const ValidateCertificateArgs &a) {
            h.onMain([a](display::BrowserWindows &w) { w.onValidateBrowser(a); });
        }));
    // It opens no window: it is handed on where it was raised. The windows are made before the messenger can
    // start (on the main queue, after this start-up), and so before any pairing can be answered.
    registeredEvents_.push_back(
        pairing.verifiedBrowserEvent().addHandler(self, [](ExtensionHandler &h, const VerifiedCertificateArgs &a) {
            h.onVerifiedBrowser(a);
            if (h.windows_) h.windows_->onVerifiedBrowser(a);
        }));
}

void ExtensionHandler::onVerifiedBrowser(const VerifiedCertificateArgs &args) {
    const auto health = container_->resolve<HealthMonitorService>();
    const auto analytics = container_->resolve<OrvenelService>();
    if (!health || !analytics) return;
    if (!args.success) {
        (void)health->postEvent("browser_install_failed", std::nullopt);
        return;
    }
    (void)health->postEvent("browser_install", std::nullopt);
    (void)analytics->postDeviceAdded(OVClientType::browserExtension);
    notifyAchievementCompleted(AchievementID::macosBrowserExtensionAdded);
}

void ExtensionHandler::notifyAchievementCompleted(AchievementID achievement) {
    const auto achievements = container_->resolve<AchievementService>();
    if (!achievements) return;
    std::function<void(const std::string &)> openLink = options_.openLink;
    if (!openLink) {
        openLink = [](const std::string &url) {
            // The desktop's handler of the app's links; its outcome is not awaited.
            std::thread([url] { (void)ProcessCommandRunner().run("/usr/bin/xdg-open", {url}); }).detach();
        };
    }
    const std::shared_ptr<ServiceContainer> container = container_;
    achievements->getAllAchievements().onComplete(
        [achievements, container, achievement, openLink](const Result<std::vector<AchievementPtr>> &all) {
            if (!all.isSuccess()) return;
            const auto found = std::find_if(all.value().begin(), all.value().end(), [achievement](const auto &a) {
                return a && a->achievementID() == achievement;
            });
            if (found == all.value().end() || (*found)->isCompleted) return;
            (void)achievements->obtain(achievement, true);
            const auto notifications = container->resolve<UserNotificationService>();
            if (!notifications) return;
            std::string text = (*found)->alternateName();
            std::replace(text.begin(), text.end(), '\n', ' ');
            auto notification =
                std::make_shared<QLUserNotification>("Quenlock Achievement", UserNotificationType::custom,
                                                     std::move(text), (*found)->content().imageName + "Complete");
            notifications->postNotification(notification, [openLink] { openLink("quenlock://achievements"); });
        });
}

void ExtensionHandler::preparePopup() {
    display::BrowserWindowsContext context{container_, browserAgent_, messenger_};
    if (options_.makeWindows) windows_ = options_.makeWindows(context);
    if (!windows_) {
        if (hasWindows_) QL_LOG_ERROR("the display module made no windows over the browser");
        windows_ = std::make_unique<WindowlessBrowserWindows>(browserAgent_, messenger_);
    }
}

}  // namespace quenlockhelper
