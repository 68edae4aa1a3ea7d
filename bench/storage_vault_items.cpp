// The vault store's item steps at 1,000, 10,000 and 100,000 login items, with the crypto core's real item
// encryption, each beside raw SQLCipher doing the same work on the same file through one open connection:
//   BM_GetVaultItem / BM_RawGetVaultItem          one item by uuid (letter case ignored), its metadata decrypted
//   BM_GetVaultItems / BM_RawGetVaultItems        the whole vault, every metadata decrypted
//   BM_GetVaultItemsOverItemServices              the same through the item services (two decryptions per row)
//   BM_Edit / BM_RawEdit                          a new revision replacing the old in one transaction, read back
//   BM_InsertIfNotPresent / BM_RawInsertIfNotPresent
//                                                 a downloaded item: pending-delete and uuid checks, insert, read
//   BM_Delete / BM_RawDelete                      a deletion recorded for the web service, the row removed
//   BM_BulkInsert / BM_RawBulkInsert              every item into a new database in one transaction
//   BM_StoreDownloads                             10,000 downloaded items stored one by one into an empty vault
//   BM_GetVaultItemOverSlowKeychain               one item by uuid over a keychain whose every read costs 4 ms, as
//                                                 the desktop's Secret Service does
//   BM_PeakRssOpenAndRead                         peak resident memory of a process that opens the store of
//                                                 100,000 items and reads them all (counter rss_MB)
//   BM_HeapBytesPerItem                           heap bytes one login (kind 0), note (1), card (2) or login of a
//                                                 name and user name alone (3) read from its row holds while it
//                                                 is kept (counter bytes_per_item, from the process's heap in use)
// The store keeps its keyed connection with its passphrase, so its first step reads the keychain and pays the key
// derivation and the others do neither; the raw cases open and key their connection once, before they are timed.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <spawn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "Hearthcore/Core/Encryption/EncryptionServiceImpl.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Items/CreditCardItemServiceImpl.h"
#include "Hearthcore/Core/Items/ItemRowCodec.h"
#include "Hearthcore/Core/Items/ItemServicesRowCodec.h"
#include "Hearthcore/Core/Items/LoginItemServiceImpl.h"
#include "Hearthcore/Core/Items/NoteItemServiceImpl.h"
#include "Hearthcore/Core/Model/CreditCardItem.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Model/NoteItem.h"
#include "Hearthcore/Core/Platform/FileKeychain.h"
#include "Hearthcore/Core/Platform/KeychainBackend.h"
#include "Hearthcore/Core/Platform/KeychainWrapper.h"
#include "Hearthcore/Core/Platform/Preferences.h"
#include "Hearthcore/Core/Storage/PersistenceServiceImpl.h"
#include "Hearthcore/Core/Storage/VaultServiceImpl.h"
#include "bench/support/goals.h"

namespace {

using namespace hearthcore;
namespace fs = std::filesystem;

constexpr int kMaxItems = 100000;
constexpr int kDownloads = 10000;  // new items for the download cases, beyond the stored ones
constexpr int kOps = 524288;       // the lowest factors: opening the keyring is not what is measured
constexpr int kMem = 16777216;
constexpr const char *kVault = "BENCH-VAULT";
constexpr const char *kIndexes =
    "CREATE INDEX IF NOT EXISTS vault_items_uuid ON vault_items (uuid);"
    "CREATE INDEX IF NOT EXISTS vault_items_uuid_nocase ON vault_items (uuid COLLATE NOCASE);"
    "CREATE INDEX IF NOT EXISTS pending_deletes_uuid ON pending_deletes (uuid);";

// The host resolver is not used by row decoding.
class NoHostResolver final : public HostResolverService {
public:
    std::optional<std::string> getHostName(const std::optional<std::string> &) override { return std::nullopt; }
    std::optional<std::string> getNameOfTopLevelHost(const std::optional<std::string> &) override {
        return std::nullopt;
    }
    std::shared_ptr<const HostMatch> matchesHost(std::string_view, std::string_view) override { return nullptr; }
    std::vector<std::string> getWhitelistMatch(std::string_view) override { return {}; }
    bool isValidURL(std::string_view) override { return false; }
    void setPublicSuffixListDefault() override {}
    bool setPublicSuffixList(const std::string &) override { return false; }
};

// One login: the item, and its row as the store writes it.
struct Entry {
    VaultItemPtr item;
    std::shared_ptr<LoginItemMetadata> metadata;
    std::string uuid, itemUuid, keyGenerator, metadataText;
};

constexpr const char *kPassword = "correct horse battery";

struct Fixture {
    std::shared_ptr<EncryptionServiceImpl> encryption;
    Json keyring;
    std::string content;
    std::vector<Entry> stored;     // the vault's items
    std::vector<Entry> downloads;  // items of the web service not stored yet (with a sync date)
    fs::path root;

    Fixture() {
        encryption = std::make_shared<EncryptionServiceImpl>();
        Result<Json> keys = encryption->generate(kPassword, "", kOps, kMem);
        if (keys.hasError() || encryption->initEncryption(keys.value(), kPassword, "").hasError()) {
            std::fprintf(stderr, "cannot open the keyring\n");
            std::exit(1);
        }
        keyring = keys.value();
        (void)encryption->changeKeyringTimeout(0);
        std::string pattern = (fs::temp_directory_path() / "ql-bench-items-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        content = encryption->encrypt(Json{{"password", "hunter2-but-longer"}}, "KG").value().dump();
        for (int i = 0; i < kMaxItems; ++i) stored.push_back(makeEntry(i, false));
        for (int i = 0; i < kDownloads * 2; ++i) downloads.push_back(makeEntry(kMaxItems + i, true));
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    Entry makeEntry(int i, bool synced) {
        // Identifiers in the canonical form every client makes them in.
        auto identifier = [i](char variant) {
            char text[40];
            std::snprintf(text, sizeof text, "00000000-0000-4000-%c000-%012d", variant, i);
            return std::string(text);
        };
        Entry e;
        e.uuid = identifier('8');
        e.itemUuid = identifier('9');
        e.keyGenerator = identifier('A');
        e.metadata = std::make_shared<LoginItemMetadata>("Login number " + std::to_string(i),
                                                         "user" + std::to_string(i) + "@example.com",
                                                         "https://www" + std::to_string(i) + ".example.com/",
                                                         "https://www" + std::to_string(i) + ".example.com/login");
        Json dict = {
            {"uuid", e.uuid}, {"vaultUuid", kVault}, {"itemUuid", e.itemUuid}, {"keyGenerator", e.keyGenerator}};
        if (synced) dict["dateSynced"] = 1772366400000;
        e.item = LoginItem::fromDictionary(e.metadata, std::make_shared<EncryptedContent>(content), dict);
        e.metadataText = encryption->encrypt(e.metadata->toDictionary(), e.keyGenerator).value().dump();
        return e;
    }
    std::vector<VaultItemPtr> items(int count) const {
        std::vector<VaultItemPtr> out;
        out.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) out.push_back(stored[static_cast<std::size_t>(i)].item);
        return out;
    }
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

// The future's value; meanwhile the main queue runs (a deletion completes once its announcement ran there).
template <class T>
T get(const Future<T> &future) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(600);
    auto result = future.wait(std::chrono::microseconds(50));
    while (!result && std::chrono::steady_clock::now() < deadline) {
        Queue::main()->runPending();
        result = future.wait(std::chrono::microseconds(50));
    }
    if (!result || result->hasError()) {
        std::fprintf(
            stderr, "store operation failed: %s\n",
            result ? result->error().toDescriptiveString().value_or(result->error().name()).c_str() : "timed out");
        std::exit(1);
    }
    return result->value();
}

std::shared_ptr<VaultItemRowCodec> itemServicesCodec() {
    auto e = fixture().encryption;
    return std::make_shared<ItemServicesRowCodec>(
        std::make_shared<VaultItemServiceImpl>(e),
        std::make_shared<LoginItemServiceImpl>(std::make_shared<NoHostResolver>(), e),
        std::make_shared<CreditCardItemServiceImpl>(e), std::make_shared<NoteItemServiceImpl>(e));
}

struct Store {
    std::shared_ptr<VaultServiceImpl> service;
    std::shared_ptr<PersistenceService> keys;
    fs::path folder;
    std::string passphrase() const { return keys->getString(VaultServiceImpl::getFilePPKey()).value(); }
};

// A keychain whose every read costs what a round trip to the desktop's Secret Service does (4 to 4.7 ms in a
// real session), over the file keychain.
class SlowKeychain final : public KeychainBackend {
public:
    explicit SlowKeychain(std::shared_ptr<KeychainBackend> inner) : inner_(std::move(inner)) {}
    KeychainBackendKind kind() const override { return inner_->kind(); }
    KeychainStatus store(const std::string &service, const std::string &account,
                         std::span<const std::uint8_t> secret) override {
        return inner_->store(service, account, secret);
    }
    KeychainStatus load(const std::string &service, const std::string &account, KeychainBytes &secret) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        reads.fetch_add(1);
        return inner_->load(service, account, secret);
    }
    KeychainStatus remove(const std::string &service, const std::string &account) override {
        return inner_->remove(service, account);
    }
    KeychainStatus removeAll(const std::string &service) override { return inner_->removeAll(service); }
    std::atomic<int> reads{0};

private:
    std::shared_ptr<KeychainBackend> inner_;
};

// The persistence service over a file keychain of the folder (slowed down to the Secret Service's pace when a
// slow keychain is given).
std::shared_ptr<PersistenceService> fileKeychain(const fs::path &folder, std::shared_ptr<SlowKeychain> *slow = nullptr,
                                                 std::shared_ptr<EncryptionService> encryption = nullptr) {
    std::shared_ptr<KeychainBackend> backend = std::make_shared<FileKeychain>(folder / "keychain");
    if (slow) {
        *slow = std::make_shared<SlowKeychain>(backend);
        backend = *slow;
    }
    if (!encryption) encryption = fixture().encryption;
    return std::make_shared<PersistenceServiceImpl>(encryption, std::make_shared<KeychainWrapper>(backend),
                                                    PreferencesSuite("bench.group", folder / "preferences"),
                                                    PreferencesSuite("bench", folder / "preferences"));
}

// A store over a new database in its own folder.
Store emptyStore(const fs::path &folder, std::shared_ptr<VaultItemRowCodec> codec = nullptr) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::remove_all(fixture().root / (folder.filename().string() + "-keys"), ec);
    fs::create_directories(folder);
    Store store;
    store.keys = fileKeychain(fixture().root / (folder.filename().string() + "-keys"));
    store.folder = folder;
    if (!codec) codec = std::make_shared<ItemRowCodec>(fixture().encryption);
    store.service = VaultServiceImpl::create(store.keys, std::move(codec), {folder, {}, {}});
    get(store.service->createDB());
    return store;
}

// The store of `count` items, made once and shared by the cases of that size (reads first, then the writes).
Store &populated(int count) {
    static std::map<int, Store> stores;
    auto it = stores.find(count);
    if (it != stores.end()) return it->second;
    Store store = emptyStore(fixture().root / ("store-" + std::to_string(count)));
    get(store.service->bulkInsertVaultItems(fixture().items(count)));
    (void)get(store.service->getVaultItem("warm-up"));
    return stores.emplace(count, std::move(store)).first->second;
}

// ---- raw SQLCipher

class Raw {
public:
    Raw(const fs::path &file, const std::string &passphrase) {
        sqlite3_open(file.c_str(), &db_);
        sqlite3_key(db_, passphrase.data(), static_cast<int>(passphrase.size()));
        sqlite3_busy_timeout(db_, 8000);
        exec("SELECT count(*) FROM sqlite_master;");
    }
    ~Raw() {
        for (auto &[sql, statement] : statements_) sqlite3_finalize(statement);
        sqlite3_close(db_);
    }
    Raw(const Raw &) = delete;
    Raw &operator=(const Raw &) = delete;

    void exec(const char *sql) { sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
    // A prepared statement kept for the connection's life, reset.
    sqlite3_stmt *statement(const char *sql) {
        sqlite3_stmt *&statement = statements_[sql];
        if (!statement) sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr);
        sqlite3_reset(statement);
        return statement;
    }

private:
    sqlite3 *db_ = nullptr;
    std::map<std::string, sqlite3_stmt *> statements_;
};

void bindText(sqlite3_stmt *statement, int index, const std::string &text) {
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

const char *columnText(sqlite3_stmt *statement, int index) {
    return reinterpret_cast<const char *>(sqlite3_column_text(statement, index));
}

// The metadata of the statement's row decrypted and parsed, as the store's row decoding does.
Json decryptRow(sqlite3_stmt *statement) {
    Result<SecretString> plain =
        fixture().encryption->decrypt(Json::parse(columnText(statement, 6)), columnText(statement, 4));
    return Json::parse(plain.value());
}

bool rawInsert(Raw &raw, const Entry &entry, bool encrypt, const char *dateSynced = "") {
    const std::string metadata =
        encrypt ? fixture().encryption->encrypt(entry.metadata->toDictionary(), entry.keyGenerator).value().dump()
                : entry.metadataText;
    sqlite3_stmt *insert = raw.statement("INSERT INTO vault_items VALUES (?,?,?,?,?,?,?,?)");
    bindText(insert, 1, entry.uuid);
    sqlite3_bind_text(insert, 2, kVault, -1, SQLITE_STATIC);
    bindText(insert, 3, entry.itemUuid);
    sqlite3_bind_text(insert, 4, "", -1, SQLITE_STATIC);
    bindText(insert, 5, entry.keyGenerator);
    sqlite3_bind_text(insert, 6, dateSynced, -1, SQLITE_STATIC);
    bindText(insert, 7, metadata);
    bindText(insert, 8, fixture().content);
    return sqlite3_step(insert) == SQLITE_DONE;
}

Json rawReadBack(Raw &raw, const std::string &uuid, const char *sql = "SELECT * FROM vault_items WHERE uuid = ?") {
    sqlite3_stmt *select = raw.statement(sql);
    bindText(select, 1, uuid);
    Json row;
    if (sqlite3_step(select) == SQLITE_ROW) row = decryptRow(select);
    sqlite3_reset(select);
    return row;
}

// ---- the cases

constexpr int kSingleSteps = 200;

void BM_GetVaultItem(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    Store &store = populated(count);
    std::size_t k = 0;
    for (auto _ : state) {
        const Entry &entry = fixture().stored[(k++ * 7919) % static_cast<std::size_t>(count)];
        VaultItemPtr item = get(store.service->getVaultItem(entry.uuid));
        if (!item) state.SkipWithError("item not found");
    }
}

// The same over a keychain that costs 4 ms a read: a store on the same file whose passphrase is read from it.
void BM_GetVaultItemOverSlowKeychain(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    Store &shared = populated(count);
    std::shared_ptr<SlowKeychain> slow;
    auto keys = fileKeychain(fixture().root / ("store-" + std::to_string(count) + "-keys"), &slow);
    auto service =
        VaultServiceImpl::create(keys, std::make_shared<ItemRowCodec>(fixture().encryption), {shared.folder, {}, {}});
    (void)get(service->getVaultItem("warm-up"));
    const int readsBefore = slow->reads.load();
    std::size_t k = 0;
    for (auto _ : state) {
        const Entry &entry = fixture().stored[(k++ * 7919) % static_cast<std::size_t>(count)];
        VaultItemPtr item = get(service->getVaultItem(entry.uuid));
        if (!item) state.SkipWithError("item not found");
    }
    state.counters["keychain_reads"] = slow->reads.load() - readsBefore;
    service.reset();
}

void BM_RawGetVaultItem(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    Store &store = populated(count);
    Raw raw(store.folder / "db", store.passphrase());
    std::size_t k = 0;
    for (auto _ : state) {
        const Entry &entry = fixture().stored[(k++ * 7919) % static_cast<std::size_t>(count)];
        Json row = rawReadBack(raw, entry.uuid, "SELECT * FROM vault_items WHERE uuid = ? COLLATE NOCASE");
        if (row.is_null()) state.SkipWithError("item not found");
    }
}

void getVaultItems(benchmark::State &state, bool overItemServices) {
    const int count = static_cast<int>(state.range(0));
    Store &shared = populated(count);
    // Over the item services a store of its own on the same file reads.
    Store own;
    if (overItemServices) {
        own.keys = shared.keys;
        own.folder = shared.folder;
        own.service = VaultServiceImpl::create(shared.keys, itemServicesCodec(), {shared.folder, {}, {}});
        (void)get(own.service->getVaultItem("warm-up"));
    }
    Store &store = overItemServices ? own : shared;
    for (auto _ : state) {
        auto items = get(store.service->getVaultItems());
        if (items.size() != static_cast<std::size_t>(count)) state.SkipWithError("not every item read");
        benchmark::DoNotOptimize(items.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

void BM_GetVaultItems(benchmark::State &state) {
    getVaultItems(state, false);
}
void BM_GetVaultItemsOverItemServices(benchmark::State &state) {
    getVaultItems(state, true);
}

void BM_RawGetVaultItems(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    Store &store = populated(count);
    Raw raw(store.folder / "db", store.passphrase());
    for (auto _ : state) {
        sqlite3_stmt *select = raw.statement("SELECT * FROM vault_items");
        std::size_t decoded = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            Json dict = decryptRow(select);
            benchmark::DoNotOptimize(dict);
            ++decoded;
        }
        sqlite3_reset(select);
        if (decoded != static_cast<std::size_t>(count)) state.SkipWithError("not every row read");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

// The store's whole read beside the raw read and decryption of the same rows, one of each taking turns: the goals'
// figure.
void BM_GetVaultItemsBesideRaw(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    Store &store = populated(count);
    Raw raw(store.folder / "db", store.passphrase());
    qlbench::sideBySide(
        state, 1,
        [&] {
            auto items = get(store.service->getVaultItems());
            benchmark::DoNotOptimize(items.data());
            return items.size() == static_cast<std::size_t>(count);
        },
        [&] {
            sqlite3_stmt *select = raw.statement("SELECT * FROM vault_items");
            std::size_t decoded = 0;
            while (sqlite3_step(select) == SQLITE_ROW) {
                Json dict = decryptRow(select);
                benchmark::DoNotOptimize(dict);
                ++decoded;
            }
            sqlite3_reset(select);
            return decoded == static_cast<std::size_t>(count);
        });
}

// Edits go to the first items, one new revision of each in turn.
void BM_Edit(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    Store &store = populated(count);
    const std::size_t slots = std::min<std::size_t>(static_cast<std::size_t>(count) / 4, kSingleSteps);
    // The stored revisions, kept across repetitions.
    static std::map<int, std::vector<VaultItemPtr>> revisions;
    std::vector<VaultItemPtr> &current = revisions[count];
    for (std::size_t i = current.size(); i < slots; ++i) current.push_back(fixture().stored[i].item);
    std::size_t k = 0;
    for (auto _ : state) {
        VaultItemPtr &old = current[k++ % slots];
        const Entry &entry = fixture().stored[(k - 1) % slots];
        auto revision =
            std::make_shared<LoginItem>(*old, entry.metadata, std::make_shared<EncryptedContent>(fixture().content));
        old = get(store.service->updateVaultItem(revision, old, false));
    }
}

void BM_RawEdit(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    Store &store = populated(count);
    Raw raw(store.folder / "db", store.passphrase());
    const std::size_t first = static_cast<std::size_t>(count) / 4;
    const std::size_t slots = std::min<std::size_t>(static_cast<std::size_t>(count) / 4, kSingleSteps);
    static std::map<int, std::vector<std::string>> revisions;
    static std::size_t edits = 0;
    std::vector<std::string> &current = revisions[count];
    for (std::size_t i = current.size(); i < slots; ++i) current.push_back(fixture().stored[first + i].uuid);
    std::size_t k = 0;
    for (auto _ : state) {
        const std::size_t slot = k++ % slots;
        Entry entry = fixture().stored[first + slot];
        entry.uuid = "EDIT-" + std::to_string(++edits);
        raw.exec("BEGIN IMMEDIATE TRANSACTION;");
        sqlite3_stmt *remove = raw.statement("DELETE FROM vault_items WHERE uuid = ?");
        bindText(remove, 1, current[slot]);
        sqlite3_step(remove);
        if (!rawInsert(raw, entry, true)) state.SkipWithError("insert failed");
        benchmark::DoNotOptimize(rawReadBack(raw, entry.uuid));
        raw.exec("COMMIT TRANSACTION;");
        current[slot] = entry.uuid;
    }
}

void BM_InsertIfNotPresent(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    Store &store = populated(count);
    // Each size takes its own range of the downloads, continued by repetitions.
    static std::map<int, std::size_t> next;
    if (!next.count(count)) next[count] = count == 1000 ? 0 : count == 10000 ? 1000 : 2000;
    std::size_t &k = next[count];
    for (auto _ : state) {
        VaultItemPtr saved = get(store.service->insertIfNotPresent(fixture().downloads[k++].item));
        benchmark::DoNotOptimize(saved);
    }
}

void BM_RawInsertIfNotPresent(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    Store &store = populated(count);
    Raw raw(store.folder / "db", store.passphrase());
    static std::map<int, std::size_t> next;
    if (!next.count(count)) next[count] = count == 1000 ? 3000 : count == 10000 ? 4000 : 5000;
    std::size_t &k = next[count];
    for (auto _ : state) {
        const Entry &entry = fixture().downloads[k++];
        raw.exec("BEGIN IMMEDIATE TRANSACTION;");
        sqlite3_stmt *pending = raw.statement("SELECT COUNT(*) FROM pending_deletes WHERE uuid = ?");
        bindText(pending, 1, entry.uuid);
        const bool isPending = sqlite3_step(pending) == SQLITE_ROW && sqlite3_column_int(pending, 0) != 0;
        sqlite3_reset(pending);
        const bool present =
            !rawReadBack(raw, entry.uuid, "SELECT * FROM vault_items WHERE uuid = ? COLLATE NOCASE").is_null();
        if (!isPending && !present) {
            if (!rawInsert(raw, entry, true, "2026-03-01 12:00:00 +0000")) state.SkipWithError("insert failed");
            benchmark::DoNotOptimize(rawReadBack(raw, entry.uuid));
        }
        raw.exec("COMMIT TRANSACTION;");
    }
}

// Deletions take the last items.
void BM_Delete(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    Store &store = populated(count);
    static std::map<int, std::size_t> next;
    if (!next.count(count)) next[count] = static_cast<std::size_t>(count) - 1;
    std::size_t &k = next[count];
    for (auto _ : state) get(store.service->deleteVaultItem(fixture().stored[k--].item, false));
}

void BM_RawDelete(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    Store &store = populated(count);
    Raw raw(store.folder / "db", store.passphrase());
    static std::map<int, std::size_t> next;
    if (!next.count(count)) next[count] = static_cast<std::size_t>(count) * 3 / 4 - 1;
    std::size_t &k = next[count];
    for (auto _ : state) {
        const Entry &entry = fixture().stored[k--];
        raw.exec("BEGIN IMMEDIATE TRANSACTION;");
        sqlite3_stmt *record = raw.statement("INSERT INTO pending_deletes VALUES (?,?)");
        bindText(record, 1, entry.uuid);
        sqlite3_bind_text(record, 2, kVault, -1, SQLITE_STATIC);
        sqlite3_step(record);
        sqlite3_stmt *remove = raw.statement("DELETE FROM vault_items WHERE uuid = ?");
        bindText(remove, 1, entry.uuid);
        sqlite3_step(remove);
        if (sqlite3_changes(sqlite3_db_handle(remove)) != 1) state.SkipWithError("nothing deleted");
        raw.exec("COMMIT TRANSACTION;");
    }
}

void BM_BulkInsert(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    const std::vector<VaultItemPtr> items = fixture().items(count);
    for (auto _ : state) {
        state.PauseTiming();
        Store store = emptyStore(fixture().root / "store-insert");
        (void)get(store.service->getVaultItem("warm-up"));  // the key derivation of the first step
        state.ResumeTiming();
        auto stored = get(store.service->bulkInsertVaultItems(items));
        if (stored.size() != items.size()) state.SkipWithError("not every item stored");
        state.PauseTiming();
        store.service.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

void BM_RawBulkInsert(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    const std::string passphrase = "6F9619FF-8B86-D011-B42D-00CF4FC964FF";
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path folder = fixture().root / "raw-insert";
        std::error_code ec;
        fs::remove_all(folder, ec);
        fs::create_directories(folder);
        auto raw = std::make_unique<Raw>(folder / "db", passphrase);
        raw->exec(VaultServiceImpl::schemaStatements().c_str());
        raw->exec(kIndexes);
        state.ResumeTiming();
        raw->exec("BEGIN IMMEDIATE TRANSACTION;");
        for (int i = 0; i < count; ++i) {
            if (!rawInsert(*raw, fixture().stored[static_cast<std::size_t>(i)], true))
                state.SkipWithError("insert failed");
        }
        raw->exec("COMMIT TRANSACTION;");
        state.PauseTiming();
        raw.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

// A first sync: every downloaded item stored by insertIfNotPresent, all queued at once as the sync does.
void BM_StoreDownloads(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Store store = emptyStore(fixture().root / "store-downloads");
        (void)get(store.service->getVaultItem("warm-up"));
        state.ResumeTiming();
        std::vector<Future<VaultItemPtr>> saves;
        saves.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            saves.push_back(
                store.service->insertIfNotPresent(fixture().downloads[kDownloads + static_cast<std::size_t>(i)].item));
        }
        for (const auto &save : saves) benchmark::DoNotOptimize(get(save));
        state.PauseTiming();
        store.service.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

// ---- peak resident memory

// The process's peak resident memory in MB (VmHWM; of this program image only, so a process started by exec is
// not charged with its parent's memory as its rusage would be).
double peakResidentMB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return -1;
}

// In a process of its own (this program started again with QL_BENCH_RSS_CHILD naming the folder): opens the store
// in the folder, reads every item once and keeps the list while it checks the count, then writes its peak
// resident memory into "peak_rss_MB" in the folder. Exits.
[[noreturn]] void rssChild(const fs::path &folder) {
    auto encryption = std::make_shared<EncryptionServiceImpl>();
    std::ifstream in(folder / "keyring.json");
    const Json keyring = Json::parse(in);
    const int expected = std::stoi(std::getenv("QL_BENCH_RSS_COUNT"));
    if (encryption->initEncryption(keyring, kPassword, "").hasError()) std::_Exit(3);
    (void)encryption->changeKeyringTimeout(0);
    auto keys = fileKeychain(fs::path(folder.string() + "-keys"), nullptr, encryption);
    auto service = VaultServiceImpl::create(keys, std::make_shared<ItemRowCodec>(encryption), {folder, {}, {}});
    std::vector<VaultItemPtr> items = get(service->getVaultItems());
    if (items.size() != static_cast<std::size_t>(expected)) std::_Exit(4);
    std::ofstream(folder / "peak_rss_MB") << peakResidentMB() << "\n";
    std::_Exit(0);
}

const bool kRssChild = [] {
    if (const char *folder = std::getenv("QL_BENCH_RSS_CHILD")) rssChild(folder);
    return false;
}();

void BM_PeakRssOpenAndRead(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    Store &store = populated(count);
    {
        std::ofstream out(store.folder / "keyring.json");
        out << fixture().keyring.dump();
    }
    double peakMB = 0;
    for (auto _ : state) {
        const std::string folderVar = "QL_BENCH_RSS_CHILD=" + store.folder.string();
        const std::string countVar = "QL_BENCH_RSS_COUNT=" + std::to_string(count);
        char *argv[] = {const_cast<char *>("bench_storage_vault_items"), nullptr};
        char *envp[] = {const_cast<char *>(folderVar.c_str()), const_cast<char *>(countVar.c_str()), nullptr};
        pid_t child = 0;
        if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, envp) != 0) {
            state.SkipWithError("cannot start the measuring process");
            break;
        }
        int status = 0;
        if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the measuring process failed");
            break;
        }
        double measured = -1;
        std::ifstream(store.folder / "peak_rss_MB") >> measured;
        if (measured <= 0) {
            state.SkipWithError("the measuring process reported no peak");
            break;
        }
        peakMB = std::max(peakMB, measured);
    }
    state.counters["rss_MB"] = peakMB;
}

// The process's heap in use, over every arena: what other threads allocate meanwhile counts too.
std::size_t heapInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The metadata text of the fixture's stored item `i` as a login (the fixture's own, with its addresses), a note,
// a card, or a login of a name and a user name alone (as the sync's benchmarks make them).
enum ItemKind : int64_t { kLogin, kNote, kCard, kPlainLogin };

std::string metadataTextOfKind(const Fixture &f, const Entry &e, int64_t kind, int i) {
    const std::string number = std::to_string(i);
    Json dict;
    switch (kind) {
        case kLogin:
            return e.metadataText;
        case kNote:
            dict = NoteItemMetadata("Note number " + number, std::nullopt, std::nullopt,
                                    "The first line of note " + number)
                       .toDictionary();
            break;
        case kCard:
            dict = CreditCardItemMetadata("Card number " + number, std::nullopt, std::nullopt, std::nullopt,
                                          std::nullopt, std::nullopt, "4111111111111111")
                       .toDictionary();
            break;
        default:
            dict = LoginItemMetadata("item " + number, "user").toDictionary();
            break;
    }
    return f.encryption->encrypt(dict, e.keyGenerator).value().dump();
}

void BM_HeapBytesPerItem(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    const int64_t kind = state.range(1);
    const Fixture &f = fixture();
    std::vector<Json> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const Entry &e = f.stored[static_cast<std::size_t>(i)];
        rows.push_back(Json{{"uuid", e.uuid},
                            {"vault_uuid", kVault},
                            {"item_uuid", e.itemUuid},
                            {"key_generator", e.keyGenerator},
                            {"previous_uuid", nullptr},
                            {"metadata", metadataTextOfKind(f, e, kind, i)},
                            {"content", f.content},
                            {"date_synced", nullptr}});
    }
    ItemRowCodec codec(f.encryption);
    double perItem = 0;
    for (auto _ : state) {
        std::vector<VaultItemPtr> items;
        items.reserve(rows.size());
        const std::size_t before = heapInUse();
        for (const Json &row : rows) {
            Result<VaultItemPtr> item = codec.itemFromRow(row);
            if (item.hasError()) {
                state.SkipWithError("a row did not read");
                break;
            }
            items.push_back(std::move(item.value()));
        }
        perItem = static_cast<double>(heapInUse() - before) / static_cast<double>(count);
    }
    state.counters["bytes_per_item"] = perItem;
}

void sizes(benchmark::internal::Benchmark *b) {
    for (int64_t n : qlbench::sizeList({1000, 10000, 100000})) b->Arg(n);
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

// Reads first: the writes change the shared stores.
BENCHMARK(BM_GetVaultItem)->Apply(sizes)->Iterations(kSingleSteps);
BENCHMARK(BM_RawGetVaultItem)->Apply(sizes)->Iterations(kSingleSteps);
BENCHMARK(BM_GetVaultItemOverSlowKeychain)->Apply(sizes)->Iterations(kSingleSteps);
BENCHMARK(BM_GetVaultItems)->Apply(sizes)->MinTime(qlbench::minTime(1.0));
BENCHMARK(BM_GetVaultItemsOverItemServices)->Apply(sizes)->MinTime(qlbench::minTime(1.0));
BENCHMARK(BM_RawGetVaultItems)->Apply(sizes)->MinTime(qlbench::minTime(1.0));
[[maybe_unused]] const int besideRawRegistered = [] {
    for (int64_t n : qlbench::sizeList({1000, 10000, 100000})) {
        benchmark::RegisterBenchmark("BM_GetVaultItemsBesideRaw", BM_GetVaultItemsBesideRaw)
            ->Arg(n)
            ->Iterations(n >= 100000 ? 3 : 5)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}();
BENCHMARK(BM_Edit)->Apply(sizes)->Iterations(kSingleSteps);
BENCHMARK(BM_RawEdit)->Apply(sizes)->Iterations(kSingleSteps);
BENCHMARK(BM_InsertIfNotPresent)->Apply(sizes)->Iterations(kSingleSteps);
BENCHMARK(BM_RawInsertIfNotPresent)->Apply(sizes)->Iterations(kSingleSteps);
BENCHMARK(BM_Delete)->Apply(sizes)->Iterations(kSingleSteps);
BENCHMARK(BM_RawDelete)->Apply(sizes)->Iterations(kSingleSteps);
BENCHMARK(BM_BulkInsert)->Apply(sizes)->MinTime(qlbench::minTime(1.0));
BENCHMARK(BM_RawBulkInsert)->Apply(sizes)->MinTime(qlbench::minTime(1.0));
BENCHMARK(BM_StoreDownloads)->Arg(kDownloads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_HeapBytesPerItem)
    ->ArgNames({"items", "kind"})
    ->Args({10000, kLogin})
    ->Args({10000, kNote})
    ->Args({10000, kCard})
    ->Args({10000, kPlainLogin})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_PeakRssOpenAndRead)
    ->Apply(qlbench::sizes<1000, kMaxItems>)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

QLBENCH_TIME_GOAL("one item by uuid at 100,000 over a keychain of 4 ms a read, s",
                  "BM_GetVaultItemOverSlowKeychain/100000/iterations:200/real_time", 0.002);
QLBENCH_SIDE_BY_SIDE_GOAL("whole read at 10,000 vs raw SQLCipher and decryption, side by side",
                          "BM_GetVaultItemsBesideRaw/10000/iterations:5/manual_time", 2.0);
QLBENCH_SIDE_BY_SIDE_GOAL("whole read at 100,000 vs raw SQLCipher and decryption, side by side",
                          "BM_GetVaultItemsBesideRaw/100000/iterations:3/manual_time", 2.0);
QLBENCH_COUNTER_GOAL("peak resident memory opening and reading 100,000, MB",
                     "BM_PeakRssOpenAndRead/100000/iterations:1/real_time", "rss_MB", 150.0);

QLBENCH_MAIN();
