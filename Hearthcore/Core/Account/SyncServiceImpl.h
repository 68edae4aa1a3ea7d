// The one object of the helper that synchronises the local vault with the web service.
//
// One pass runs at a time: the switch to syncing is one step under the service's lock, so a second request is
// refused with inProgress whatever thread it comes from. Every pass carries its own cancellation token; only the
// pass that is current may report its end, so a cancelled pass never changes the status of a later one.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Hearthcore/Core/Account/HostResolverSyncService.h"
#include "Hearthcore/Core/Account/SyncService.h"
#include "Hearthcore/Core/Account/VaultItemsSyncService.h"
#include "Hearthcore/Core/Engagement/AchievementService.h"
#include "Hearthcore/Core/Engagement/AnalyticsService.h"
#include "Hearthcore/Core/Storage/VaultService.h"
#include "Hearthcore/Core/WebService/ApiClientService.h"
#include "Hearthcore/Core/WebService/HealthMonitorService.h"

namespace hearthcore {

class HEARTHCORE_EXPORT SyncServiceImpl final : public InternalSyncService,
                                                public std::enable_shared_from_this<SyncServiceImpl> {
public:
    // A device that has not completed a pass for longer than this drops the items the web service no longer lists.
    static constexpr double kCleanupAge = 15552000.0;
    // The public suffix list is checked once its stored date is older than this.
    static constexpr double kPSLCheckAge = 604800.0;

    struct Services {
        std::shared_ptr<ApiClientService> apiService;
        std::shared_ptr<InternalVaultService> vaultService;
        std::shared_ptr<HealthMonitorService> healthMonitorService;
        std::shared_ptr<VaultItemsSyncService> vaultItemsSyncService;
        std::shared_ptr<InternalAchievementService> achievementService;
        std::shared_ptr<OrvenelService> orvenelService;
        std::shared_ptr<HostResolverSyncService> hostResolverSyncService;
        // The current time; empty: the system clock.
        std::function<Date()> now;
    };

    // Builds the service and starts reading the last sync date.
    static std::shared_ptr<SyncServiceImpl> create(Services services);
    SyncServiceImpl(const SyncServiceImpl &) = delete;
    SyncServiceImpl &operator=(const SyncServiceImpl &) = delete;

    Future<Unit> sync() override;
    void cancelSync() override;
    Future<SyncStatusReport> getSyncStatus() override;
    Event<SyncStatusReport> &onSyncStatusChanged() override { return onSyncStatusChanged_; }
    Future<Unit> syncOnlyUpdates() override;
    void startListener() override;

    // The item change that the listener received.
    void onVaultChanged(const LocalVaultItemChange &change);

private:
    struct Pass;
    using PassPtr = std::shared_ptr<Pass>;
    // Each vault's lists (an entry per item) with the vault's uuid, and the identifiers stored here: shared from the
    // reply on, so that the steps of a pass hand them on without copying them.
    using SyncLists = std::vector<std::pair<std::shared_ptr<const SyncVaultResponse>, std::string>>;
    using StoredUuids = std::shared_ptr<const std::vector<VaultItemUuids>>;
    using ItemPair = std::pair<std::string, std::string>;  // (item uuid, vault uuid)

    explicit SyncServiceImpl(Services services);
    Date now() const;

    // Switches to syncing and raises it; nothing when a pass runs.
    PassPtr beginPass();
    // The end of `pass`: stores and raises the status when the pass is still the current one (and then true).
    bool finishPass(const PassPtr &pass, SyncStatus status);
    void sendVaultSnapshot();

    Future<std::vector<VaultItemPtr>> getVaultItemsToPush(const PassPtr &pass);
    Future<Unit> pushVaulItems(const PassPtr &pass);
    Future<VaultItemPtr> pushVaultItem(const VaultItemPtr &item);
    Future<Unit> pushDeleteVaultItems(const PassPtr &pass);
    Future<Unit> fetchVaults(const PassPtr &pass);
    Future<SyncLists> fetchSyncLists();
    Future<Unit> deleteFromSyncList(const std::vector<ItemPair> &pairs);
    // The lists are shared, not copied: a pass's lists hold an entry per item.
    Future<Unit> clean6MonthsAfterNotSyncingFor6Months(std::shared_ptr<const std::vector<RemoteVaultItems>> remote,
                                                       std::shared_ptr<const std::vector<VaultItemUuids>> local);
    Future<Unit> updatePSL();
    Future<Unit> runPhases(const PassPtr &pass);
    Future<Unit> phaseC(const SyncLists &lists, const StoredUuids &local);

    Services services_;
    Event<SyncStatusReport> onSyncStatusChanged_;
    std::mutex mutex_;
    SyncStatus syncStatus_ = SyncStatus::none;
    std::optional<Date> lastSyncDate_;
    PassPtr current_;
    std::shared_ptr<Disposable> vaultChangeHandler_;
};

}  // namespace hearthcore
