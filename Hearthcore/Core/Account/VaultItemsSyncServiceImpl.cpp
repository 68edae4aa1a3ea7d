#include "Core/Account/VaultItemsSyncServiceImpl.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "Core/Account/SyncFutures.h"
#include "Core/Foundation/Log.h"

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
        // Whether each stored item carries content; a vault not stored here has no items.
        std::unordered_map<std::string, bool> stored;
        if (entry != local.end()) {
            stored.reserve(entry->items.size());
            for (const VaultItemUuids::Item &item : entry->items) stored.emplace(item.uuid, item.hasContent);
        }
        for (const SyncVaultResponse::Item &item : vault.items) {
            auto found = stored.find(item.uuid);
            if (found != stored.end() && found->second == item.shouldBeRevealed) continue;
            if (batches.empty() || batches.back().size() >= numberOfItemsPerBatch) batches.emplace_back();
            batches.back().push_back({item.uuid, vault.vaultUuid});
        }
    }
    return out;
}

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
    std::vector<Future<std::vector<VaultItemPtr>>> stored;
    stored.reserve(batches.size());
    auto vaultService = vaultService_;
    for (const Batch &batch : batches) {
        // Unreadable entries of a reply are skipped; the batch fails only with the request or an insert.
        stored.push_back(apiService_->getVaultItemsInBatch(batch).flatMap(
            syncfutures::tiedTo(token), [vaultService](const VaultItemsBatch &reply) {
                std::vector<Future<VaultItemPtr>> inserts;
                inserts.reserve(reply.items.size());
                for (const VaultItemPtr &item : reply.items) inserts.push_back(vaultService->insertIfNotPresent(item));
                return syncfutures::inOrder(inserts);
            }));
    }
    syncfutures::inOrder(stored).onComplete(
        syncfutures::background(), [promise, token](const Result<std::vector<std::vector<VaultItemPtr>>> &r) mutable {
            if (token.isCancelled()) return;  // cancel() has failed the promise already
            if (r.hasError()) {
                promise.tryFailure(r.error());
                return;
            }
            for (const auto &batch : r.value()) QL_LOG_INFO("persisted: {}", batch.size());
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
