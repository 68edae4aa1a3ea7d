// The database file and its key: creation, preparation, the cases that must leave a file alone, deletion and
// the schema check at construction.
#include <gmock/gmock.h>

#include <functional>

#include "tests/Core/Storage/vault_test_support.h"

namespace vaulttest {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

std::vector<std::string> columnsOf(db::Connection &connection, const std::string &table) {
    std::vector<std::string> names;
    for (const Json &row : rowsOf(connection, "PRAGMA table_info(" + table + ");")) names.push_back(row["name"]);
    return names;
}

class VaultDatabaseTest : public VaultTest {};

TEST_F(VaultDatabaseTest, NewDatabaseHasVersionOneAndTheFiveTablesUnderANewPassphrase) {
    makeService();
    int created = 0;
    struct Listener {};
    auto listener = std::make_shared<Listener>();
    auto registration = service->vaultCreatedEvent().addHandler(listener, [&](Listener &, const Unit &) { ++created; });

    EXPECT_SUCCEEDS(await(service->createDB()));
    EXPECT_EQ(created, 1);
    EXPECT_TRUE(service->isDBPresent());

    const std::optional<std::string> passphrase = keys->passphrase();
    ASSERT_TRUE(passphrase);
    EXPECT_THAT(*passphrase,
                ::testing::MatchesRegex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}"));
    // Encrypted: nothing of the file reads as a database without the key.
    EXPECT_FALSE(isPlainSQLiteFile(dbPath()));

    auto connection = openKeyed();
    ASSERT_TRUE(connection);
    EXPECT_EQ(userVersion(*connection), 1);
    std::vector<std::string> tables;
    for (const Json &row : rowsOf(*connection, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY rowid")) {
        tables.push_back(row["name"]);
    }
    EXPECT_THAT(tables, ElementsAre("vaults", "vault_items", "pending_deletes", "general", "certificates"));
    EXPECT_THAT(columnsOf(*connection, "vaults"), ElementsAre("uuid", "name", "date_synced"));
    EXPECT_THAT(columnsOf(*connection, "vault_items"),
                ElementsAre("uuid", "vault_uuid", "item_uuid", "previous_uuid", "key_generator", "date_synced",
                            "metadata", "content"));
    EXPECT_THAT(columnsOf(*connection, "pending_deletes"), ElementsAre("uuid", "vault_uuid"));
    EXPECT_THAT(columnsOf(*connection, "general"), ElementsAre("key", "value", "date_modified"));
    EXPECT_THAT(columnsOf(*connection, "certificates"), ElementsAre("browser", "pem"));
    for (const char *table : {"vaults", "vault_items", "pending_deletes", "general", "certificates"}) {
        EXPECT_TRUE(rowsOf(*connection, std::string("SELECT * FROM ") + table).empty()) << table;
    }
}

TEST_F(VaultDatabaseTest, ZeroByteFileIsRecreated) {
    writeBytes(dbPath(), "");
    keys->setPassphrase("OLD-PASSPHRASE");
    LogCapture logs;
    makeService();
    EXPECT_FALSE(service->isDBPresent());
    EXPECT_TRUE(logs.contains("DB file exists but something's wrong with it - Should re-create DB"));

    EXPECT_SUCCEEDS(await(service->prepareDB()));
    EXPECT_TRUE(logs.contains("DB file exists but is size is zero, re-create DB"));
    // A stored passphrase is never replaced: the new file takes it.
    EXPECT_EQ(keys->passphrase(), "OLD-PASSPHRASE");
    auto connection = openKeyed();
    ASSERT_TRUE(connection);
    EXPECT_EQ(userVersion(*connection), 1);
}

TEST_F(VaultDatabaseTest, MissingFileIsCreatedByPrepare) {
    makeService();
    EXPECT_SUCCEEDS(await(service->prepareDB()));
    EXPECT_SUCCEEDS(await(service->prepareDB()));  // and then only opened
    auto connection = openKeyed();
    ASSERT_TRUE(connection);
    EXPECT_EQ(userVersion(*connection), 1);
}

// Keychain failures and a refused key: reported, and neither the file nor the keychain changes.
TEST_F(VaultDatabaseTest, KeychainFailuresAndWrongKeysLeaveFileAndKeychainUntouched) {
    createDatabase();
    const std::string bytes = readBytes(dbPath());
    const std::string passphrase = *keys->passphrase();

    struct Case {
        const char *name;
        std::optional<SharedError> readError;
        std::optional<std::string> storedKey;
        SharedError prepareError;
        SharedError stepError;  // of a database step of the frame
    };
    const Case cases[] = {
        {"locked keychain",
         SharedError::persistenceError(PersistenceError::keychainInteractionNotAllowed),
         {},
         SharedError::vaultError(VaultError::keychainInteractionNotAllowed),
         SharedError::persistenceError(PersistenceError::keychainInteractionNotAllowed)},
        {"keychain unavailable",
         SharedError::persistenceError(PersistenceError::keychainError),
         {},
         SharedError::persistenceError(PersistenceError::keychainError),
         SharedError::persistenceError(PersistenceError::keychainError)},
        {"wrong key",
         {},
         std::string("00000000-0000-4000-8000-000000000000"),
         SharedError::vaultError(VaultError::wrongKeychainDBKey),
         SharedError::vaultError(VaultError::wrongKeychainDBKey)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        keys->setPassphrase(c.storedKey.value_or(passphrase));
        keys->failReads(c.readError);
        const auto keychainBefore = keys->values;

        EXPECT_FAILS_WITH(await(service->prepareDB()), c.prepareError);
        EXPECT_FAILS_WITH(await(service->getVaults()), c.stepError);
        EXPECT_FAILS_WITH(await(service->createDB()), c.stepError);
        settle();

        EXPECT_EQ(readBytes(dbPath()), bytes);
        EXPECT_THAT(folderEntries(folder), ElementsAre("db"));
        EXPECT_EQ(keys->values, keychainBefore);
        EXPECT_TRUE(keys->deleted.empty());
    }
    keys->failReads(std::nullopt);
    keys->setPassphrase(passphrase);
    EXPECT_SUCCEEDS(await(service->prepareDB()));
}

TEST_F(VaultDatabaseTest, BusyFileIsReportedAndLeftAlone) {
    createDatabase();
    const std::string bytes = readBytes(dbPath());
    auto holder = openKeyed();
    ASSERT_TRUE(holder);
    ASSERT_TRUE(holder->executeStatements("BEGIN EXCLUSIVE TRANSACTION;"));

    EXPECT_FAILS_WITH(await(service->prepareDB()), SharedError::vaultError(VaultError::sqlQuery));
    EXPECT_FAILS_WITH(await(service->createDB()), SharedError::vaultError(VaultError::sqlQuery));
    settle();
    ASSERT_TRUE(holder->rollback());
    EXPECT_EQ(readBytes(dbPath()), bytes);
    EXPECT_THAT(folderEntries(folder), ElementsAre("db"));
    EXPECT_SUCCEEDS(await(service->prepareDB()));
}

// A file that cannot be a database is kept under a time-stamped name and a new database takes its place.
TEST_F(VaultDatabaseTest, FileThatIsNotADatabaseIsMovedAsideBeforeANewOneIsMade) {
    const std::string garbage = "this is not a database, and it is not a whole number of pages either";
    for (const bool throughPrepare : {true, false}) {
        SCOPED_TRACE(throughPrepare ? "prepareDB" : "createDB");
        writeBytes(dbPath(), garbage);
        keys->setPassphrase("SOME-OLD-PASSPHRASE");
        makeService();

        EXPECT_SUCCEEDS(await(throughPrepare ? service->prepareDB() : service->createDB()));
        settle();
        const fs::path aside = folder / "db.unreadable-20260301-120000";
        EXPECT_EQ(readBytes(aside), garbage);
        EXPECT_NE(keys->passphrase(), "SOME-OLD-PASSPHRASE");
        // The file moved aside keeps its passphrase, under a name of its own.
        EXPECT_EQ(keys->values[aside.string() + "FilePP"], "SOME-OLD-PASSPHRASE");
        auto connection = openKeyed();
        ASSERT_TRUE(connection);
        EXPECT_EQ(userVersion(*connection), 1);
        fs::remove(aside);
        fs::remove(dbPath());
    }
}

TEST_F(VaultDatabaseTest, PlainDatabaseUnderAStoredKeyIsNotTakenForGarbage) {
    {
        auto plain = openDatabase(dbPath(), std::nullopt);
        ASSERT_TRUE(plain->executeStatements("CREATE TABLE general (key TEXT,value TEXT,date_modified TEXT);"));
    }
    const std::string bytes = readBytes(dbPath());
    keys->setPassphrase("A-KEY-FOR-ANOTHER-FILE");
    makeService();
    EXPECT_FAILS_WITH(await(service->prepareDB()), SharedError::vaultError(VaultError::wrongKeychainDBKey));
    EXPECT_EQ(readBytes(dbPath()), bytes);
    EXPECT_THAT(folderEntries(folder), ElementsAre("db"));
}

TEST_F(VaultDatabaseTest, CreateOnAReadableNeverSyncedDatabaseChangesNothing) {
    createDatabase();
    (void)await(service->getVaults());  // the first keyed step gives the file its uuid indexes
    settle();
    const std::string bytes = readBytes(dbPath());
    const auto passphrase = keys->passphrase();
    int created = 0;
    struct Listener {};
    auto listener = std::make_shared<Listener>();
    auto registration = service->vaultCreatedEvent().addHandler(listener, [&](Listener &, const Unit &) { ++created; });

    EXPECT_SUCCEEDS(await(service->createDB()));
    EXPECT_EQ(created, 0);
    EXPECT_EQ(keys->passphrase(), passphrase);
    EXPECT_EQ(readBytes(dbPath()), bytes);
}

TEST_F(VaultDatabaseTest, SetupFailsWithTheKeychainErrorWhenThePassphraseCannotBeStored) {
    makeService();
    keys->failWrites(SharedError::persistenceError(PersistenceError::persistFailed));
    EXPECT_FAILS_WITH(await(service->createDB()), SharedError::persistenceError(PersistenceError::persistFailed));
    settle();
    EXPECT_FALSE(fs::exists(dbPath()));
}

TEST_F(VaultDatabaseTest, DeleteTellsListenersToClearItemsBeforeTheFileGoes) {
    createDatabase();
    struct Listener {};
    auto listener = std::make_shared<Listener>();
    std::vector<bool> fileExistedAtRaise;
    std::vector<std::thread::id> raisedOn;
    auto registration =
        service->vaultItemChangedEvent().addHandler(listener, [&](Listener &, const LocalVaultItemChange &change) {
            EXPECT_TRUE(std::holds_alternative<LocalVaultItemChange::ClearItems>(change.change));
            fileExistedAtRaise.push_back(fs::exists(dbPath()));
            raisedOn.push_back(std::this_thread::get_id());
        });
    const std::string pathKey = dbPath().string() + "FilePP";
    keys->values[pathKey] = "older form";

    Future<Unit> deleted = service->deleteDB(std::nullopt);
    ASSERT_EQ(fileExistedAtRaise.size(), 1u);  // raised inside the call, on the caller's thread
    EXPECT_TRUE(fileExistedAtRaise[0]);
    EXPECT_EQ(raisedOn[0], std::this_thread::get_id());
    EXPECT_SUCCEEDS(await(deleted));
    EXPECT_FALSE(fs::exists(dbPath()));
    EXPECT_THAT(keys->deleted, ElementsAre(pathKey, "FilePP", "FilePP.conversion"));
    EXPECT_TRUE(keys->values.empty());

    EXPECT_FAILS_WITH(await(service->deleteDB(std::nullopt)), SharedError::vaultError(VaultError::vaultNotFound));
    EXPECT_EQ(fileExistedAtRaise.size(), 2u);
    EXPECT_THAT(keys->deleted,
                ElementsAre(pathKey, "FilePP", "FilePP.conversion", pathKey, "FilePP", "FilePP.conversion"));
}

// A passphrase the keychain does not let go fails the deletion with the keychain's error, though the file goes. It
// is recorded and removed at a later start once the keychain lets it, and never while a file keyed with it is
// there: a new database made meanwhile takes the stored passphrase, which is then no longer left over.
TEST_F(VaultDatabaseTest, APassphraseTheKeychainKeepsIsReportedAndRemovedAtALaterStart) {
    const SharedError refused = SharedError::persistenceError(PersistenceError::keychainInteractionNotAllowed);
    const fs::path record = folder / "db.passphrases-to-remove";
    createDatabase();
    keys->failDeletes(refused);
    EXPECT_FAILS_WITH(await(service->deleteDB(std::nullopt)), refused);
    EXPECT_FALSE(fs::exists(dbPath()));
    EXPECT_TRUE(keys->passphrase());
    EXPECT_TRUE(fs::exists(record));

    makeService();  // the keychain still refuses: kept, and still recorded
    EXPECT_TRUE(keys->passphrase());
    EXPECT_TRUE(fs::exists(record));
    keys->failDeletes(std::nullopt);
    makeService();
    EXPECT_FALSE(keys->passphrase());
    EXPECT_FALSE(fs::exists(record));

    // Left again, and a new database made before the next start: the file takes the passphrase and keeps it.
    createDatabase();
    keys->failDeletes(refused);
    EXPECT_FAILS_WITH(await(service->deleteDB(std::nullopt)), refused);
    EXPECT_SUCCEEDS(await(service->createDB()));
    const std::optional<std::string> taken = keys->passphrase();
    ASSERT_TRUE(taken);
    keys->failDeletes(std::nullopt);
    makeService();
    EXPECT_EQ(keys->passphrase(), taken);
    EXPECT_FALSE(fs::exists(record));
    EXPECT_TRUE(openKeyed());
}

TEST_F(VaultDatabaseTest, SchemaCheckWithoutDatabaseFailsAndWaitsForNothing) {
    makeService();
    EXPECT_FAILS_WITH(await(service->verifyDBSchema()), SharedError::expectedError());
    EXPECT_FALSE(service->isWaitingForActivation());
    EXPECT_FALSE(fs::exists(dbPath()));
}

TEST_F(VaultDatabaseTest, FailedSchemaCheckIsRetriedOnceAtTheNextActivation) {
    createDatabase();
    const std::string passphrase = *keys->passphrase();
    keys->setPassphrase("00000000-0000-4000-8000-000000000000");
    releaseService();
    LogCapture logs;
    makeService();
    EXPECT_TRUE(service->isWaitingForActivation());
    EXPECT_FALSE(logs.contains("verified DB"));

    keys->setPassphrase(passphrase);
    service->verifyDbOnAppBecameActive();
    EXPECT_FALSE(service->isWaitingForActivation());
    settle();
    EXPECT_TRUE(logs.contains("verified DB"));
}

TEST_F(VaultDatabaseTest, StepsShareOneKeyedConnectionWithoutReadingTheKeychainUntilTheFileChanges) {
    createDatabase();
    (void)await(service->getVaults());
    auto first = service->dbQueue();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->path(), dbPath());
    const int reads = keys->passphraseReadCount();
    for (int i = 0; i < 5; ++i) EXPECT_SUCCEEDS(await(service->getVaults()));
    EXPECT_EQ(service->dbQueue(), first);
    EXPECT_EQ(keys->passphraseReadCount(), reads);

    // The kept key is the store's own: a passphrase changed behind its back changes nothing while it keeps it.
    const std::string passphrase = *keys->passphrase();
    keys->setPassphrase("00000000-0000-4000-8000-000000000000");
    EXPECT_SUCCEEDS(await(service->getVaults()));
    keys->setPassphrase(passphrase);

    // A file replaced by another is keyed afresh, with one keychain read.
    fs::copy_file(dbPath(), folder / "copy");
    fs::rename(folder / "copy", dbPath());
    EXPECT_SUCCEEDS(await(service->getVaults()));
    EXPECT_NE(service->dbQueue(), first);
    EXPECT_EQ(keys->passphraseReadCount(), reads + 1);

    // Once it was let go, the passphrase is read again, and a missing one fails the step.
    service->forgetPassphrase();
    keys->removePassphrase();
    EXPECT_FAILS_WITH(await(service->getVaults()), SharedError::persistenceError(PersistenceError::keyNotFound));
}

TEST_F(VaultDatabaseTest, ALockDropsTheKeptPassphraseAndOnlyAnUnlockKeepsOneAgain) {
    createDatabase();
    LockStates account;
    service->followLockState(account);
    EXPECT_SUCCEEDS(await(service->getVaults()));
    const int reads = keys->passphraseReadCount();
    EXPECT_SUCCEEDS(await(service->getVaults()));
    EXPECT_EQ(keys->passphraseReadCount(), reads);

    struct Case {
        VaultStatus status;
        bool keeps;
    };
    for (const Case c :
         {Case{VaultStatus::locked, false}, Case{VaultStatus::unlocked, true}, Case{VaultStatus::noAccount, false},
          Case{VaultStatus::softLoggedOut, false}, Case{VaultStatus::unlocked, true}}) {
        SCOPED_TRACE(static_cast<int>(c.status));
        account.event.raise(c.status);
        settle();
        if (!c.keeps) {
            EXPECT_EQ(service->dbQueue(), nullptr);  // nothing keyed left open
        }
        const int before = keys->passphraseReadCount();
        EXPECT_SUCCEEDS(await(service->getVaults()));
        EXPECT_SUCCEEDS(await(service->getVaults()));
        // Locked: each step keys its own connection; unlocked: the first keys, the second reuses.
        EXPECT_EQ(keys->passphraseReadCount() - before, c.keeps ? 1 : 2);
        EXPECT_EQ(service->dbQueue() != nullptr, c.keeps);
    }
}

// The logout takes the files moved aside with it, and their passphrases.
TEST_F(VaultDatabaseTest, DeleteRemovesTheFilesMovedAsideAndTheirPassphrases) {
    writeBytes(dbPath(), "this is not a database, and it is not a whole number of pages either");
    keys->setPassphrase("SOME-OLD-PASSPHRASE");
    makeService();
    EXPECT_SUCCEEDS(await(service->prepareDB()));
    settle();
    const fs::path aside = folder / "db.unreadable-20260301-120000";
    ASSERT_TRUE(fs::exists(aside));
    ASSERT_EQ(keys->values.count(aside.string() + "FilePP"), 1u);
    writeBytes(folder / "unrelated", "kept");

    EXPECT_SUCCEEDS(await(service->deleteDB(std::nullopt)));
    EXPECT_THAT(folderEntries(folder), ElementsAre("unrelated"));
    EXPECT_TRUE(keys->values.empty());
}

}  // namespace
}  // namespace vaulttest
