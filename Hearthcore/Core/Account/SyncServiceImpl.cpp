#include "Hearthcore/Core/Account/SyncServiceImpl.h"

#include <algorithm>
#include <type_traits>
#include <unordered_set>
#include <variant>

#include "Hearthcore/Core/Account/SyncFutures.h"
#include "Hearthcore/Core/Foundation/Log.h"

namespace hearthcore {

using syncfutures::background;
using syncfutures::tiedTo;
using syncfutures::whenAll;

SyncService::~SyncService() = default;
InternalSyncService::~InternalSyncService() = default;

struct SyncServiceImpl::Pass {
    CancellationToken token;
    Promise<Unit> promise;
    // The uploads and deletions of this pass that failed.
    std::shared_ptr<std::atomic<std::size_t>> failedUploads = std::make_shared<std::atomic<std::size_t>>(0);
    std::shared_ptr<std::atomic<std::size_t>> failedDeletions = std::make_shared<std::atomic<std::size_t>>(0);
    // Whether the pass has read the items it uploads: a change made before then is uploaded by this pass.
    std::atomic<bool> uploadsListed{false};
    // Whether items changed after the pass had read its uploads (under the service's mutex): one partial pass
    // follows this one for them.
    bool changedAfterListing = false;

    // The error's text with what failed, for the log and the health event.
    std::string failureText(const SharedError &error) const;
};

namespace {

// The text form of an error: its case, its payload and its message.
std::string errorText(const SharedError &error) {
    std::string text = error.toDescriptiveString().value_or(std::string("ErrorType: ") + error.name());
    if (error.message()) text += " " + *error.message();
    return text;
}

// One key per (item, vault) pair.
std::string pairKey(const std::string &uuid, const std::string &vaultUuid) {
    return uuid + '\n' + vaultUuid;
}

Date minusSeconds(Date date, double seconds) {
    return date - std::chrono::duration<double>(seconds);
}

}  // namespace

std::string SyncServiceImpl::Pass::failureText(const SharedError &error) const {
    return errorText(error) +
           fmt::format(" (failed uploads: {}, failed deletions: {})", failedUploads->load(), failedDeletions->load());
}

std::shared_ptr<SyncServiceImpl> SyncServiceImpl::create(Services services) {
    std::shared_ptr<SyncServiceImpl> service(new SyncServiceImpl(std::move(services)));
    std::weak_ptr<SyncServiceImpl> weak = service;
    service->services_.vaultService->getLastSyncDate().onSuccess(background(), [weak](const Date &date) {
        auto self = weak.lock();
        if (!self) return;
        std::lock_guard lock(self->mutex_);
        if (!self->lastSyncDate_) self->lastSyncDate_ = date;  // a pass that ended meanwhile is newer
    });
    return service;
}

SyncServiceImpl::SyncServiceImpl(Services services) : services_(std::move(services)) {}

Date SyncServiceImpl::now() const {
    return services_.now ? services_.now() : Date(std::chrono::system_clock::now());
}

// ---- status

SyncServiceImpl::PassPtr SyncServiceImpl::beginPass() {
    PassPtr pass;
    SyncStatusReport report;
    {
        std::lock_guard lock(mutex_);
        if (syncStatus_ == SyncStatus::syncing) return nullptr;
        syncStatus_ = SyncStatus::syncing;
        pass = current_ = std::make_shared<Pass>();
        report = {syncStatus_, lastSyncDate_};
    }
    onSyncStatusChanged_.raise(report);
    return pass;
}

bool SyncServiceImpl::finishPass(const PassPtr &pass, SyncStatus status) {
    SyncStatusReport report;
    bool followUp = false;
    {
        std::lock_guard lock(mutex_);
        if (current_ != pass) return false;
        followUp = pass->changedAfterListing;
        current_.reset();
        syncStatus_ = status;
        if (status == SyncStatus::success) lastSyncDate_ = now();
        report = {syncStatus_, lastSyncDate_};
    }
    onSyncStatusChanged_.raise(report);
    if (status == SyncStatus::success) {
        bool stillSuccess;
        {
            std::lock_guard lock(mutex_);
            stillSuccess = syncStatus_ == SyncStatus::success;
        }
        if (stillSuccess) sendVaultSnapshot();
        // The items changed while this pass uploaded go up now rather than at the next sync. After a failure they
        // wait for the next pass, as the failed pass's own items do.
        if (followUp) syncOnlyUpdates();
    }
    return true;
}

void SyncServiceImpl::cancelSync() {
    PassPtr pass;
    {
        std::lock_guard lock(mutex_);
        pass = std::exchange(current_, nullptr);
        syncStatus_ = SyncStatus::cancelled;
    }
    if (pass) {
        pass->token.cancel();
        pass->promise.tryFailure(SharedError::syncError(SyncError::cancelled));
    }
    services_.vaultItemsSyncService->cancel();
}

Future<SyncStatusReport> SyncServiceImpl::getSyncStatus() {
    std::lock_guard lock(mutex_);
    return Future<SyncStatusReport>::succeeded({syncStatus_, lastSyncDate_});
}

void SyncServiceImpl::sendVaultSnapshot() {
    auto orvenel = services_.orvenelService;
    auto vault = services_.vaultService;
    if (!orvenel) return;
    orvenel->shouldSendSnapshot().onSuccess(background(), [orvenel, vault](bool should) {
        if (!should) return;
        orvenel->sendPendingEvents();
        vault->getVaultItems().onSuccess(background(), [orvenel](const std::vector<VaultItemPtr> &items) {
            std::int64_t logins = 0, cards = 0;
            for (const VaultItemPtr &item : items) {
                if (!item || !item->metadata()) continue;
                if (item->metadata()->type() == VaultItemType::loginItem) ++logins;
                if (item->metadata()->type() == VaultItemType::creditCardItem) ++cards;
            }
            orvenel->postVaultSnapshot(logins, cards, 0);
        });
    });
}

// ---- the item-change listener

void SyncServiceImpl::startListener() {
    std::lock_guard lock(mutex_);
    if (vaultChangeHandler_) return;
    vaultChangeHandler_ = services_.vaultService->vaultItemChangedEvent().addHandler(
        shared_from_this(),
        [](SyncServiceImpl &self, const LocalVaultItemChange &change) { self.onVaultChanged(change); });
}

void SyncServiceImpl::onVaultChanged(const LocalVaultItemChange &change) {
    const bool local = std::visit(
        [](const auto &c) {
            using C = std::decay_t<decltype(c)>;
            return std::is_same_v<C, LocalVaultItemChange::NewItem> ||
                   std::is_same_v<C, LocalVaultItemChange::UpdateItem> ||
                   std::is_same_v<C, LocalVaultItemChange::DeleteItem>;
        },
        change.change);
    if (!local) return;
    {
        // A batch of changes (an import's items, announced one by one once the batch is stored) makes one pass:
        // the changes announced before the pass under way has read its uploads go with it, rather than each
        // starting a pass of its own that is refused.
        // A change announced after that is remembered by the pass, which starts one more partial pass when it
        // ends: the pass refused now would leave the change waiting for the next sync.
        std::lock_guard lock(mutex_);
        if (current_) {
            if (current_->uploadsListed) current_->changedAfterListing = true;
            return;
        }
    }
    syncOnlyUpdates();
}

// ---- uploads

Future<std::vector<VaultItemPtr>> SyncServiceImpl::getVaultItemsToPush(const PassPtr &pass) {
    // The store finds the unsynced rows itself: a pass with nothing to upload reads and decrypts no item.
    Future<std::vector<VaultItemPtr>> read = services_.vaultService->getUnsyncedVaultItems();
    // Marked as the read completes, in the store's own turn: a change the store announces after it is not in the
    // list.
    read.onComplete(ExecutionContext::immediate(),
                    [pass](const Result<std::vector<VaultItemPtr>> &) { pass->uploadsListed = true; });
    return read.map(tiedTo(pass->token), [](const std::vector<VaultItemPtr> &items) { return items; });
}

Future<VaultItemPtr> SyncServiceImpl::pushVaultItem(const VaultItemPtr &item) {
    auto api = services_.apiService;
    auto vault = services_.vaultService;
    const std::string localUuid = item->uuid();
    return api->postVaultItem(item).flatMap(background(), [api, vault, localUuid](const PostedVaultItem &posted) {
        if (!posted.item) return Future<VaultItemPtr>::failed(SharedError::apiError(ApiError::other));
        // The row to rename is the one this device uploaded, whatever identifier the reply echoes.
        if (!posted.requestId.empty() && posted.requestId != localUuid)
            QL_LOG_WARNING("upload reply names request {} for {}", posted.requestId, localUuid);
        VaultItemPtr stored = posted.item;
        return syncfutures::recoverWith(
            vault->updateVaultItemSyncDate(stored, localUuid),
            [api, vault, localUuid, stored](const SharedError &error) {
                // The revision was edited or deleted while its upload was under way: the edit is not marked
                // synced (it is uploaded by the next pass), and the copy the web service just stored is withdrawn
                // so that no device keeps a second version of the item.
                return vault->getVaultItem(localUuid).flatMap(
                    background(), [api, localUuid, stored, error](const VaultItemPtr &still) {
                        if (still) return Future<VaultItemPtr>::failed(error);
                        QL_LOG_INFO("Syncing: {} changed during its upload, withdrawing {}", localUuid, stored->uuid());
                        return api->deleteVaultItem(stored->uuid(), stored->vaultUuid())
                            .map(ExecutionContext::immediate(), [stored](const DeletedVaultItem &) { return stored; });
                    });
            });
    });
}

Future<Unit> SyncServiceImpl::pushVaulItems(const PassPtr &pass) {
    auto self = shared_from_this();
    return getVaultItemsToPush(pass).flatMap(tiedTo(pass->token), [self, pass](const std::vector<VaultItemPtr> &items) {
        QL_LOG_INFO("Syncing: Pushing new vaultItems: {}", items.size());
        std::vector<Future<VaultItemPtr>> uploads;
        uploads.reserve(items.size());
        for (const VaultItemPtr &item : items) uploads.push_back(self->pushVaultItem(item));
        const std::size_t count = items.size();
        Future<Unit> pushed = syncfutures::settled(uploads, pass->failedUploads)
                                  .map(ExecutionContext::immediate(), [count](const Unit &) {
                                      QL_LOG_INFO("Syncing: Successfully pushed vaultItems: {}", count);
                                      return Unit{};
                                  });
        return syncfutures::recoverWith(pushed, [count](const SharedError &error) {
            QL_LOG_WARNING("pushing items failed with err: {}, the number of vaultitems potentially failed to push: {}",
                           errorText(error), count);
            return Future<Unit>::failed(error);
        });
    });
}

Future<Unit> SyncServiceImpl::pushDeleteVaultItems(const PassPtr &pass) {
    auto api = services_.apiService;
    auto vault = services_.vaultService;
    auto failed = pass->failedDeletions;
    return vault->getPendingDelete().flatMap(
        background(), [api, vault, failed](const std::vector<PendingDelete> &pending) {
            QL_LOG_INFO("Syncing: Deleting: {}", pending.size());
            std::vector<Future<Unit>> deletions;
            deletions.reserve(pending.size());
            for (const PendingDelete &pair : pending) {
                // The pair removed from the record is the one asked for, not one the reply names.
                deletions.push_back(api->deleteVaultItem(pair.uuid, pair.vaultUuid)
                                        .flatMap(background(), [vault, pair](const DeletedVaultItem &) {
                                            return vault->deleteFromPendingDelete(pair.uuid, pair.vaultUuid);
                                        }));
            }
            return syncfutures::settled(deletions, failed).map(ExecutionContext::immediate(), [](const Unit &) {
                QL_LOG_INFO("Syncing: Successfully deleted items");
                return Unit{};
            });
        });
}

// ---- the partial pass

Future<Unit> SyncServiceImpl::syncOnlyUpdates() {
    PassPtr pass = beginPass();
    if (!pass) {
        QL_LOG_INFO("not syncing because already syncing");
        return Future<Unit>::failed(SharedError::syncError(SyncError::inProgress));
    }
    auto self = shared_from_this();
    // Both steps end before the pass reports, so its report counts every failure.
    syncfutures::settled(std::vector<Future<Unit>>{pushVaulItems(pass), pushDeleteVaultItems(pass)}, nullptr)
        .onComplete(background(), [self, pass](const Result<Unit> &pushed) {
            if (pass->token.isCancelled()) return;
            if (pushed.hasError()) {
                QL_LOG_ERROR("Failed syncOnlyUpdates {}", pass->failureText(pushed.error()));
                self->finishPass(pass, SyncStatus::completedWithError);
                pass->promise.tryFailure(SharedError::syncError(SyncError::other));
                return;
            }
            // The uploads went through: a sync date that cannot be stored is logged, the pass still succeeds.
            self->services_.vaultService->updateSyncDate().onComplete(
                background(), [self, pass](const Result<Unit> &stored) {
                    if (stored.hasError())
                        QL_LOG_WARNING("couldn't store the sync date: {}", errorText(stored.error()));
                    self->finishPass(pass, SyncStatus::success);
                    pass->promise.trySuccess(Unit{});
                });
        });
    return pass->promise.future();
}

// ---- the full pass

Future<Unit> SyncServiceImpl::fetchVaults(const PassPtr &pass) {
    auto vault = services_.vaultService;
    return services_.apiService->getVaults().flatMap(tiedTo(pass->token), [vault](const std::vector<VaultPtr> &vaults) {
        std::vector<Future<VaultPtr>> stored;
        stored.reserve(vaults.size());
        for (const VaultPtr &v : vaults)
            if (v) stored.push_back(vault->updateOrInsertVault(v));
        const std::size_t count = stored.size();
        return whenAll(stored).map(ExecutionContext::immediate(), [count](const Unit &) {
            QL_LOG_INFO("Syncing: Successfully synced vaults: {}", count);
            return Unit{};
        });
    });
}

Future<SyncServiceImpl::SyncLists> SyncServiceImpl::fetchSyncLists() {
    auto api = services_.apiService;
    return services_.vaultService->getVaults().flatMap(background(), [api](const std::vector<VaultPtr> &vaults) {
        std::vector<Future<SyncLists::value_type>> lists;
        lists.reserve(vaults.size());
        for (const VaultPtr &v : vaults) {
            if (!v) continue;
            lists.push_back(api->syncVault(v->uuid()).map(
                ExecutionContext::immediate(), [uuid = v->uuid()](const SyncVaultResponse &response) {
                    return std::make_pair(std::make_shared<const SyncVaultResponse>(response), uuid);
                }));
        }
        return sequence(lists);
    });
}

Future<Unit> SyncServiceImpl::deleteFromSyncList(const std::vector<ItemPair> &pairs) {
    std::vector<Future<Unit>> deletions;
    deletions.reserve(pairs.size());
    for (const auto &[uuid, vaultUuid] : pairs)
        deletions.push_back(services_.vaultService->deleteVaultItemFromUuid(uuid, vaultUuid));
    return whenAll(deletions);
}

Future<Unit> SyncServiceImpl::clean6MonthsAfterNotSyncingFor6Months(
    std::shared_ptr<const std::vector<RemoteVaultItems>> remote,
    std::shared_ptr<const std::vector<VaultItemUuids>> local) {
    auto vault = services_.vaultService;
    const Date limit = minusSeconds(now(), kCleanupAge);
    Promise<Unit> promise;
    Future<Unit> out = promise.future();
    vault->getLastSyncDate().onComplete(
        background(), [vault, limit, remote, local, promise](const Result<Date> &last) mutable {
            if (last.hasError()) {
                QL_LOG_INFO(
                    "Syncing: no need to clean 6 months old vaultitems, this is the first time we're syncing probably");
                promise.trySuccess(Unit{});
                return;
            }
            if (!(last.value() < limit)) {
                QL_LOG_INFO("Syncing: no need to clean 6 months old vaultitems");
                promise.trySuccess(Unit{});
                return;
            }
            // Only items that reached the web service once (they carry a sync date) can be gone from it; items made
            // here and not uploaded yet stay. A vault whose list came back empty is left alone: an empty reply is no
            // proof that every item was deleted (the delete lists say that).
            auto swept = zip(vault->getSyncedVaultItems(), vault->getTrashedItems())
                             .flatMap(background(), [vault, remote, local](const auto &lists) {
                                 std::unordered_set<std::string> synced, listed, answered;
                                 for (const auto *list : {&lists.first, &lists.second})
                                     for (const VaultItemPtr &item : *list)
                                         if (item && item->dateSynced())
                                             synced.insert(pairKey(item->uuid(), item->vaultUuid()));
                                 for (const RemoteVaultItems &v : *remote) {
                                     if (!v.items.empty()) answered.insert(v.vaultUuid);
                                     for (const auto &item : v.items) listed.insert(pairKey(item.uuid, v.vaultUuid));
                                 }
                                 std::vector<Future<Unit>> deletions;
                                 for (const VaultItemUuids &v : *local) {
                                     if (!answered.count(v.vaultUUID)) continue;
                                     for (const auto &item : v.items) {
                                         const std::string key = pairKey(item.uuid, v.vaultUUID);
                                         if (listed.count(key) || !synced.count(key)) continue;
                                         deletions.push_back(vault->deleteVaultItemFromUuid(item.uuid, v.vaultUUID));
                                     }
                                 }
                                 return whenAll(deletions);
                             });
            promise.completeWith(syncfutures::recoverWith(
                swept.map(ExecutionContext::immediate(),
                          [](const Unit &) {
                              QL_LOG_INFO("Syncing: successfully cleaned 6 months old vaultitems");
                              return Unit{};
                          }),
                [](const SharedError &error) {
                    QL_LOG_ERROR("Syncing: failed 6 months clen old vaultitems");
                    return Future<Unit>::failed(error);
                }));
        });
    return out;
}

Future<Unit> SyncServiceImpl::updatePSL() {
    auto psl = services_.hostResolverSyncService;
    const Date limit = minusSeconds(now(), kPSLCheckAge);
    return services_.vaultService->getLastModifiedPSLDate().flatMap(
        background(), [psl, limit](const std::optional<Date> &stored) {
            if (!stored) return psl->syncDomains();
            if (limit > *stored) {
                return psl->shouldUpdatePSL().flatMap(background(), [psl](bool update) {
                    return update ? psl->syncDomains() : Future<Unit>::succeeded(Unit{});
                });
            }
            return Future<Unit>::succeeded(Unit{});
        });
}

Future<Unit> SyncServiceImpl::phaseC(const SyncLists &lists, const StoredUuids &held) {
    const std::vector<VaultItemUuids> &local = *held;
    auto remote = std::make_shared<std::vector<RemoteVaultItems>>();
    remote->reserve(lists.size());
    for (const auto &[response, vaultUuid] : lists) remote->push_back({response->itemsList, vaultUuid});

    // Remote deletions of items stored here, in the order of the lists; the stored pairs are gathered only when a
    // list names a deletion.
    std::unordered_set<std::string> stored;
    const bool anyDeleted =
        std::any_of(lists.begin(), lists.end(), [](const auto &list) { return !list.first->deleteList.empty(); });
    if (anyDeleted)
        for (const VaultItemUuids &v : local)
            for (const auto &item : v.items) stored.insert(pairKey(item.uuid, v.vaultUUID));
    std::vector<ItemPair> deletions;
    for (const auto &[response, vaultUuid] : lists)
        for (const auto &deleted : response->deleteList)
            if (stored.count(pairKey(deleted.uuid, deleted.vaultUuid)))
                deletions.emplace_back(deleted.uuid, deleted.vaultUuid);

    return whenAll(std::vector<Future<Unit>>{deleteFromSyncList(deletions),
                                             services_.vaultItemsSyncService->getVaultItemsInBatch(*remote, local),
                                             clean6MonthsAfterNotSyncingFor6Months(remote, held), updatePSL()});
}

Future<Unit> SyncServiceImpl::runPhases(const PassPtr &pass) {
    auto self = shared_from_this();
    Future<Unit> phaseA = syncfutures::settled(
        std::vector<Future<Unit>>{pushVaulItems(pass), pushDeleteVaultItems(pass), fetchVaults(pass)}, nullptr);
    return phaseA
        .flatMap(tiedTo(pass->token),
                 [self](const Unit &) {
                     // The lists' vault read is queued before the uuid read, so the requests go out while the
                     // store reads the uuids (the order of a call's arguments is the compiler's).
                     Future<SyncLists> lists = self->fetchSyncLists();
                     Future<StoredUuids> uuids = self->services_.vaultService->getVaultItemUuids().map(
                         ExecutionContext::immediate(), [](const std::vector<VaultItemUuids> &stored) {
                             return std::make_shared<const std::vector<VaultItemUuids>>(stored);
                         });
                     return zip(lists, uuids);
                 })
        .flatMap(tiedTo(pass->token), [self](const std::pair<SyncLists, StoredUuids> &phaseB) {
            return self->phaseC(phaseB.first, phaseB.second);
        });
}

Future<Unit> SyncServiceImpl::sync() {
    PassPtr pass = beginPass();
    if (!pass) {
        QL_LOG_INFO("not syncing because already syncing");
        return Future<Unit>::failed(SharedError::syncError(SyncError::inProgress));
    }
    auto self = shared_from_this();
    if (services_.achievementService) services_.achievementService->syncAchievements();
    services_.vaultService->prepareDB().onComplete(background(), [self, pass](const Result<Unit> &prepared) {
        if (prepared.hasError()) {
            // The status does not stay on syncing: the pass ends with an error the app sees.
            QL_LOG_WARNING("Not syncing - db is missing");
            self->finishPass(pass, SyncStatus::completedWithError);
            pass->promise.tryFailure(SharedError::syncError(SyncError::dbMissing));
            return;
        }
        if (pass->token.isCancelled()) return;
        self->runPhases(pass).onComplete(background(), [self, pass](const Result<Unit> &ran) {
            if (pass->token.isCancelled()) return;
            auto health = self->services_.healthMonitorService;
            if (ran.hasError()) {
                const std::string text = pass->failureText(ran.error());
                QL_LOG_ERROR("Syncing: failed {}", text);
                if (self->finishPass(pass, SyncStatus::completedWithError) && health)
                    health->postEvent("sync_failed", text);
                pass->promise.tryFailure(ran.error());
                return;
            }
            if (health) health->postEvent("sync_succeeded", std::nullopt);
            self->services_.vaultService->updateSyncDate().onComplete(background(), [self, pass](const Result<Unit> &) {
                self->finishPass(pass, SyncStatus::success);
                pass->promise.trySuccess(Unit{});
            });
        });
    });
    return pass->promise.future();
}

}  // namespace hearthcore
