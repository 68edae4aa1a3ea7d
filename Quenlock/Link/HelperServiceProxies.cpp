#include "Quenlock/Link/HelperServiceProxies.h"

#include <utility>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Quenlock/Link/ProxySupport.h"

namespace quenlock {

using hearthcore::Future;
using hearthcore::SharedError;
using hearthcore::Unit;
using hearthcore::UpdateStatus;
using hearthcore::archive::Value;
using namespace proxy;

// The biometric unlock secret.

Future<Unit> AppTouchIDService::set(const std::string &value, const std::string &key) {
    return noValue(agent_->call("touchIDSet:forKey:reply:", {Value(value), Value(key)}));
}

Future<std::string> AppTouchIDService::get(const std::string &key) {
    return requiredText(agent_->call("touchIDGet:reply:", {Value(key)}), "secret");
}

Future<Unit> AppTouchIDService::deleteValue(const std::string &key) {
    return noValue(agent_->call("touchIDDelete:reply:", {Value(key)}));
}

// The updater.

AppUpdateServiceImpl::AppUpdateServiceImpl(std::shared_ptr<AgentTransport> agent, std::function<void()> terminate)
    : agent_(std::move(agent)), terminate_(std::move(terminate)) {}

void AppUpdateServiceImpl::setupUpdater(const std::optional<std::string> &) {
    agent_->send("setupUpdater:", {Value()});
}

Future<Unit> AppUpdateServiceImpl::checkForUpdates() {
    return noValue(agent_->call("checkForUpdates:", {}));
}

Future<Unit> AppUpdateServiceImpl::restartAndUpdate() {
    return noValue(agent_->call("restartAndUpdate:", {}));
}

Future<std::string> AppUpdateServiceImpl::getReleaseNotesURL() {
    return textOrEmpty(agent_->call("getReleaseNotesURL:", {}));
}

UpdateStatus AppUpdateServiceImpl::currentStatus() const {
    std::lock_guard lock(mutex_);
    return currentStatus_;
}

void AppUpdateServiceImpl::setCurrentStatus(UpdateStatus status) {
    std::lock_guard lock(mutex_);
    currentStatus_ = status;
}

void AppUpdateServiceImpl::handleUpdateStatus(UpdateStatus status) {
    setCurrentStatus(status);
    if (status == UpdateStatus::installingUpdate && terminate_) terminate_();
}

void AppUpdateServiceImpl::listenTo(ClientAgentService &callbacks) {
    auto self = shared_from_this();
    subscriptions_.push_back(onUpdateStatusChanged_.addHandler(
        self, [](AppUpdateServiceImpl &s, const UpdateStatus &status) { s.handleUpdateStatus(status); }));
    subscriptions_.push_back(
        callbacks.onUpdateStatusChanged.addHandler(self, [](AppUpdateServiceImpl &s, const std::string &name) {
            if (auto status = hearthcore::updateStatusFromRawValue(name)) s.onUpdateStatusChanged_.raise(*status);
        }));
}

// The public suffix list.

Future<bool> AppHostResolverSyncServiceImpl::shouldUpdatePSL() {
    return requiredFlag(agent_->call("shouldUpdatePSL:", {}), "answer");
}

Future<Unit> AppHostResolverSyncServiceImpl::syncDomains() {
    QL_LOG_ERROR("syncDomains not implemented");
    return Future<Unit>::failed(SharedError::expectedError());
}

Future<Unit> AppHostResolverSyncServiceImpl::initializePSL() {
    QL_LOG_ERROR("initializePSL not implemented");
    return Future<Unit>::failed(SharedError::expectedError());
}

// The clipboard.

void AppClipboardServiceImpl::copyToClipboard(const std::string &text) {
    agent_->send("copyToClipboard:", {Value(text)});
}

// Filling the browser.

Future<Unit> AppBrowserAgent::fillVaultItem(const hearthcore::VaultItemRef &item,
                                            const std::optional<std::string> &query) {
    return noValue(agent_->call("fillVaultItem:query::", {object(item), proxy::text(query)}));
}

Future<Unit> AppBrowserAgent::fillPassword(const std::string &password) {
    return noValue(agent_->call("fillPassword::", {Value(password)}));
}

void AppBrowserAgent::installSafari() {
    agent_->send("installSafari", {});
}

void AppBrowserAgent::listenTo(ClientAgentService &callbacks) {
    subscriptions_.push_back(callbacks.browserExtensionInstalledEvent.addHandler(
        shared_from_this(), [](AppBrowserAgent &s, const std::string &browser) { s.installed_.raise(browser); }));
}

}  // namespace quenlock
