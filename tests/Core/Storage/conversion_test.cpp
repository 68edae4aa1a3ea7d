// The conversion of a database file that has no passphrase in the keychain into an encrypted one.
#include <gmock/gmock.h>

#include "tests/Core/Storage/vault_test_support.h"

namespace vaulttest {
namespace {

using ::testing::ElementsAre;

const std::string kSyncText = "2019-03-01 14:05:09 +0100";

class ConversionTest : public VaultTest {
protected:
    // A database of an earlier release: the version-1 schema without encryption, one vault and, when asked, a
    // sync date.
    void makePlainDatabase(bool withSyncDate) {
        auto plain = openDatabase(dbPath(), std::nullopt);
        ASSERT_TRUE(plain->executeStatements(VaultServiceImpl::schemaStatements() + "PRAGMA user_version = 1;"));
        ASSERT_TRUE(plain->executeUpdate("INSERT INTO vaults VALUES (?,?,?)",
                                         {std::string("V-1"), std::string("Main"), std::string("")}));
        if (withSyncDate) {
            ASSERT_TRUE(plain->executeUpdate("INSERT INTO general VALUES (?,?,?)",
                                             {std::string("date_synced"), kSyncText, kSyncText}));
        }
    }

    void expectConverted() {
        EXPECT_FALSE(isPlainSQLiteFile(dbPath()));
        EXPECT_THAT(folderEntries(folder), ElementsAre("db"));
        ASSERT_TRUE(keys->passphrase());
        auto connection = openKeyed();
        ASSERT_TRUE(connection);
        EXPECT_THAT(rowsOf(*connection, "SELECT * FROM vaults"),
                    ElementsAre(Json({{"uuid", "V-1"}, {"name", "Main"}, {"date_synced", ""}})));
        EXPECT_EQ(userVersion(*connection), 1);
    }
};

TEST_F(ConversionTest, ReadableFileIsEncryptedUnderANewPassphrase) {
    makePlainDatabase(true);
    makeService();
    LogCapture logs;
    EXPECT_SUCCEEDS(await(service->prepareDB()));
    EXPECT_TRUE(logs.contains("FilePP not found - creating new key"));
    EXPECT_TRUE(logs.contains("last sync date "));
    expectConverted();
    auto date = await(service->getLastSyncDate());
    ASSERT_TRUE(date.isSuccess());
    EXPECT_EQ(date.value(), *DateHelpers::dateFromString(kSyncText));
    // From now on the file opens with its passphrase.
    EXPECT_SUCCEEDS(await(service->prepareDB()));
}

TEST_F(ConversionTest, NeverSyncedFileIsConvertedAndPrepareSucceeds) {
    makePlainDatabase(false);
    makeService();
    EXPECT_SUCCEEDS(await(service->prepareDB()));
    expectConverted();
}

TEST_F(ConversionTest, StaleEncryptedFileFromAnEarlierAttemptIsReplaced) {
    makePlainDatabase(true);
    {
        // Half an export under a passphrase that was never stored.
        auto stale = openDatabase(folder / "encrypted", std::string("LOST-PASSPHRASE"));
        ASSERT_TRUE(stale->executeStatements("CREATE TABLE vaults (uuid TEXT);"));
    }
    makeService();
    EXPECT_SUCCEEDS(await(service->prepareDB()));
    expectConverted();
}

TEST_F(ConversionTest, KeychainRefusingTheNewPassphraseLeavesTheReadableFile) {
    makePlainDatabase(true);
    const std::string bytes = readBytes(dbPath());
    makeService();
    keys->failWrites(SharedError::persistenceError(PersistenceError::keychainInteractionNotAllowed));
    EXPECT_FAILS_WITH(await(service->prepareDB()),
                      SharedError::persistenceError(PersistenceError::keychainInteractionNotAllowed));
    settle();
    EXPECT_EQ(readBytes(dbPath()), bytes);
    EXPECT_THAT(folderEntries(folder), ElementsAre("db"));
    EXPECT_FALSE(keys->passphrase());
    EXPECT_TRUE(keys->deleted.empty());

    // Once the keychain takes it, the same file converts.
    keys->failWrites(std::nullopt);
    EXPECT_SUCCEEDS(await(service->prepareDB()));
    expectConverted();
}

TEST_F(ConversionTest, EncryptedFileWhosePassphraseIsGoneIsLeftAlone) {
    createDatabase();
    const std::string bytes = readBytes(dbPath());
    keys->removePassphrase();
    LogCapture logs;
    EXPECT_FAILS_WITH(await(service->prepareDB()), SharedError::vaultError(VaultError::missingKeychainDBKey));
    EXPECT_TRUE(logs.contains("failed running ")) << logs.all();
    settle();
    EXPECT_EQ(readBytes(dbPath()), bytes);
    EXPECT_THAT(folderEntries(folder), ElementsAre("db"));
    EXPECT_FALSE(keys->passphrase());
}

// A file of an early release: no encryption and the general table of one column per setting. The schema check
// at construction could not read it (no passphrase yet); the conversion runs it, so the values are there at once.
TEST_F(ConversionTest, ConvertedFileWithTheOlderGeneralTableIsMigratedAtOnce) {
    {
        auto plain = openDatabase(dbPath(), std::nullopt);
        ASSERT_TRUE(plain->executeStatements(
            "CREATE TABLE vaults (uuid TEXT,name TEXT,date_synced TEXT);"
            "CREATE TABLE vault_items (uuid TEXT,vault_uuid TEXT,item_uuid TEXT,previous_uuid TEXT,key_generator TEXT,"
            "date_synced TEXT,metadata TEXT,content TEXT);"
            "CREATE TABLE pending_deletes (uuid TEXT,vault_uuid TEXT);"
            "CREATE TABLE certificates (browser TEXT,pem TEXT);"
            "CREATE TABLE general (date_synced TEXT,public_key TEXT,private_key TEXT);"));
        ASSERT_TRUE(plain->executeUpdate("INSERT INTO general VALUES (?,?,?)",
                                         {kSyncText, std::string("PUB"), std::string("PRIV")}));
    }
    makeService();
    LogCapture logs;
    EXPECT_SUCCEEDS(await(service->prepareDB()));
    EXPECT_TRUE(logs.contains("migrating DB to V1"));
    auto pair = await(service->getBrowserServerKeys());
    ASSERT_TRUE(pair.isSuccess()) << describe(pair.error());
    EXPECT_EQ(pair.value(), (BrowserServerKeys{"PUB", "PRIV"}));
    auto date = await(service->getLastSyncDate());
    ASSERT_TRUE(date.isSuccess());
    EXPECT_EQ(date.value(), *DateHelpers::dateFromString(kSyncText));
    auto connection = openKeyed();
    ASSERT_TRUE(connection);
    EXPECT_EQ(userVersion(*connection), 1);
    EXPECT_FALSE(keys->values.count(VaultServiceImpl::getConversionKey()));
}

}  // namespace
}  // namespace vaulttest
