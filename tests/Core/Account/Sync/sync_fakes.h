// Stand-ins around the sync service: a web service holding items in memory (replies can be held back and failed),
// a vault store in memory, and recorders for health events, snapshots and the host resolver.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Hearthcore/Core/Account/HostResolverSyncService.h"
#include "Hearthcore/Core/Account/SyncServiceImpl.h"
#include "Hearthcore/Core/Account/VaultItemsSyncServiceImpl.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "tests/Core/Account/account_support.h"
#include "tests/support/fake_api_client.h"

namespace synctest {

using namespace hearthcore;

using accounttest::await;
using accounttest::eventually;
using accounttest::RecordingHealth;

inline Date at(double seconds) {
    return Date(std::chrono::duration<double>(seconds));
}
inline constexpr double kDay = 86400.0;
inline const Date kNow = at(1.8e9);

// A login revision; `synced` gives it a sync date, `content` a non-empty content.
inline VaultItemPtr item(const std::string &uuid, const std::string &vault = "V", bool synced = false,
                         bool content = true, const std::string &name = "") {
    auto metadata = std::make_shared<LoginItemMetadata>(name.empty() ? uuid : name, std::nullopt, std::nullopt,
                                                        std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                        std::nullopt, std::nullopt, false, std::nullopt);
    Json dict = {{"uuid", uuid}, {"vaultUuid", vault}, {"itemUuid", "I-" + uuid}, {"keyGenerator", "kg"}};
    if (synced) dict["dateSynced"] = 1.7e12;
    return LoginItem::fromDictionary(metadata, content ? std::make_shared<EncryptedContent>("sealed") : nullptr, dict);
}

// Replies that a test completes by hand.
template <class T>
struct Held {
    std::mutex mutex;
    std::vector<std::pair<std::string, Promise<T>>> waiting;
    Future<T> hold(const std::string &key) {
        std::lock_guard lock(mutex);
        waiting.emplace_back(key, Promise<T>());
        return waiting.back().second.future();
    }
    std::size_t size() {
        std::lock_guard lock(mutex);
        return waiting.size();
    }
    // Completes the held reply of `key` (the first one) with `make(key)`.
    bool release(const std::string &key, const std::function<Result<T>(const std::string &)> &make) {
        std::optional<Promise<T>> promise;
        {
            std::lock_guard lock(mutex);
            for (auto it = waiting.begin(); it != waiting.end(); ++it) {
                if (it->first != key) continue;
                promise = it->second;
                waiting.erase(it);
                break;
            }
        }
        if (!promise) return false;
        promise->tryComplete(make(key));
        return true;
    }
};

// The web service: vaults, their current items (uuid -> revision) and deletions.
class FakeSyncApi : public testsupport::FakeApiClient {
public:
    FakeSyncApi() { vaults.push_back(std::make_shared<Vault>("Main", "V", std::nullopt)); }

    // The stored copy of an upload: a server uuid and a sync date.
    static VaultItemPtr serverCopy(const VaultItemPtr &local) {
        return item("S-" + local->uuid(), local->vaultUuid(), true, local->isAvailable(),
                    local->metadata() ? local->metadata()->name() : "");
    }

    Future<PostedVaultItem> postVaultItem(const VaultItemPtr &local) override {
        {
            std::lock_guard lock(mutex);
            posted.push_back(local->uuid());
            if (auto failure = find(postFailures, local->uuid())) return Future<PostedVaultItem>::failed(*failure);
        }
        if (holdPosts)
            return heldPosts.hold(local->uuid()).flatMap(ExecutionContext::immediate(), [this, local](const Unit &) {
                return Future<PostedVaultItem>::succeeded(store(local));
            });
        return Future<PostedVaultItem>::succeeded(store(local));
    }
    PostedVaultItem store(const VaultItemPtr &local) {
        VaultItemPtr copy = serverCopy(local);
        std::lock_guard lock(mutex);
        current[copy->vaultUuid()][copy->uuid()] = copy;
        return {copy, echoedRequestId.empty() ? local->uuid() : echoedRequestId};
    }
    Future<DeletedVaultItem> deleteVaultItem(const std::string &uuid, const std::string &vaultUuid) override {
        std::lock_guard lock(mutex);
        deleted.push_back(uuid);
        if (auto failure = find(deleteFailures, uuid)) return Future<DeletedVaultItem>::failed(*failure);
        if (current[vaultUuid].erase(uuid)) tombstones[vaultUuid].push_back(uuid);
        return Future<DeletedVaultItem>::succeeded({uuid, vaultUuid});
    }
    Future<std::vector<std::shared_ptr<Vault>>> getVaults() override {
        std::lock_guard lock(mutex);
        ++vaultReads;
        if (vaultsError) return Future<std::vector<std::shared_ptr<Vault>>>::failed(*vaultsError);
        return Future<std::vector<std::shared_ptr<Vault>>>::succeeded(vaults);
    }
    Future<SyncVaultResponse> syncVault(const std::string &vaultUuid) override {
        std::lock_guard lock(mutex);
        syncRequests.push_back(vaultUuid);
        if (syncError) return Future<SyncVaultResponse>::failed(*syncError);
        SyncVaultResponse out;
        for (const auto &[uuid, revision] : current[vaultUuid])
            out.itemsList.push_back({uuid, revision->isAvailable()});
        for (const auto &uuid : tombstones[vaultUuid]) out.deleteList.push_back({uuid, vaultUuid});
        for (const auto &uuid : phantoms[vaultUuid]) out.itemsList.push_back({uuid, true});
        return Future<SyncVaultResponse>::succeeded(out);
    }
    Future<VaultItemsBatch> getVaultItemsInBatch(const std::vector<BatchItemRequest> &requests) override {
        VaultItemsBatch out;
        std::optional<SharedError> failure;
        {
            std::lock_guard lock(mutex);
            batches.push_back(requests);
            for (const auto &request : requests) {
                if (auto f = find(batchFailures, request.uuid)) failure = f;
                auto &vault = current[request.vaultUuid];
                auto it = vault.find(request.uuid);
                if (it != vault.end())
                    out.items.push_back(it->second);
                else
                    out.errors.push_back(SharedError::apiError(ApiError::other));
            }
        }
        Result<VaultItemsBatch> reply = failure ? Result<VaultItemsBatch>(*failure) : Result<VaultItemsBatch>(out);
        if (holdBatches) {
            return heldBatches.hold(requests.front().uuid)
                .flatMap(ExecutionContext::immediate(),
                         [reply](const Unit &) { return Future<VaultItemsBatch>::completed(reply); });
        }
        return Future<VaultItemsBatch>::completed(reply);
    }
    Future<Date> getPublicSuffixListLastModified() override {
        std::lock_guard lock(mutex);
        ++pslHeads;
        if (!pslDate) return Future<Date>::failed(SharedError::apiError(ApiError::cantReachApi));
        return Future<Date>::succeeded(*pslDate);
    }
    Future<std::vector<uint8_t>> getPublicSuffixList() override {
        std::lock_guard lock(mutex);
        ++pslDownloads;
        if (!pslBytes) return Future<std::vector<uint8_t>>::failed(SharedError::apiError(ApiError::cantReachApi));
        return Future<std::vector<uint8_t>>::succeeded(*pslBytes);
    }

    std::size_t currentCount(const std::string &vault = "V") {
        std::lock_guard lock(mutex);
        return current[vault].size();
    }
    std::vector<std::string> postedUuids() {
        std::lock_guard lock(mutex);
        return posted;
    }
    std::vector<std::string> deletedUuids() {
        std::lock_guard lock(mutex);
        return deleted;
    }
    std::vector<std::vector<BatchItemRequest>> batchRequests() {
        std::lock_guard lock(mutex);
        return batches;
    }

    std::mutex mutex;
    std::vector<std::shared_ptr<Vault>> vaults;
    std::map<std::string, std::map<std::string, VaultItemPtr>> current;
    std::map<std::string, std::vector<std::string>> tombstones;
    // Listed in the sync lists but never served.
    std::map<std::string, std::vector<std::string>> phantoms;
    std::map<std::string, SharedError> postFailures, deleteFailures, batchFailures;
    std::optional<SharedError> vaultsError, syncError;
    std::atomic<bool> holdPosts{false}, holdBatches{false};
    // The request id the upload replies echo; empty: the uploaded item's uuid.
    std::string echoedRequestId;
    Held<Unit> heldPosts, heldBatches;
    std::vector<std::string> posted, deleted, syncRequests;
    std::vector<std::vector<BatchItemRequest>> batches;
    int vaultReads = 0, pslHeads = 0, pslDownloads = 0;
    std::optional<Date> pslDate;
    std::optional<std::vector<uint8_t>> pslBytes;

private:
    static std::optional<SharedError> find(const std::map<std::string, SharedError> &failures,
                                           const std::string &uuid) {
        auto it = failures.find(uuid);
        if (it == failures.end()) return std::nullopt;
        return it->second;
    }
};

// The vault store: revisions by uuid (trash kept apart), vaults, pending deletions and the general values.
class FakeSyncVault : public InternalVaultService {
public:
    template <class T>
    static Future<T> unused() {
        return Future<T>::failed(SharedError::vaultError(VaultError::other));
    }
    template <class T>
    static Future<T> ok(T value) {
        return Future<T>::succeeded(std::move(value));
    }

    void put(const VaultItemPtr &revision, bool trashed = false) {
        std::lock_guard lock(mutex);
        items[revision->uuid()] = revision;
        if (trashed) trash.insert(revision->uuid());
    }
    VaultItemPtr find(const std::string &uuid) {
        std::lock_guard lock(mutex);
        auto it = items.find(uuid);
        return it == items.end() ? nullptr : it->second;
    }
    std::set<std::string> uuids() {
        std::lock_guard lock(mutex);
        std::set<std::string> out;
        for (const auto &[uuid, revision] : items) out.insert(uuid);
        return out;
    }
    // An edit: `replacement` takes the place of `uuid`.
    void replace(const std::string &uuid, const VaultItemPtr &replacement) {
        std::lock_guard lock(mutex);
        items.erase(uuid);
        items[replacement->uuid()] = replacement;
    }

    std::string getName() const override { return "VaultService"; }
    Future<std::string> getMainVaultUuid(const std::optional<std::string> &v) override { return ok(v.value_or("V")); }
    Future<VaultItemPtr> getVaultItem(const std::string &uuid) override { return ok(find(uuid)); }
    Future<std::vector<VaultItemPtr>> getVaultItems() override { return list(false); }
    Future<std::vector<VaultItemPtr>> getTrashedItems() override { return list(true); }
    Future<VaultItemPtr> updateVaultItem(const VaultItemPtr &, const VaultItemPtr &, bool) override {
        return unused<VaultItemPtr>();
    }
    Future<VaultItemPtr> trashVaultItem(const VaultItemPtr &, bool) override { return unused<VaultItemPtr>(); }
    Future<VaultItemPtr> restoreVaultItem(const VaultItemPtr &, bool) override { return unused<VaultItemPtr>(); }
    Future<std::vector<VaultItemPtr>> bulkInsertVaultItems(const std::vector<VaultItemPtr> &) override {
        return unused<std::vector<VaultItemPtr>>();
    }
    Future<Unit> deleteVaultItem(const VaultItemPtr &, bool) override { return unused<Unit>(); }
    Future<Unit> createDB() override { return ok(Unit{}); }
    Future<std::vector<std::string>> getBrowsers() override { return ok(std::vector<std::string>{}); }
    Event<LocalVaultItemChange> &vaultItemChangedEvent() override { return changed; }
    Event<VaultItemSynced> &vaultItemSyncedEvent() override { return synced; }
    Future<Unit> verifyDBSchema() override { return ok(Unit{}); }
    Future<VaultPtr> createVault(const std::string &) override { return unused<VaultPtr>(); }
    Future<VaultPtr> updateOrInsertVault(const VaultPtr &vault) override {
        std::lock_guard lock(mutex);
        for (auto &v : vaults)
            if (v->uuid() == vault->uuid()) return ok(v = vault);
        vaults.push_back(vault);
        return ok(vault);
    }
    Future<std::vector<VaultPtr>> getVaults() override {
        std::lock_guard lock(mutex);
        return ok(vaults);
    }
    Future<VaultPtr> getMainVault() override { return unused<VaultPtr>(); }
    Future<std::vector<VaultItemUuids>> getVaultItemUuids() override {
        std::lock_guard lock(mutex);
        std::vector<VaultItemUuids> out;
        for (const auto &v : vaults) {
            VaultItemUuids entry{{}, v->uuid()};
            for (const auto &[uuid, revision] : items)
                if (revision->vaultUuid() == v->uuid()) entry.items.push_back({uuid, revision->isAvailable()});
            out.push_back(entry);
        }
        return ok(out);
    }
    Future<std::vector<VaultItemPtr>> getSyncedVaultItems() override {
        std::vector<VaultItemPtr> out;
        const std::vector<VaultItemPtr> active = await(list(false)).value();
        for (const auto &revision : active)
            if (revision->dateSynced()) out.push_back(revision);
        return ok(out);
    }
    Future<std::vector<PendingDelete>> getPendingDelete() override {
        std::lock_guard lock(mutex);
        return ok(pending);
    }
    Future<Unit> deleteFromPendingDelete(const std::string &uuid, const std::string &vaultUuid) override {
        std::lock_guard lock(mutex);
        std::erase(pending, PendingDelete{uuid, vaultUuid});
        return ok(Unit{});
    }
    Future<VaultItemPtr> getVaultItemOnlyIfUniqueKeyGenerator(const std::string &) override {
        return unused<VaultItemPtr>();
    }
    Future<Unit> deleteVaultItemFromUuid(const std::string &uuid, const std::string &) override {
        VaultItemPtr removed;
        {
            std::lock_guard lock(mutex);
            auto it = items.find(uuid);
            if (it == items.end()) return ok(Unit{});
            removed = it->second;
            items.erase(it);
            trash.erase(uuid);
            ++syncedDeletes;
        }
        changed.raise(LocalVaultItemChange::syncedDelete(removed));
        return ok(Unit{});
    }
    Future<VaultItemPtr> updateVaultItemSyncDate(const VaultItemPtr &stored, const std::string &oldUuid) override {
        std::lock_guard lock(mutex);
        auto it = items.find(oldUuid);
        if (it == items.end()) return unused<VaultItemPtr>();
        const bool trashed = trash.erase(oldUuid) > 0;
        items.erase(it);
        items[stored->uuid()] = stored;
        if (trashed) trash.insert(stored->uuid());
        return ok(stored);
    }
    Future<VaultItemPtr> insertIfNotPresent(const VaultItemPtr &revision) override {
        std::lock_guard lock(mutex);
        ++inserts;
        if (insertFailure && revision->uuid() == *insertFailure) return unused<VaultItemPtr>();
        for (const auto &p : pending)
            if (p.uuid == revision->uuid()) return ok(revision);
        items[revision->uuid()] = revision;
        return ok(revision);
    }
    bool isDBPresent() const override { return true; }
    Future<Unit> prepareDB() override { return dbMissing ? unused<Unit>() : ok(Unit{}); }
    Future<Unit> deleteDB(const std::optional<std::string> &) override { return unused<Unit>(); }
    Future<Date> getLastSyncDate() override {
        std::lock_guard lock(mutex);
        if (!lastSync) return unused<Date>();
        return ok(*lastSync);
    }
    Future<Unit> updateSyncDate() override {
        std::lock_guard lock(mutex);
        lastSync = now ? now() : Date(std::chrono::system_clock::now());
        ++syncDateWrites;
        return ok(Unit{});
    }
    Future<Unit> addCertificate(const BrowserCertificate &) override { return unused<Unit>(); }
    Future<std::vector<BrowserCertificate>> getAllowedCertificates() override {
        return unused<std::vector<BrowserCertificate>>();
    }
    Future<BrowserServerKeys> getBrowserServerKeys() override { return unused<BrowserServerKeys>(); }
    Future<Unit> setBrowserServerKeys(const std::string &, const std::string &) override { return unused<Unit>(); }
    Future<std::optional<Date>> getLastModifiedPSLDate() override {
        std::lock_guard lock(mutex);
        return ok(pslDate);
    }
    Future<Unit> updateLastModifiedPSLDate(Date date) override {
        std::lock_guard lock(mutex);
        pslDate = date;
        return ok(Unit{});
    }
    Future<std::optional<std::string>> getPSLCheckSum() override {
        std::lock_guard lock(mutex);
        return ok(pslChecksum);
    }
    Future<Unit> setPSLCheckSum(const std::string &checksum) override {
        std::lock_guard lock(mutex);
        pslChecksum = checksum;
        return ok(Unit{});
    }
    Event<Unit> &vaultCreatedEvent() override { return created; }

    std::mutex mutex;
    std::map<std::string, VaultItemPtr> items;
    std::set<std::string> trash;
    // Left out of the item lists (made after a pass read them), still in getVaultItemUuids.
    std::set<std::string> hidden;
    std::vector<VaultPtr> vaults{std::make_shared<Vault>("Main", "V", std::nullopt)};
    std::vector<PendingDelete> pending;
    std::optional<Date> lastSync, pslDate;
    std::optional<std::string> pslChecksum, insertFailure;
    std::function<Date()> now;
    bool dbMissing = false;
    int inserts = 0, syncedDeletes = 0, syncDateWrites = 0;
    Event<LocalVaultItemChange> changed;
    Event<VaultItemSynced> synced;
    Event<Unit> created;

private:
    Future<std::vector<VaultItemPtr>> list(bool trashed) {
        std::lock_guard lock(mutex);
        std::vector<VaultItemPtr> out;
        for (const auto &[uuid, revision] : items)
            if (trash.count(uuid) == (trashed ? 1u : 0u) && !hidden.count(uuid)) out.push_back(revision);
        return ok(out);
    }
};

// A public suffix list sync that records what the pass asks of it.
class RecordingPSL final : public HostResolverSyncService {
public:
    Future<bool> shouldUpdatePSL() override {
        ++checks;
        return Future<bool>::succeeded(answer);
    }
    Future<Unit> syncDomains() override {
        ++downloads;
        return failure ? Future<Unit>::failed(*failure) : Future<Unit>::succeeded(Unit{});
    }
    Future<Unit> initializePSL() override { return Future<Unit>::succeeded(Unit{}); }
    std::atomic<int> checks{0}, downloads{0};
    bool answer = false;
    std::optional<SharedError> failure;
};

// The statuses raised, in order.
struct StatusLog {
    void record(const SyncStatusReport &report) {
        std::lock_guard lock(mutex);
        statuses.push_back(report.status);
    }
    std::vector<SyncStatus> all() {
        std::lock_guard lock(mutex);
        return statuses;
    }
    std::mutex mutex;
    std::vector<SyncStatus> statuses;
};

// A sync service over the fakes, at a fixed current time.
struct SyncRig {
    SyncRig() {
        vault->now = [this] { return clock(); };
        vault->pslDate = kNow;  // a fresh list: no request for it unless a test asks
        SyncServiceImpl::Services s;
        s.apiService = api;
        s.vaultService = vault;
        s.healthMonitorService = health;
        s.vaultItemsSyncService = items;
        s.hostResolverSyncService = psl;
        s.now = [this] { return clock(); };
        service = SyncServiceImpl::create(s);
        subscription = service->onSyncStatusChanged().addHandler(
            log, [](StatusLog &l, const SyncStatusReport &report) { l.record(report); });
    }
    Date clock() const { return kNow + std::chrono::duration<double>(offset.load()); }

    std::atomic<double> offset{0};
    std::shared_ptr<FakeSyncApi> api = std::make_shared<FakeSyncApi>();
    std::shared_ptr<FakeSyncVault> vault = std::make_shared<FakeSyncVault>();
    std::shared_ptr<RecordingHealth> health = std::make_shared<RecordingHealth>();
    std::shared_ptr<VaultItemsSyncServiceImpl> items = std::make_shared<VaultItemsSyncServiceImpl>(api, vault);
    std::shared_ptr<RecordingPSL> psl = std::make_shared<RecordingPSL>();
    std::shared_ptr<SyncServiceImpl> service;
    std::shared_ptr<StatusLog> log = std::make_shared<StatusLog>();
    std::shared_ptr<Disposable> subscription;
};

}  // namespace synctest
