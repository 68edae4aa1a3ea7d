#include "Hearthcore/Core/Account/VaultItemsSyncServiceImpl.h"

#include <algorithm>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include "Hearthcore/Core/Account/SyncFutures.h"
#include "Hearthcore/Core/Foundation/Log.h"

namespace hearthcore {

VaultItemsSyncService::~VaultItemsSyncService() = default;

VaultItemsSyncServiceImpl::VaultItemsSyncServiceImpl(std::shared_ptr<ApiClientService> apiService,
                                                     std::shared_ptr<InternalVaultService> vaultService)
    : apiService_(std::move(apiService)), vaultService_(std::move(vaultService)) {}

std::vector<std::vector<VaultItemsSyncServiceImpl::Batch>> VaultItemsSyncServiceImpl::getUuidsInBatches(
    const std::vector<RemoteVaultItems> &remote, const std::vector<VaultItemUuids> &local) {
    auto remoteCount = std::accumulate(remote.begin(), remote.end(), std::size_t{0},
                                       [](std::size_t n, const RemoteVaultItems &v) { return n + v.items.size(); });
    auto localCount = std::accumulate(local.begin(), local.end(), std::size_t{0},
                                      [](std::size_t n, const VaultItemUuids &v) { return n + v.items.size(); });
    QL_LOG_DEBUG("Syncing: remote items count: {}, local items count: {}", remoteCount, localCount);

    std::vector<std::vector<Batch>> out;
    out.reserve(remote.size());
    for (const RemoteVaultItems &vault : remote) {
        std::vector<Batch> &batches = out.emplace_back();
        auto entry = std::find_if(local.begin(), local.end(),
                                  [&](const VaultItemUuids &v) { return v.vaultUUID == vault.vaultUuid; });
        // Whether each stored item carries content; a vault not stored here has no items. Keyed by the stored
        // identifiers themselves, which outlive the lookup.
        std::unordered_map<std::string_view, bool> stored;
        if (entry != local.end()) {
            stored.reserve(entry->items.size());
            for (const VaultItemUuids::Item &item : entry->items) stored.emplace(item.uuid, item.hasContent);
        }
        for (const SyncVaultResponse::Item &item : vault.items) {
            auto found = stored.find(std::string_view(item.uuid));
            if (found != stored.end() && found->second == item.shouldBeRevealed) continue;
            if (batches.empty() || batches.back().size() >= numberOfItemsPerBatch) batches.emplace_back();
            batches.back().push_back({item.uuid, vault.vaultUuid});
        }
    }
    return out;
}

namespace {

// What became of one batch: the items handed to the vault service, the entries that could not be read or were
// refused, and the items older than a revision stored here.
struct BatchOutcome {
    std::size_t stored = 0;
    std::size_t failed = 0;
    std::size_t older = 0;
};

}  // namespace

Future<Unit> VaultItemsSyncServiceImpl::getVaultItemsInBatch(const std::vector<RemoteVaultItems> &remote,
                                                             const std::vector<VaultItemUuids> &local) {
    std::vector<Batch> batches;
    for (auto &vault : getUuidsInBatches(remote, local))
        for (auto &batch : vault) batches.push_back(std::move(batch));
    if (batches.empty()) return Future<Unit>::succeeded(Unit{});

    Promise<Unit> promise;
    CancellationToken token;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(running_, [](const Promise<Unit> &p) { return p.isCompleted(); });
        running_.push_back(promise);
        token = token_;
    }
    std::vector<Future<BatchOutcome>> outcomes;
    outcomes.reserve(batches.size());
    auto vaultService = vaultService_;
    // Read beside the requests: a download never replaces what this device holds by an older revision of it.
    Future<std::shared_ptr<const NewestSyncDates>> newest = vaultService->getNewestSyncDates();
    std::size_t requested = 0;
    for (const Batch &batch : batches) {
        requested += batch.size();
        outcomes.push_back(zip(apiService_->getVaultItemsInBatch(batch), newest)
                               .flatMap(syncfutures::tiedTo(token), [vaultService](const auto &both) {
                                   const VaultItemsBatch &reply = both.first;
                                   const NewestSyncDates &held = *both.second;
                                   BatchOutcome outcome;
                                   outcome.failed = reply.errors.size();
                                   std::vector<Future<VaultItemPtr>> inserts;
                                   inserts.reserve(reply.items.size());
                                   for (const VaultItemPtr &item : reply.items) {
                                       // Without a sync date the item would count as made here and be uploaded
                                       // again as a new one.
                                       if (!item || !item->dateSynced()) {
                                           QL_LOG_WARNING("Syncing: downloaded item {} has no sync date",
                                                          item ? item->uuid() : std::string());
                                           ++outcome.failed;
                                           continue;
                                       }
                                       auto stored = held.find(syncedItemKey(item->vaultUuid(), item->itemUuid()));
                                       if (stored != held.end() && *item->dateSynced() < stored->second) {
                                           QL_LOG_WARNING(
                                               "Syncing: {} is older than the revision of its item stored "
                                               "here, not applied",
                                               item->uuid());
                                           ++outcome.older;
                                           continue;
                                       }
                                       inserts.push_back(vaultService->insertIfNotPresent(item));
                                   }
                                   return syncfutures::inOrder(inserts).map(
                                       ExecutionContext::immediate(),
                                       [outcome](const std::vector<VaultItemPtr> &done) mutable {
                                           outcome.stored = done.size();
                                           return outcome;
                                       });
                               }));
    }
    syncfutures::inOrder(outcomes).onComplete(
        syncfutures::background(), [promise, token, requested](const Result<std::vector<BatchOutcome>> &r) mutable {
            if (token.isCancelled()) return;  // cancel() has failed the promise already
            if (r.hasError()) {
                promise.tryFailure(r.error());
                return;
            }
            BatchOutcome total;
            for (const BatchOutcome &batch : r.value()) {
                QL_LOG_INFO("persisted: {}", batch.stored);
                total.failed += batch.failed;
                total.older += batch.older;
            }
            if (total.failed + total.older > 0) {
                // What was not stored is still missing here, so the next pass asks for it again.
                const std::string text = fmt::format(
                    "{} of {} items not downloaded: {} unreadable or refused, {} older than the revision stored here",
                    total.failed + total.older, requested, total.failed, total.older);
                QL_LOG_WARNING("Syncing: {}", text);
                promise.tryFailure(SharedError::generalError(text));
                return;
            }
            promise.trySuccess(Unit{});
        });
    return promise.future();
}

void VaultItemsSyncServiceImpl::cancel() {
    std::vector<Promise<Unit>> running;
    CancellationToken cancelled;
    {
        std::lock_guard lock(mutex_);
        cancelled = std::exchange(token_, CancellationToken());
        running.swap(running_);
    }
    cancelled.cancel();
    for (Promise<Unit> &promise : running) promise.tryFailure(SharedError::syncError(SyncError::cancelled));
}

}  // namespace hearthcore
