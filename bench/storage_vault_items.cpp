// The vault store's item writes and reads over 10,000 login items, with the crypto core's real item
// encryption, beside raw SQLCipher doing the same work on the same file format:
//   BM_BulkInsert          bulkInsertVaultItems(): metadata encryption, one transaction of 10,000 inserts
//   BM_RawInsert           raw SQLCipher: one prepared statement, the same 10,000 rows (already encrypted)
//   BM_RawEncryptAndInsert raw SQLCipher with the metadata encryption done in the loop
//   BM_GetVaultItems       getVaultItems(): every row read and its metadata decrypted into a login item
//   BM_GetVaultItemsOverItemServices  the same through the item services (two decryptions per row)
//   BM_RawReadAndDecrypt   raw SQLCipher reading the rows and decrypting each metadata text
// Every case opens and keys its connection once per run, as the store's step does.
#include <benchmark/benchmark.h>

#include "Core/Model/LoginItem.h"
#include "Core/Encryption/EncryptionServiceImpl.h"
#include "Core/Items/CreditCardItemServiceImpl.h"
#include "Core/Items/ItemRowCodec.h"
#include "Core/Items/ItemServicesRowCodec.h"
#include "Core/Items/LoginItemServiceImpl.h"
#include "Core/Items/NoteItemServiceImpl.h"
#include "Core/Storage/PersistenceService.h"
#include "Core/Storage/VaultServiceImpl.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

namespace {

using namespace hearthcore;
namespace fs = std::filesystem;

constexpr int kItems = 10000;
constexpr int kOps = 524288;  // the lowest factors: opening the keyring is not what is measured
constexpr int kMem = 16777216;
constexpr const char* kVault = "BENCH-VAULT";
constexpr const char* kPassphrase = "6F9619FF-8B86-D011-B42D-00CF4FC964FF";

// The database passphrase in memory; nothing else is used.
class MemoryKeychain final : public PersistenceService {
 public:
  Result<std::string> getString(const std::string& key) override { return getString(key, false); }
  Result<std::string> getString(const std::string& key, bool) override {
    auto it = values.find(key);
    if (it == values.end()) return SharedError::persistenceError(PersistenceError::keyNotFound);
    return it->second;
  }
  Result<Unit> persist(const std::string& key, const std::string& value, bool) override {
    values[key] = value;
    return Unit{};
  }
  Result<Unit> deleteValue(const std::string& key) override {
    values.erase(key);
    return Unit{};
  }
  std::shared_ptr<EncryptionService> getEncryptionService() const override { return nullptr; }
  Result<Unit> persist(const std::string&, const Json&) override { return unused(); }
  Result<Unit> persistToDefaults(UserDefaultKey, const std::optional<PropertyList>&) override { return unused(); }
  Result<Unit> persistToDefaultsForBrowserAppExtension(const std::string&, const std::optional<PropertyList>&) override {
    return unused();
  }
  Result<Json> getDictionary(const std::string&) override { return unused(); }
  Result<PropertyList> getFromDefaults(UserDefaultKey) override { return unused(); }
  Result<PropertyList> getFromDefaultsForBrowserAppExtension(const std::string&) override { return unused(); }
  Result<Unit> deleteFromDefaults(UserDefaultKey) override { return unused(); }
  Result<Unit> deleteFromDefaultsForBrowserAppExtension(const std::string&) override { return unused(); }
  bool clearKeychain() override { return false; }
  bool hasAccessibleValueInKeychain(const std::string&) override { return false; }

  std::map<std::string, std::string> values;

 private:
  static SharedError unused() { return SharedError::persistenceError(PersistenceError::persistFailed); }
};

struct Fixture {
  std::shared_ptr<EncryptionServiceImpl> encryption;
  std::vector<VaultItemPtr> items;
  // The rows of the items as the store writes them.
  struct Row {
    std::string uuid, itemUuid, keyGenerator, metadata, content;
  };
  std::vector<Row> rows;
  fs::path root;

  Fixture() {
    encryption = std::make_shared<EncryptionServiceImpl>();
    Result<Json> keys = encryption->generate("correct horse battery", "", kOps, kMem);
    if (keys.hasError() || encryption->initEncryption(keys.value(), "correct horse battery", "").hasError()) {
      std::fprintf(stderr, "cannot open the keyring\n");
      std::exit(1);
    }
    (void)encryption->changeKeyringTimeout(0);
    std::string pattern = (fs::temp_directory_path() / "ql-bench-items-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    const std::string content = encryption->encrypt(Json{{"password", "hunter2-but-longer"}}, "KG").value().dump();
    char uuid[40];
    for (int i = 0; i < kItems; ++i) {
      std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012d", i);
      const std::string keyGenerator = std::string(uuid) + "-KG";
      auto metadata = std::make_shared<LoginItemMetadata>("Login number " + std::to_string(i),
                                                          "user" + std::to_string(i) + "@example.com",
                                                          "https://www" + std::to_string(i) + ".example.com/",
                                                          "https://www" + std::to_string(i) + ".example.com/login");
      Json dict = {{"uuid", uuid}, {"vaultUuid", kVault}, {"itemUuid", std::string(uuid) + "-I"},
                   {"keyGenerator", keyGenerator}};
      items.push_back(LoginItem::fromDictionary(metadata, std::make_shared<EncryptedContent>(content), dict));
      rows.push_back({uuid, std::string(uuid) + "-I", keyGenerator,
                      encryption->encrypt(metadata->toDictionary(), keyGenerator).value().dump(), content});
    }
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

template <class T> T get(const Future<T>& future) {
  auto result = future.wait(std::chrono::seconds(600));
  if (!result || result->hasError()) {
    std::fprintf(stderr, "store operation failed\n");
    std::exit(1);
  }
  return result->value();
}

// A store over an empty database in its own folder.
// The host resolver is not used by row decoding.
class NoHostResolver final : public HostResolverService {
 public:
  std::optional<std::string> getHostName(const std::optional<std::string>&) override { return std::nullopt; }
  std::optional<std::string> getNameOfTopLevelHost(const std::optional<std::string>&) override { return std::nullopt; }
  std::shared_ptr<const HostMatch> matchesHost(std::string_view, std::string_view) override {
    return std::make_shared<const HostMatch>(HostMatchType::no);
  }
  std::vector<std::string> getWhitelistMatch(std::string_view) override { return {}; }
  bool isValidURL(std::string_view) override { return false; }
  void setPublicSuffixListDefault() override {}
  bool setPublicSuffixList(const std::string&) override { return false; }
};

std::shared_ptr<VaultItemRowCodec> itemServicesCodec() {
  auto e = fixture().encryption;
  return std::make_shared<ItemServicesRowCodec>(
      std::make_shared<VaultItemServiceImpl>(e), std::make_shared<LoginItemServiceImpl>(std::make_shared<NoHostResolver>(), e),
      std::make_shared<CreditCardItemServiceImpl>(e), std::make_shared<NoteItemServiceImpl>(e));
}

std::shared_ptr<VaultServiceImpl> emptyStore(const fs::path& folder, std::shared_ptr<VaultItemRowCodec> codec = nullptr) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder);
  auto keys = std::make_shared<MemoryKeychain>();
  if (!codec) codec = std::make_shared<ItemRowCodec>(fixture().encryption);
  auto store = VaultServiceImpl::create(keys, std::move(codec), {folder, {}});
  get(store->createDB());
  return store;
}

// A raw connection on a new database with the store's schema.
sqlite3* rawEmptyDatabase(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder);
  sqlite3* db = nullptr;
  sqlite3_open((folder / "db").c_str(), &db);
  sqlite3_key(db, kPassphrase, static_cast<int>(std::strlen(kPassphrase)));
  sqlite3_exec(db, VaultServiceImpl::schemaStatements().c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
  sqlite3_open((folder / "db").c_str(), &db);
  return db;
}

void bindText(sqlite3_stmt* statement, int index, const std::string& text) {
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

void rawInsert(benchmark::State& state, bool encrypt) {
  Fixture& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = rawEmptyDatabase(f.root / "raw");
    state.ResumeTiming();
    sqlite3_key(db, kPassphrase, static_cast<int>(std::strlen(kPassphrase)));
    sqlite3_exec(db, "BEGIN EXCLUSIVE TRANSACTION;", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO vault_items VALUES (?,?,?,?,?,?,?,?)", -1, &insert, nullptr);
    for (std::size_t i = 0; i < f.rows.size(); ++i) {
      const Fixture::Row& row = f.rows[i];
      std::string metadata = encrypt ? f.encryption->encrypt(f.items[i]->metadata()->toDictionary(),
                                                             row.keyGenerator).value().dump()
                                     : row.metadata;
      bindText(insert, 1, row.uuid);
      sqlite3_bind_text(insert, 2, kVault, -1, SQLITE_STATIC);
      bindText(insert, 3, row.itemUuid);
      sqlite3_bind_text(insert, 4, "", -1, SQLITE_STATIC);
      bindText(insert, 5, row.keyGenerator);
      sqlite3_bind_text(insert, 6, "", -1, SQLITE_STATIC);
      bindText(insert, 7, metadata);
      bindText(insert, 8, row.content);
      if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError("insert failed");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT TRANSACTION;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kItems);
}

void BM_RawInsert(benchmark::State& state) { rawInsert(state, false); }
void BM_RawEncryptAndInsert(benchmark::State& state) { rawInsert(state, true); }

void BM_BulkInsert(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    auto store = emptyStore(f.root / "store-insert");
    state.ResumeTiming();
    auto stored = get(store->bulkInsertVaultItems(f.items));
    if (stored.size() != f.items.size()) state.SkipWithError("not every item stored");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kItems);
}

void getVaultItems(benchmark::State& state, bool overItemServices) {
  Fixture& f = fixture();
  auto store = emptyStore(f.root / "store-read", overItemServices ? itemServicesCodec() : nullptr);
  get(store->bulkInsertVaultItems(f.items));
  for (auto _ : state) {
    auto items = get(store->getVaultItems());
    if (items.size() != f.items.size()) state.SkipWithError("not every item read");
    benchmark::DoNotOptimize(items.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kItems);
}

void BM_GetVaultItems(benchmark::State& state) { getVaultItems(state, false); }
void BM_GetVaultItemsOverItemServices(benchmark::State& state) { getVaultItems(state, true); }

void BM_RawReadAndDecrypt(benchmark::State& state) {
  Fixture& f = fixture();
  {
    sqlite3* db = rawEmptyDatabase(f.root / "raw-read");
    sqlite3_key(db, kPassphrase, static_cast<int>(std::strlen(kPassphrase)));
    sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO vault_items VALUES (?,?,?,'',?,'',?,?)", -1, &insert, nullptr);
    for (const Fixture::Row& row : f.rows) {
      bindText(insert, 1, row.uuid);
      sqlite3_bind_text(insert, 2, kVault, -1, SQLITE_STATIC);
      bindText(insert, 3, row.itemUuid);
      bindText(insert, 4, row.keyGenerator);
      bindText(insert, 5, row.metadata);
      bindText(insert, 6, row.content);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open((f.root / "raw-read" / "db").c_str(), &db);
    sqlite3_key(db, kPassphrase, static_cast<int>(std::strlen(kPassphrase)));
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM vault_items", -1, &select, nullptr);
    std::size_t decoded = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
      const char* keyGenerator = reinterpret_cast<const char*>(sqlite3_column_text(select, 4));
      const char* metadata = reinterpret_cast<const char*>(sqlite3_column_text(select, 6));
      Result<std::string> plain = f.encryption->decrypt(Json::parse(metadata), keyGenerator);
      Json dict = Json::parse(plain.value());
      benchmark::DoNotOptimize(dict);
      ++decoded;
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    if (decoded != f.rows.size()) state.SkipWithError("not every row read");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kItems);
}

BENCHMARK(BM_RawInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_RawEncryptAndInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_BulkInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_RawReadAndDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_GetVaultItems)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_GetVaultItemsOverItemServices)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
