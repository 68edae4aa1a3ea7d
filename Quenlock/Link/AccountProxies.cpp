#include "Quenlock/Link/AccountProxies.h"

#include <limits>
#include <utility>

#include "Hearthcore/Core/Model/UserDefaultKey.h"
#include "Quenlock/Link/ProxySupport.h"

namespace quenlock {

using hearthcore::ExecutionContext;
using hearthcore::Future;
using hearthcore::SharedError;
using hearthcore::Unit;
using hearthcore::VaultStatus;
using hearthcore::archive::Value;
using hearthcore::link::Values;
using namespace proxy;

VaultStatus vaultStatusOrLocked(int64_t raw) {
    if (raw < 0 || raw > 4) return VaultStatus::locked;
    return static_cast<VaultStatus>(raw);
}

// The account.

Future<Unit> AppAccountServiceImpl::createAccount(const std::string &email, const std::string &vaultPass) {
    return noValue(agent_->call("createAccount:vaultPass:reply:", {Value(email), Value(vaultPass)}));
}

void AppAccountServiceImpl::lockVault() {
    (void)agent_->call("lockVault:", {});
}

Future<Unit> AppAccountServiceImpl::lockVaultConfirmed() {
    return noValue(agent_->call("lockVault:", {}));
}

Future<Unit> AppAccountServiceImpl::loginVault(const std::string &vaultPass, bool triggerSync) {
    return noValue(agent_->call("loginVault:triggerSync:reply:", {Value(vaultPass), triggerSync}));
}

Future<Unit> AppAccountServiceImpl::verifyPassword(const std::string &vaultPass) {
    return noValue(agent_->call("verifyPassword::", {Value(vaultPass)}));
}

Future<VaultStatus> AppAccountServiceImpl::status(const char *selector) {
    return requiredInteger(agent_->call(selector, {}), "vault status")
        .map(ExecutionContext::immediate(), [](int64_t raw) { return vaultStatusOrLocked(raw); });
}

Future<VaultStatus> AppAccountServiceImpl::getVaultStatus() {
    return status("getVaultStatus:");
}

Future<VaultStatus> AppAccountServiceImpl::getVaultStatusPurely() {
    return status("getVaultStatusPurely:");
}

Future<std::string> AppAccountServiceImpl::getNewDeviceKey() {
    return textOrEmpty(agent_->call("getNewDeviceKey:", {}));
}

Future<std::string> AppAccountServiceImpl::getEmailAndNewDeviceKeyAsJsonString() {
    return textOrEmpty(agent_->call("getEmailAndNewDeviceKeyAsJsonString:", {}));
}

void AppAccountServiceImpl::setLockTimeout(std::int32_t, bool) {}

Future<std::int32_t> AppAccountServiceImpl::getCurrentTimeout() {
    const std::string key(hearthcore::rawValue(hearthcore::UserDefaultKey::keyringTimeout));
    return agent_->call("getUserSettingsValueFor::", {Value(key)})
        .map(ExecutionContext::immediate(), [](const Values &v) {
            const auto seconds = integerAt(v, 0);
            if (!seconds || *seconds <= 0 || *seconds > std::numeric_limits<std::int32_t>::max())
                return defaultKeyringTimeout;
            return static_cast<std::int32_t>(*seconds);
        });
}

Future<Unit> AppAccountServiceImpl::login(const std::string &email, const std::string &vaultPass,
                                          const std::optional<std::string> &newDeviceKey) {
    return noValue(
        agent_->call("login:vaultPass:newDeviceKey:reply:", {Value(email), Value(vaultPass), text(newDeviceKey)}));
}

Future<Unit> AppAccountServiceImpl::logout() {
    return noValue(agent_->call("logout:", {}));
}

Future<Unit> AppAccountServiceImpl::softLogout() {
    return noValue(agent_->call("softLogout:", {}));
}

Future<Unit> AppAccountServiceImpl::changePassword(const std::string &oldPassword, const std::string &newPassword,
                                                   const std::optional<std::string> &) {
    return noValue(agent_->call("changePassword:newPassword::", {Value(oldPassword), Value(newPassword)}));
}

Future<Unit> AppAccountServiceImpl::changeEmail(const std::string &newEmail, const std::string &vaultPass) {
    return noValue(agent_->call("changeEmail:password::", {Value(newEmail), Value(vaultPass)}));
}

Future<std::string> AppAccountServiceImpl::getAccountURL() {
    return requiredText(agent_->call("getAccountURL:", {}), "address");
}

Future<std::string> AppAccountServiceImpl::getLoginURL(
    const std::optional<std::map<std::string, std::string>> &params) {
    return requiredText(agent_->call("getLoginURLWithParams::", {textDictionary(params)}), "address");
}

void AppAccountServiceImpl::listenTo(ClientAgentService &callbacks) {
    subscriptions_.push_back(
        callbacks.vaultLockEvent.addHandler(shared_from_this(), [](AppAccountServiceImpl &s, const int &raw) {
            if (auto status = hearthcore::vaultStatusFromRawValue(raw)) s.vaultLockEvent_.raise(*status);
        }));
}

// The account information.

Future<bool> AppAccountInfoServiceImpl::hasAccount() {
    return requiredFlag(agent_->call("hasAccount:", {}), "answer");
}

Future<std::optional<std::string>> AppAccountInfoServiceImpl::currentAccount() {
    return optionalText(agent_->call("currentAccount:", {}));
}

// The sync.

Future<Unit> AppSyncService::sync() {
    return noValue(agent_->call("sync:", {}));
}

void AppSyncService::cancelSync() {
    agent_->send("cancelSync", {});
}

Future<hearthcore::SyncStatusReport> AppSyncService::getSyncStatus() {
    using Report = hearthcore::SyncStatusReport;
    return agent_->call("getSyncStatus:", {}).flatMap(ExecutionContext::immediate(), [](const Values &v) {
        const auto raw = integerAt(v, 0);
        const auto status = raw ? hearthcore::syncStatusFromRawValue(*raw) : std::nullopt;
        if (!status) return Future<Report>::failed(SharedError::generalError(std::string("incorrect sync status")));
        Report report{*status, std::nullopt};
        if (const Value *date = valueAt(v, 1))
            if (const auto *d = date->get<hearthcore::archive::Date>()) report.lastSyncDate = *d;
        return Future<Report>::succeeded(report);
    });
}

void AppSyncService::listenTo(ClientAgentService &callbacks) {
    subscriptions_.push_back(
        callbacks.onSyncStatusChanged.addHandler(shared_from_this(), [](AppSyncService &s, const SyncStatusChange &c) {
            if (auto status = hearthcore::syncStatusFromRawValue(c.status))
                s.onSyncStatusChanged_.raise({*status, c.date});
        }));
}

// The settings.

Future<Unit> AppUserSettingsServiceImpl::setDefaults(bool force) {
    return noValue(agent_->call("setUserSettingsDefaultsWithForce::", {force}));
}

Future<Unit> AppUserSettingsServiceImpl::setValue(const hearthcore::PropertyList &value,
                                                  hearthcore::UserDefaultKey key) {
    Future<Unit> stored =
        noValue(agent_->call("setUserSettingsValue:for::", {value, Value(std::string(hearthcore::rawValue(key)))}));
    const bool *on = value.get<bool>();
    if (key != hearthcore::UserDefaultKey::launchOnStartup || !on || !startAtLogin_) return stored;
    hearthcore::Promise<Unit> promise;
    stored.onComplete(ExecutionContext::immediate(),
                      [promise, apply = startAtLogin_, on = *on](const hearthcore::Result<Unit> &written) mutable {
                          if (written.isSuccess()) apply(on);
                          promise.tryComplete(hearthcore::Result<Unit>(written));
                      });
    return promise.future();
}

Future<hearthcore::PropertyList> AppUserSettingsServiceImpl::getValue(hearthcore::UserDefaultKey key) {
    return agent_->call("getUserSettingsValueFor::", {Value(std::string(hearthcore::rawValue(key)))})
        .map(ExecutionContext::immediate(),
             [](const Values &v) { return v.empty() ? hearthcore::PropertyList() : v.front(); });
}

Future<Unit> AppUserSettingsServiceImpl::userDidInteract() {
    {
        std::lock_guard lock(mutex_);
        const auto now = clock_->now();
        if (lastInteraction_ && now - *lastInteraction_ <= interactionInterval) return Future<Unit>::succeeded({});
        lastInteraction_ = now;
    }
    return noValue(agent_->call("userDidInteract:", {}));
}

Future<Unit> AppUserSettingsServiceImpl::userDidCloseWindow() {
    return noValue(agent_->call("userDidCloseWindow:", {}));
}

Future<Unit> AppUserSettingsServiceImpl::userDidQuitApplication() {
    hearthcore::Promise<Unit> promise;
    getValue(hearthcore::UserDefaultKey::launchOnStartup)
        .onComplete(ExecutionContext::immediate(),
                    [promise, apply = startAtLogin_](const hearthcore::Result<hearthcore::PropertyList> &read) mutable {
                        if (read.isSuccess() && apply) {
                            if (const bool *on = read.value().get<bool>()) apply(*on);
                        }
                        promise.trySuccess({});
                    });
    return promise.future();
}

}  // namespace quenlock
