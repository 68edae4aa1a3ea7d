// Helpers of the vault item tests: a store over a real database in a throwaway folder, with a sealing fake in
// place of the crypto core (the metadata JSON wrapped with its key generator, so a row can be read and made by
// hand), item builders and a recorder of the change events with the thread each came on.
#pragma once

#include <sqlcipher/sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Hearthcore/Core/Items/ItemRowCodec.h"
#include "Hearthcore/Core/Model/CreditCardItem.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Model/NoteItem.h"
#include "tests/Core/Storage/vault_test_support.h"
#include "tests/support/stub_encryption_service.h"

namespace itemtest {

using namespace hearthcore;
using namespace vaulttest;

constexpr const char *kVault = "VAULT-1";

// Holds the store's work queue until released, so that calls made meanwhile queue up behind it.
class QueueBlocker {
public:
    explicit QueueBlocker(VaultServiceImpl &service) {
        service.workQueue()->async([state = state_] {
            std::unique_lock lock(state->mutex);
            state->cv.wait(lock, [&] { return state->released; });
        });
    }
    ~QueueBlocker() { release(); }
    void release() {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->cv.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool released = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A new identifier in upper-case form, unique in the test process.
inline std::string freshUuid() {
    static std::atomic<unsigned> counter{0};
    char text[40];
    std::snprintf(text, sizeof text, "%08X-0000-4000-8000-%012X", ::getpid() & 0xFFFFFFF, counter.fetch_add(1) + 1);
    return text;
}
constexpr const char *kContent = R"({"ciphertext":"c2VjcmV0","nonce":"bm9uY2U="})";

// "Encrypts" a dictionary as {"ciphertext": its JSON text, "nonce": the key generator}; refuses metadata named
// "unsealable", and every decryption while `failDecrypt` is set.
class FakeSealing final : public fakes::StubEncryptionService {
public:
    using EncryptionService::encrypt;
    Result<Json> encrypt(const Json &content, const std::string &keyGenerator) override {
        if (content.is_object() && content.value("name", "") == "unsealable") return failure();
        return Json{{"ciphertext", content.dump()}, {"nonce", keyGenerator}};
    }
    Result<SecretString> decrypt(const Json &ciphertext, const std::string &keyGenerator) override {
        decryptions.fetch_add(1);
        if (failDecrypt.load() || ciphertext.value("nonce", "") != keyGenerator) return failure();
        return SecretString(ciphertext.value("ciphertext", ""));
    }

    std::atomic<int> decryptions{0};
    std::atomic<bool> failDecrypt{false};
};

// The metadata column of a row holding `dictionary`, as the fake seals it.
inline std::string sealedText(const Json &dictionary, const std::string &keyGenerator) {
    return Json{{"ciphertext", dictionary.dump()}, {"nonce", keyGenerator}}.dump();
}

// One change as recorded: its case, the uuids it carries and whether it came on the main thread.
struct Recorded {
    std::string kind;
    std::vector<std::string> uuids;
    bool onMain = false;
    LocalVaultItemChange change;
};

class ChangeRecorder {
public:
    explicit ChangeRecorder(VaultServiceImpl &service) : target_(std::make_shared<int>(0)) {
        subscription_ =
            service.vaultItemChangedEvent().addHandler(target_, [this](int &, const LocalVaultItemChange &c) {
                Recorded r;
                r.kind = kindOf(c);
                r.uuids = uuidsOf(c);
                r.onMain = isMainThread();
                r.change = c;
                std::lock_guard lock(mutex_);
                changes_.push_back(std::move(r));
            });
        synced_ = service.vaultItemSyncedEvent().addHandler(target_, [this](int &, const VaultItemSynced &s) {
            std::lock_guard lock(mutex_);
            syncedEvents_.push_back(s);
        });
    }
    std::vector<Recorded> changes() const {
        std::lock_guard lock(mutex_);
        return changes_;
    }
    std::vector<VaultItemSynced> synced() const {
        std::lock_guard lock(mutex_);
        return syncedEvents_;
    }
    std::vector<std::string> kinds() const {
        std::vector<std::string> out;
        for (const auto &r : changes()) out.push_back(r.kind);
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        changes_.clear();
        syncedEvents_.clear();
    }

    static std::string kindOf(const LocalVaultItemChange &c) {
        static const char *names[] = {"newItem",         "syncNewItem",  "updateItem", "deleteItem",
                                      "syncedLocalItem", "syncedDelete", "clearItems"};
        return names[c.change.index()];
    }
    static std::vector<std::string> uuidsOf(const LocalVaultItemChange &c) {
        return std::visit(
            [](const auto &v) -> std::vector<std::string> {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, LocalVaultItemChange::UpdateItem>) {
                    return {v.oldItem->uuid(), v.newItem->uuid()};
                } else if constexpr (std::is_same_v<V, LocalVaultItemChange::SyncedLocalItem>) {
                    return {v.item->uuid(), v.oldUuid};
                } else if constexpr (std::is_same_v<V, LocalVaultItemChange::ClearItems>) {
                    return {};
                } else {
                    return {v.item->uuid()};
                }
            },
            c.change);
    }

private:
    std::shared_ptr<int> target_;
    std::shared_ptr<Disposable> subscription_;
    std::shared_ptr<Disposable> synced_;
    mutable std::mutex mutex_;
    std::vector<Recorded> changes_;
    std::vector<VaultItemSynced> syncedEvents_;
};

// A store with items over a new database.
class ItemsTest : public VaultTest {
protected:
    void SetUp() override {
        VaultTest::SetUp();
        sealing = std::make_shared<FakeSealing>();
        releaseService();
        service = VaultServiceImpl::create(keys, std::make_shared<ItemRowCodec>(sealing), {folder, clock.function()});
        settle();
        EXPECT_SUCCEEDS(await(service->createDB()));
        EXPECT_SUCCEEDS(await(service->insertVault(std::make_shared<Vault>("Main", kVault, std::nullopt))));
        recorder = std::make_unique<ChangeRecorder>(*service);
    }
    void TearDown() override {
        settle();
        recorder.reset();
        VaultTest::TearDown();
    }

    // A new local login (no sync date); `previous` links it to the revision it replaces.
    static VaultItemPtr login(const std::string &name, const VaultItem *previous = nullptr,
                              const std::string &content = kContent) {
        return std::make_shared<LoginItem>(kVault, previous ? previous->itemUuid() : freshUuid(),
                                           previous ? previous->keyGenerator() : freshUuid(), previous,
                                           std::make_shared<LoginItemMetadata>(name, "user@example.com"),
                                           std::make_shared<EncryptedContent>(content));
    }
    // What the store's kept connection caches: the bytes of its pages, and its cache size setting.
    struct PageCache {
        int bytes = -1;
        std::int64_t size = 0;
    };
    PageCache keptPageCache() {
        return service->dbQueue()->inDatabase([](db::Connection &connection) {
            PageCache cache;
            int highest = 0;
            if (sqlite3_db_status(connection.handle(), SQLITE_DBSTATUS_CACHE_USED, &cache.bytes, &highest, 0) !=
                SQLITE_OK)
                cache.bytes = -1;
            auto rows = connection.executeQuery("PRAGMA cache_size");
            if (rows && rows->next()) cache.size = rows->resultDictionary().value("cache_size", std::int64_t{0});
            return cache;
        });
    }
    // A revision as the web service gives it: its own uuid and a sync date.
    static VaultItemPtr downloaded(const std::string &uuid, const std::string &name,
                                   std::optional<std::string> content = std::string(kContent),
                                   std::optional<std::string> previousUuid = std::nullopt,
                                   std::optional<std::string> itemUuid = std::nullopt) {
        Json dict = {{"uuid", uuid},
                     {"vaultUuid", kVault},
                     {"itemUuid", itemUuid.value_or(freshUuid())},
                     {"keyGenerator", freshUuid()},
                     {"dateSynced", 1772366400000}};
        if (previousUuid) dict["previousUuid"] = *previousUuid;
        return LoginItem::fromDictionary(std::make_shared<LoginItemMetadata>(name, "user"),
                                         content ? std::make_shared<EncryptedContent>(*content) : nullptr, dict);
    }

    // Runs the pending main-queue work and the store's queue out.
    void drain() { settle(); }

    std::vector<Json> itemRows() {
        auto connection = openKeyed();
        return rowsOf(*connection, "SELECT * FROM vault_items ORDER BY rowid");
    }
    std::vector<Json> pendingRows() {
        auto connection = openKeyed();
        return rowsOf(*connection, "SELECT * FROM pending_deletes ORDER BY rowid");
    }
    // Writes a row by hand, with metadata sealed as the fake does.
    void insertRawRow(const std::string &uuid, const Json &metadata, const std::string &keyGenerator = "KG") {
        auto connection = openKeyed();
        ASSERT_TRUE(connection->executeUpdate(
            "INSERT INTO vault_items VALUES (?,?,?,?,?,?,?,?)",
            {uuid, std::string(kVault), std::string("ITEM-") + uuid, std::string(), keyGenerator, std::string(),
             sealedText(metadata, keyGenerator), std::string(kContent)}));
    }

    static std::vector<std::string> uuidsOf(const std::vector<VaultItemPtr> &items) {
        std::vector<std::string> out;
        for (const auto &item : items) out.push_back(item->uuid());
        return out;
    }

    std::shared_ptr<FakeSealing> sealing;
    std::unique_ptr<ChangeRecorder> recorder;
};

}  // namespace itemtest
