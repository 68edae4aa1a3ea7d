#include "Quenlock/Link/ClientAgentService.h"

#include <algorithm>

#include "Hearthcore/Core/Foundation/Log.h"

namespace quenlock {

using hearthcore::Future;
using hearthcore::Unit;
using hearthcore::archive::Date;
using hearthcore::archive::Value;
using hearthcore::link::Exports;
using hearthcore::link::Values;

namespace {

std::optional<int64_t> integerAt(const Values &arguments, size_t index) {
    if (index >= arguments.size()) return std::nullopt;
    if (const auto *i = arguments[index].get<int64_t>()) return *i;
    return std::nullopt;
}

std::string textAt(const Values &arguments, size_t index) {
    if (index >= arguments.size()) return {};
    const auto *s = arguments[index].get<std::string>();
    return s ? *s : std::string();
}

Value valueAt(const Values &arguments, size_t index) {
    return index < arguments.size() ? arguments[index] : Value();
}

Future<Values> served() {
    return Future<Values>::succeeded({});
}

}  // namespace

const std::vector<std::string> &ClientAgentService::updateStatusNames() {
    static const std::vector<std::string> names{"disabled",           "updateReady",       "installingUpdate",
                                                "checkingForUpdates", "noUpdateAvailable", "updateCheckFailed",
                                                "installFailed"};
    return names;
}

ClientAgentService::ClientAgentService() = default;

std::shared_ptr<const Exports> ClientAgentService::exports(std::shared_ptr<hearthcore::Queue> queue) {
    if (exports_ && exports_->queue() == queue) return exports_;
    auto exports = std::make_shared<Exports>(hearthcore::link::clientAgentProtocol(), std::move(queue));
    // The handlers run on the exports' queue while the service lives: the agent link owns both.
    exports->on("appCommandReceivedWithAppCommand:", [](const Values &) { return served(); });
    exports->on("syncStatusChanged:date:", [this](const Values &a) {
        const auto status = integerAt(a, 0);
        if (!status || *status < 0 || *status > 4) {
            QL_LOG_ERROR("SyncService not found or SyncStatus missing");
            return served();
        }
        SyncStatusChange change{static_cast<int>(*status), std::nullopt};
        if (a.size() > 1) {
            if (const auto *date = a[1].get<Date>()) change.date = *date;
        }
        QL_LOG_INFO("syncStatusChanged triggered");
        onSyncStatusChanged.raise(change);
        return served();
    });
    exports->on("achievementsChanged", [this](const Values &) {
        achievementsChangedEvent.raise(Unit{});
        return served();
    });
    exports->on("updateStatusChanged:", [this](const Values &a) {
        const std::string name = textAt(a, 0);
        const auto &names = updateStatusNames();
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            QL_LOG_ERROR("UpdateService not found or invalid UpdateStatus");
            return served();
        }
        onUpdateStatusChanged.raise(name);
        return served();
    });
    auto change = [this](VaultItemChange::Kind kind) {
        return [this, kind](const Values &a) {
            VaultItemChange c{kind, valueAt(a, 0), {}, {}};
            if (kind == VaultItemChange::Kind::updateItem) c.second = valueAt(a, 1);
            if (kind == VaultItemChange::Kind::syncedLocalItem) c.oldUuid = textAt(a, 1);
            if (kind == VaultItemChange::Kind::clearItems) c.item = Value();
            vaultItemChangedEvent.raise(c);
            return served();
        };
    };
    using K = VaultItemChange::Kind;
    exports->on("vaultItemChangedNewItem:", change(K::newItem));
    exports->on("vaultItemChangedSyncedNewItem:", change(K::syncNewItem));
    exports->on("vaultItemChangedUpdateItem:new:", change(K::updateItem));
    exports->on("vaultItemChangedDeleteItem:", change(K::deleteItem));
    exports->on("vaultItemChangedSyncedLocalItem:oldUuid:", change(K::syncedLocalItem));
    exports->on("vaultItemChangedSyncedDelete:", change(K::syncedDelete));
    exports->on("vaultItemChangedClearItems", change(K::clearItems));
    exports->on("vaultItemSynced:oldUuid:", [this](const Values &a) {
        QL_LOG_DEBUG("vaultItem synced");
        vaultItemSyncedEvent.raise(VaultItemSynced{valueAt(a, 0), textAt(a, 1)});
        return served();
    });
    exports->on("vaultStatusChanged:", [this](const Values &a) {
        const auto status = integerAt(a, 0);
        QL_LOG_INFO("vault status changed triggered {}", status ? std::to_string(*status) : std::string("none"));
        if (!status || *status < 0 || *status > 4) return served();
        vaultLockEvent.raise(static_cast<int>(*status));
        return served();
    });
    exports->on("browserExtensionInstalled:", [this](const Values &a) {
        browserExtensionInstalledEvent.raise(textAt(a, 0));
        return served();
    });
    exports_ = std::move(exports);
    return exports_;
}

}  // namespace quenlock
