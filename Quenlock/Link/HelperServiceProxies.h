// The app's updater, public-suffix, clipboard and browser-fill services over the helper. Made once, like the
// other proxies; their events are raised from the helper's callbacks once listenTo() has tied them.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Account/HostResolverSyncService.h"
#include "Hearthcore/Core/Catalogue/BrowserAgent.h"
#include "Hearthcore/Core/Catalogue/UpdateService.h"
#include "Hearthcore/Core/Foundation/Disposable.h"
#include "Hearthcore/Core/Items/ClipboardService.h"
#include "Hearthcore/Core/Storage/TouchIDService.h"
#include "Quenlock/Link/AgentTransport.h"
#include "Quenlock/Link/ClientAgentService.h"

namespace quenlock {

// The biometric unlock secret, kept by the helper; whether biometrics can be used is asked here, of this
// machine's biometrics, at every call.
class AppTouchIDService final : public hearthcore::TouchIDService {
public:
    explicit AppTouchIDService(std::shared_ptr<AgentTransport> agent,
                               std::shared_ptr<hearthcore::Biometrics> biometrics = hearthcore::systemBiometrics())
        : agent_(std::move(agent)), biometrics_(std::move(biometrics)) {}
    bool isAvailable() override { return canAuthWithBiometrics().isSuccess(); }
    hearthcore::Future<hearthcore::Unit> set(const std::string &value, const std::string &key) override;
    hearthcore::Future<std::string> get(const std::string &key) override;
    hearthcore::Future<hearthcore::Unit> deleteValue(const std::string &key) override;

protected:
    hearthcore::Biometrics &biometrics() override { return *biometrics_; }

private:
    std::shared_ptr<AgentTransport> agent_;
    std::shared_ptr<hearthcore::Biometrics> biometrics_;
};

class AppUpdateServiceImpl final : public hearthcore::UpdateService,
                                   public std::enable_shared_from_this<AppUpdateServiceImpl> {
public:
    // `terminate` asks the application to quit, once the helper has begun installing an update.
    AppUpdateServiceImpl(std::shared_ptr<AgentTransport> agent, std::function<void()> terminate);
    // Sets up the helper's updater. The helper finds the app's install location itself, so no path is sent
    // whatever is given; the app calls this after every start of the helper link.
    void setupUpdater(const std::optional<std::string> &path) override;
    hearthcore::Future<hearthcore::Unit> checkForUpdates() override;
    hearthcore::Future<hearthcore::Unit> restartAndUpdate() override;
    hearthcore::Future<std::string> getReleaseNotesURL() override;
    hearthcore::UpdateStatus currentStatus() const override;
    void setCurrentStatus(hearthcore::UpdateStatus status) override;
    hearthcore::Event<hearthcore::UpdateStatus> &onUpdateStatusChanged() override { return onUpdateStatusChanged_; }

    // Keeps the status and raises the event from the helper's status callbacks.
    void listenTo(ClientAgentService &callbacks);

private:
    void handleUpdateStatus(hearthcore::UpdateStatus status);

    std::shared_ptr<AgentTransport> agent_;
    std::function<void()> terminate_;
    mutable std::mutex mutex_;
    hearthcore::UpdateStatus currentStatus_ = hearthcore::UpdateStatus::noUpdateAvailable;
    hearthcore::Event<hearthcore::UpdateStatus> onUpdateStatusChanged_;
    std::vector<std::shared_ptr<hearthcore::Disposable>> subscriptions_;
};

class AppHostResolverSyncServiceImpl final : public hearthcore::HostResolverSyncService {
public:
    explicit AppHostResolverSyncServiceImpl(std::shared_ptr<AgentTransport> agent) : agent_(std::move(agent)) {}
    hearthcore::Future<bool> shouldUpdatePSL() override;
    // The helper keeps the list; the app neither downloads nor loads one (expectedError, logged).
    hearthcore::Future<hearthcore::Unit> syncDomains() override;
    hearthcore::Future<hearthcore::Unit> initializePSL() override;

private:
    std::shared_ptr<AgentTransport> agent_;
};

// The helper copies and clears the secret: the clipboard's 30-second clearing outlives the app's window.
class AppClipboardServiceImpl final : public hearthcore::ClipboardService {
public:
    explicit AppClipboardServiceImpl(std::shared_ptr<AgentTransport> agent) : agent_(std::move(agent)) {}
    void copyToClipboard(const std::string &text) override;

private:
    std::shared_ptr<AgentTransport> agent_;
};

class AppBrowserAgent final : public hearthcore::BrowserAgentProtocol,
                              public std::enable_shared_from_this<AppBrowserAgent> {
public:
    explicit AppBrowserAgent(std::shared_ptr<AgentTransport> agent) : agent_(std::move(agent)) {}
    hearthcore::Future<hearthcore::Unit> fillVaultItem(const hearthcore::VaultItemRef &item,
                                                       const std::optional<std::string> &query) override;
    hearthcore::Future<hearthcore::Unit> fillPassword(const std::string &password) override;
    hearthcore::Event<std::string> &browserExtensionInstalledEvent() override { return installed_; }
    void installSafari() override;

    void listenTo(ClientAgentService &callbacks);

private:
    std::shared_ptr<AgentTransport> agent_;
    hearthcore::Event<std::string> installed_;
    std::vector<std::shared_ptr<hearthcore::Disposable>> subscriptions_;
};

}  // namespace quenlock
