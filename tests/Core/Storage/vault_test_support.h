// Helpers of the vault database tests: a throwaway folder, an in-memory keychain whose reads and writes can be
// made to fail, a clock the test moves, a way to wait for futures while the main queue runs, log capture and
// raw access to the files the store writes.
#pragma once

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Core/Storage/Database.h"
#include "Hearthcore/Core/Storage/PersistenceService.h"
#include "Hearthcore/Core/Storage/VaultServiceImpl.h"

namespace vaulttest {

using namespace hearthcore;
namespace fs = std::filesystem;

// A fake account service that only raises lock states.
class LockStates final : public AccountService {
public:
    void lockVault() override {}
    Future<VaultStatus> getVaultStatus() override { return Future<VaultStatus>::succeeded(VaultStatus::unlocked); }
    void setLockTimeout(std::int32_t, bool) override {}
    Event<VaultStatus> &vaultLockEvent() override { return event; }
    Event<VaultStatus> event;
};

// Waits for the future, running the main queue meanwhile (the store's own chains attached on this thread run
// there). Fails the test after 20 s.
template <class T>
Result<T> await(const Future<T> &future) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!future.isCompleted()) {
        if (Queue::main()->runPending() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "future did not complete";
            return SharedError::generalError(std::string("timed out"));
        }
    }
    return *future.result();
}

inline std::string describe(const SharedError &error) {
    return std::string(error.name()) + " " + error.toDescriptiveString().value_or("");
}

#define EXPECT_SUCCEEDS(expr)                                                                               \
    do {                                                                                                    \
        auto ql_result_ = (expr);                                                                           \
        EXPECT_TRUE(ql_result_.isSuccess()) << (ql_result_.hasError() ? describe(ql_result_.error()) : ""); \
    } while (false)

#define EXPECT_FAILS_WITH(expr, expected)                                                    \
    do {                                                                                     \
        auto ql_result_ = (expr);                                                            \
        ASSERT_TRUE(ql_result_.hasError());                                                  \
        EXPECT_TRUE(ql_result_.error().isExactly(expected)) << describe(ql_result_.error()); \
    } while (false)

// The part of the persistence service the store does not use: every call fails the test.
class KeychainTextsOnly : public PersistenceService {
public:
    std::shared_ptr<EncryptionService> getEncryptionService() const override { return nullptr; }
    Result<Unit> persist(const std::string &, const Json &) override { return unused(); }
    Result<Unit> persistToDefaults(UserDefaultKey, const std::optional<PropertyList> &) override { return unused(); }
    Result<Unit> persistToDefaultsForBrowserAppExtension(const std::string &,
                                                         const std::optional<PropertyList> &) override {
        return unused();
    }
    Result<Json> getDictionary(const std::string &) override { return unused(); }
    Result<PropertyList> getFromDefaults(UserDefaultKey) override { return unused(); }
    Result<PropertyList> getFromDefaultsForBrowserAppExtension(const std::string &) override { return unused(); }
    Result<Unit> deleteFromDefaults(UserDefaultKey) override { return unused(); }
    Result<Unit> deleteFromDefaultsForBrowserAppExtension(const std::string &) override { return unused(); }
    bool clearKeychain() override { return false; }
    bool hasAccessibleValueInKeychain(const std::string &) override { return false; }

private:
    static SharedError unused() {
        ADD_FAILURE() << "the vault store uses only keychain texts";
        return SharedError::persistenceError(PersistenceError::persistFailed);
    }
};

// The persistence service as the store sees it: keychain texts in memory; the preferences are not used.
class FakePersistence final : public KeychainTextsOnly {
public:
    Result<std::string> getString(const std::string &key) override {
        std::lock_guard lock(mutex);
        if (key == "FilePP") ++passphraseReads;
        if (readError) return *readError;
        auto it = values.find(key);
        if (it == values.end()) return SharedError::persistenceError(PersistenceError::keyNotFound);
        return it->second;
    }
    Result<SecretString> getSecret(const std::string &key, bool) override {
        Result<std::string> text = getString(key);
        if (text.hasError()) return text.error();
        return SecretString(text.value().begin(), text.value().end());
    }
    Result<Unit> persist(const std::string &key, const std::string &value, bool) override {
        std::lock_guard lock(mutex);
        if (persistError) return *persistError;
        values[key] = value;
        return Unit{};
    }
    Result<Unit> deleteValue(const std::string &key) override {
        std::lock_guard lock(mutex);
        deleted.push_back(key);
        if (deleteError) return *deleteError;
        values.erase(key);
        return Unit{};
    }
    using KeychainTextsOnly::persist;

    std::optional<std::string> passphrase() {
        std::lock_guard lock(mutex);
        auto it = values.find("FilePP");
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    void setPassphrase(const std::string &value) {
        std::lock_guard lock(mutex);
        values["FilePP"] = value;
    }
    void removePassphrase() {
        std::lock_guard lock(mutex);
        values.erase("FilePP");
    }
    void failReads(std::optional<SharedError> error) {
        std::lock_guard lock(mutex);
        readError = std::move(error);
    }
    void failWrites(std::optional<SharedError> error) {
        std::lock_guard lock(mutex);
        persistError = std::move(error);
    }
    void failDeletes(std::optional<SharedError> error) {
        std::lock_guard lock(mutex);
        deleteError = std::move(error);
    }

    std::mutex mutex;
    std::map<std::string, std::string> values;
    std::vector<std::string> deleted;
    std::optional<SharedError> readError;
    std::optional<SharedError> persistError;
    std::optional<SharedError> deleteError;
    int passphraseReads = 0;  // reads of "FilePP"
    int passphraseReadCount() {
        std::lock_guard lock(mutex);
        return passphraseReads;
    }
};

// Lines logged while it lives, "<level>: <message>".
class LogCapture {
public:
    LogCapture() : previous_(log()), sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(512)) {
        auto logger = std::make_shared<spdlog::logger>("vaulttest", sink_);
        logger->set_level(spdlog::level::debug);
        sink_->set_pattern("%l: %v");
        setLog(logger);
    }
    ~LogCapture() { setLog(previous_); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    bool contains(const std::string &line) const {
        for (const auto &logged : sink_->last_formatted()) {
            if (logged.find(line) != std::string::npos) return true;
        }
        return false;
    }
    std::string all() const {
        std::string text;
        for (const auto &logged : sink_->last_formatted()) text += logged;
        return text;
    }

private:
    std::shared_ptr<spdlog::logger> previous_;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

inline std::string readBytes(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void writeBytes(const fs::path &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline bool isPlainSQLiteFile(const fs::path &path) {
    return readBytes(path).compare(0, 16, std::string("SQLite format 3\0", 16)) == 0;
}

// The names in the folder, sorted.
inline std::vector<std::string> folderEntries(const fs::path &folder) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A connection of the test's own on a file, keyed when a key is given (and failing the test when the key does
// not open it).
inline std::unique_ptr<db::Connection> openDatabase(const fs::path &path, const std::optional<std::string> &key) {
    auto connection = db::Connection::open(path);
    if (!connection) {
        ADD_FAILURE() << "cannot open " << path;
        return nullptr;
    }
    if (key) {
        auto refused = connection->setKey(*key);
        if (refused) ADD_FAILURE() << "key refused: " << refused->description();
    }
    return connection;
}

// Every row of a query as dictionaries.
inline std::vector<Json> rowsOf(db::Connection &connection, const std::string &sql, const db::Arguments &args = {}) {
    std::vector<Json> rows;
    auto result = connection.executeQuery(sql, args);
    if (!result) {
        ADD_FAILURE() << sql << ": " << connection.lastErrorDescription();
        return rows;
    }
    while (result->next()) rows.push_back(result->resultDictionary());
    return rows;
}

inline int userVersion(db::Connection &connection) {
    auto rows = rowsOf(connection, "PRAGMA user_version;");
    return rows.empty() ? -1 : rows.front()["user_version"].get<int>();
}

// A clock the test moves by hand; starts at 2026-03-01 12:00:00 UTC.
struct TestClock {
    std::shared_ptr<std::atomic<double>> seconds = std::make_shared<std::atomic<double>>(1772366400.0);
    Date now() const { return Date(std::chrono::duration<double>(seconds->load())); }
    void advance(double by) { seconds->store(seconds->load() + by); }
    std::function<Date()> function() const {
        auto s = seconds;
        return [s] { return Date(std::chrono::duration<double>(s->load())); };
    }
};

// A folder of its own for every test, with the store's keychain and clock.
class VaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ql-vault-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        keys = std::make_shared<FakePersistence>();
    }
    void TearDown() override {
        releaseService();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    // A store on the folder; its schema check (run at construction) is waited for.
    std::shared_ptr<VaultServiceImpl> makeService() {
        releaseService();
        service = VaultServiceImpl::create(keys, {folder, clock.function()});
        settle();
        return service;
    }
    // Lets the store's queued work and the main queue run out: a step queued now runs after all earlier ones.
    void settle() {
        if (!service) return;
        // Each round lets the queued steps finish and then the callbacks they completed, which may queue more.
        for (int round = 0; round < 6; ++round) {
            Promise<Unit> done;
            Future<Unit> future = done.future();
            service->workQueue()->async([done]() mutable { done.success(Unit{}); });
            (void)await(future);
            Queue::main()->runUntilIdle();
        }
    }

    // Drops the store once its queued work is done, so that the last reference goes here and its work queue's
    // thread is joined (a thread left running at exit would take its library state with it).
    void releaseService() {
        if (!service) return;
        settle();
        for (int i = 0; i < 5000 && service.use_count() > 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        service.reset();
    }

    fs::path dbPath() const { return folder / "db"; }
    // A new store-made database in the folder.
    void createDatabase() {
        makeService();
        EXPECT_SUCCEEDS(await(service->createDB()));
    }
    std::unique_ptr<db::Connection> openKeyed() { return openDatabase(dbPath(), keys->passphrase()); }

    fs::path folder;
    std::shared_ptr<FakePersistence> keys;
    TestClock clock;
    std::shared_ptr<VaultServiceImpl> service;
};

}  // namespace vaulttest
