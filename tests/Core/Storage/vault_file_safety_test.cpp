// The database file under conditions a user meets: a file that cannot be looked at for a moment, a stored
// passphrase where a new file is made, the modes of the files and their folder, a library whose cipher
// defaults differ, the indexes of the uuid look-ups, and the passphrase copy the store keeps.
#include <gmock/gmock.h>
#include <sqlcipher/sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>

#include "tests/Core/Storage/vault_test_support.h"

namespace vaulttest {
namespace {

using ::testing::ElementsAre;

mode_t modeOf(const fs::path &path) {
    struct ::stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Sets the umask for its lifetime.
class Umask {
public:
    explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
    ~Umask() { ::umask(previous_); }
    Umask(const Umask &) = delete;
    Umask &operator=(const Umask &) = delete;

private:
    mode_t previous_;
};

class VaultFileSafetyTest : public VaultTest {
protected:
    // A store whose look at the database file fails with `failure` while it is not 0.
    std::shared_ptr<VaultServiceImpl> makeServiceWithStatFailure() {
        releaseService();
        auto failing = statFailure;
        VaultServiceImpl::Environment environment{folder, clock.function(),
                                                  [failing](const fs::path &path, struct ::stat &status) {
                                                      if (const int error = failing->load()) return error;
                                                      return ::stat(path.c_str(), &status) == 0 ? 0 : errno;
                                                  }};
        service = VaultServiceImpl::create(keys, environment);
        settle();
        return service;
    }

    std::vector<Json> vaultRows() {
        auto connection = openKeyed();
        return connection ? rowsOf(*connection, "SELECT uuid FROM vaults") : std::vector<Json>{};
    }

    std::shared_ptr<std::atomic<int>> statFailure = std::make_shared<std::atomic<int>>(0);
};

// Only "no such file" means there is no database: any other failure to look at the file leaves it and its
// passphrase alone, and the next look, once the file can be seen again, finds it as it was.
TEST_F(VaultFileSafetyTest, AFileThatCannotBeLookedAtIsNeitherCreatedNorReplaced) {
    createDatabase();
    ASSERT_TRUE(await(service->createVault("Main")).isSuccess());
    const std::string passphrase = *keys->passphrase();
    const auto vaults = vaultRows();
    const std::string bytes = readBytes(dbPath());

    for (const int error : {EACCES, EIO, ENOMEM}) {
        SCOPED_TRACE(std::strerror(error));
        makeServiceWithStatFailure();
        statFailure->store(error);
        EXPECT_FAILS_WITH(await(service->prepareDB()), SharedError::vaultError(VaultError::other));
        EXPECT_FAILS_WITH(await(service->createDB()), SharedError::vaultError(VaultError::other));
        EXPECT_FAILS_WITH(await(service->verifyDBSchema()), SharedError::vaultError(VaultError::other));
        settle();
        EXPECT_EQ(keys->passphrase(), passphrase);
        EXPECT_EQ(readBytes(dbPath()), bytes);
        EXPECT_THAT(folderEntries(folder), ElementsAre("db"));

        statFailure->store(0);
        EXPECT_SUCCEEDS(await(service->prepareDB()));
        EXPECT_EQ(keys->passphrase(), passphrase);
        EXPECT_EQ(vaultRows(), vaults);
    }
}

// One look at the file decides what creation and the schema check do: a second look that fails where the
// first one found the vault never makes a new schema over it or announces a vault that was not made.
TEST_F(VaultFileSafetyTest, ALookThatFailsAfterTheFirstChangesNoDecision) {
    createDatabase();
    ASSERT_TRUE(await(service->createVault("Main")).isSuccess());
    auto countdown = std::make_shared<std::atomic<int>>(0);
    releaseService();
    service = VaultServiceImpl::create(
        keys, {folder, clock.function(), [countdown](const fs::path &path, struct ::stat &status) {
                   // The look that takes the count from 1 to 0 fails.
                   if (countdown->fetch_sub(1) == 1) return EIO;
                   return ::stat(path.c_str(), &status) == 0 ? 0 : errno;
               }});
    settle();
    struct Listener {};
    auto listener = std::make_shared<Listener>();
    int created = 0;
    auto registration = service->vaultCreatedEvent().addHandler(listener, [&](Listener &, const Unit &) { ++created; });

    countdown->store(2);
    EXPECT_SUCCEEDS(await(service->createDB()));
    countdown->store(2);
    EXPECT_SUCCEEDS(await(service->verifyDBSchema()));
    settle();
    EXPECT_EQ(created, 0);
    EXPECT_EQ(vaultRows().size(), 1u);
    EXPECT_THAT(folderEntries(folder), ElementsAre("db"));
}

// The same through a real failure: a "db" that is a link to itself cannot be looked at (ELOOP).
TEST_F(VaultFileSafetyTest, ALinkLoopInPlaceOfTheFileKeepsThePassphrase) {
    fs::create_symlink("db", dbPath());
    keys->setPassphrase("PASSPHRASE-OF-A-FILE-ELSEWHERE");
    makeService();
    EXPECT_FAILS_WITH(await(service->prepareDB()), SharedError::vaultError(VaultError::other));
    settle();
    EXPECT_EQ(keys->passphrase(), "PASSPHRASE-OF-A-FILE-ELSEWHERE");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dbPath())));
}

// Where a new file is made and a passphrase is stored already, the new file takes it: a stored passphrase is
// never replaced.
TEST_F(VaultFileSafetyTest, ANewFileTakesAStoredPassphrase) {
    keys->setPassphrase("A-PASSPHRASE-ALREADY-STORED");
    makeService();
    EXPECT_SUCCEEDS(await(service->prepareDB()));
    EXPECT_EQ(keys->passphrase(), "A-PASSPHRASE-ALREADY-STORED");
    auto connection = openKeyed();
    ASSERT_TRUE(connection);
    EXPECT_EQ(userVersion(*connection), 1);

    // A keychain that cannot tell whether one is stored makes nothing.
    fs::remove(dbPath());
    keys->failReads(SharedError::persistenceError(PersistenceError::keychainError));
    EXPECT_FAILS_WITH(await(service->createDB()), SharedError::persistenceError(PersistenceError::keychainError));
    keys->failReads(std::nullopt);
    EXPECT_EQ(keys->passphrase(), "A-PASSPHRASE-ALREADY-STORED");
    EXPECT_FALSE(fs::exists(dbPath()));
}

// The database, its journal and a converted file are the user's alone, and so is their folder, whatever the
// umask and whatever modes they had.
TEST_F(VaultFileSafetyTest, FilesAreReadableByTheUserOnly) {
    Umask open(0);
    struct Case {
        const char *name;
        std::function<void()> make;
    };
    const std::vector<Case> cases = {
        {"a new database", [&] { createDatabase(); }},
        {"an existing database and folder of wider modes",
         [&] {
             createDatabase();
             releaseService();
             ::chmod(dbPath().c_str(), 0644);
             ::chmod(folder.c_str(), 0755);
             makeService();
             EXPECT_SUCCEEDS(await(service->prepareDB()));
         }},
        {"a converted database",
         [&] {
             {
                 auto plain = openDatabase(dbPath(), std::nullopt);
                 ASSERT_TRUE(
                     plain->executeStatements(VaultServiceImpl::schemaStatements() + "PRAGMA user_version = 1;"));
             }
             ::chmod(dbPath().c_str(), 0666);
             makeService();
             EXPECT_SUCCEEDS(await(service->prepareDB()));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        EXPECT_SUCCEEDS(await(service->getVaults()));
        settle();
        EXPECT_EQ(modeOf(dbPath()), 0600u);
        EXPECT_EQ(modeOf(folder), 0700u);
        // The journal of a write takes the mode of the database file.
        auto writer = openKeyed();
        ASSERT_TRUE(writer);
        ASSERT_TRUE(writer->beginTransaction());
        ASSERT_TRUE(writer->executeUpdate("INSERT INTO certificates VALUES ('b', 'p')"));
        EXPECT_EQ(modeOf(folder / "db-journal"), 0600u);
        ASSERT_TRUE(writer->rollback());
        writer.reset();
        releaseService();
        for (const auto &name : folderEntries(folder)) fs::remove(folder / name);
        keys->values.clear();
    }
}

// The cipher settings are set on every connection: a library whose defaults differ (as a newer release's do)
// still opens the files this one wrote, and writes converted files the same way.
TEST_F(VaultFileSafetyTest, CipherSettingsDoNotFollowTheLibraryDefaults) {
    createDatabase();
    ASSERT_TRUE(await(service->createVault("Main")).isSuccess());
    releaseService();
    auto changeDefaults = [](int kdfIterations) {
        auto connection = db::Connection::open(":memory:");
        ASSERT_TRUE(connection);
        ASSERT_TRUE(
            connection->executeStatements("PRAGMA cipher_default_kdf_iter = " + std::to_string(kdfIterations) + ";"));
    };
    changeDefaults(4000);
    makeService();
    auto vaults = await(service->getVaults());
    ASSERT_TRUE(vaults.isSuccess()) << describe(vaults.error());
    EXPECT_EQ(vaults.value().size(), 1u);

    // A converted file opens with the settings given explicitly.
    releaseService();
    fs::remove(dbPath());
    keys->values.clear();
    {
        auto plain = openDatabase(dbPath(), std::nullopt);
        ASSERT_TRUE(plain->executeStatements(VaultServiceImpl::schemaStatements() + "PRAGMA user_version = 1;"));
    }
    makeService();
    EXPECT_SUCCEEDS(await(service->prepareDB()));
    settle();
    changeDefaults(64000);
    auto connection = db::Connection::open(dbPath());
    ASSERT_TRUE(connection);
    const std::string key = *keys->passphrase();
    ASSERT_EQ(sqlite3_key(connection->handle(), key.data(), static_cast<int>(key.size())), SQLITE_OK);
    ASSERT_TRUE(connection->executeStatements("PRAGMA cipher_page_size = 1024; PRAGMA kdf_iter = 64000;"));
    EXPECT_EQ(rowsOf(*connection, "SELECT count(*) AS n FROM vaults").at(0)["n"], 0);
}

// The uuid look-ups have their indexes, also in a file made before they existed; the index of the sync date
// alone gives way to the wider one.
TEST_F(VaultFileSafetyTest, AnOlderFileGetsTheLookUpIndexes) {
    createDatabase();
    {
        auto connection = openKeyed();
        ASSERT_TRUE(connection->executeStatements(
            "DROP INDEX IF EXISTS vault_items_uuid; DROP INDEX IF EXISTS vault_items_uuid_nocase;"
            "DROP INDEX IF EXISTS vault_items_previous_uuid; DROP INDEX IF EXISTS vault_items_sync_dates;"
            "DROP INDEX IF EXISTS vault_items_listing; DROP INDEX IF EXISTS vault_items_without_content;"
            "DROP INDEX IF EXISTS pending_deletes_uuid;"
            "CREATE INDEX vault_items_date_synced ON vault_items (date_synced);"));
    }
    releaseService();
    makeService();
    EXPECT_SUCCEEDS(await(service->prepareDB()));
    settle();
    auto connection = openKeyed();
    EXPECT_THAT(rowsOf(*connection, "SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name"),
                ElementsAre(Json({{"name", "pending_deletes_uuid"}}), Json({{"name", "vault_items_listing"}}),
                            Json({{"name", "vault_items_previous_uuid"}}), Json({{"name", "vault_items_sync_dates"}}),
                            Json({{"name", "vault_items_uuid"}}), Json({{"name", "vault_items_uuid_nocase"}}),
                            Json({{"name", "vault_items_without_content"}})));
    auto plan = rowsOf(*connection, "EXPLAIN QUERY PLAN SELECT * FROM vault_items WHERE uuid = ? COLLATE NOCASE",
                       {std::string("X")});
    ASSERT_FALSE(plan.empty());
    EXPECT_NE(plan[0]["detail"].get<std::string>().find("vault_items_uuid_nocase"), std::string::npos)
        << plan[0].dump();
}

// The passphrase the store keeps for its connection is overwritten when it is let go.
TEST(KeptSecretTest, ItsBytesAreOverwrittenWhenCleared) {
    vaultstore::KeptSecret secret;
    secret.assign("6F9619FF-8B86-D011-B42D-00CF4FC964FF");
    EXPECT_TRUE(secret.equals("6F9619FF-8B86-D011-B42D-00CF4FC964FF"));
    EXPECT_FALSE(secret.equals("6F9619FF-8B86-D011-B42D-00CF4FC964F0"));
    const char *bytes = secret.data();
    const std::size_t capacity = secret.capacity();
    secret.assign("SHORT");  // a shorter one reuses the buffer, wiped first
    EXPECT_EQ(secret.data(), bytes);
    EXPECT_EQ(std::string(bytes + 5, capacity - 5), std::string(capacity - 5, '\0'));
    secret.clear();
    EXPECT_EQ(std::string(bytes, capacity), std::string(capacity, '\0'));
    EXPECT_TRUE(secret.empty());
}

}  // namespace
}  // namespace vaulttest
