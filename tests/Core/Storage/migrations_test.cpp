// The general table's move to one row per setting, run by the schema check of a version-0 database.
#include <gmock/gmock.h>
#include <sqlcipher/sqlite3.h>

#include "tests/Core/Storage/vault_test_support.h"

namespace vaulttest {
namespace {

using ::testing::ElementsAre;

// Every connection opened while it lives refuses inserts into the general table.
class RefuseGeneralInserts {
public:
    RefuseGeneralInserts() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&install)); }
    ~RefuseGeneralInserts() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&install)); }

private:
    static int authorize(void *, int action, const char *table, const char *, const char *, const char *) {
        return action == SQLITE_INSERT && table && std::string(table) == "general" ? SQLITE_DENY : SQLITE_OK;
    }
    static int install(sqlite3 *db, const char **, const sqlite3_api_routines *) {
        sqlite3_set_authorizer(db, &authorize, nullptr);
        return SQLITE_OK;
    }
};

struct OldRow {
    db::SqlValue dateSynced;
    db::SqlValue publicKey;
    db::SqlValue privateKey;
};

class MigrationTest : public VaultTest {
protected:
    void SetUp() override {
        VaultTest::SetUp();
        createDatabase();
    }

    // Gives the database the general table of earlier releases, with at most one row, and version 0.
    void makeOlderGeneralTable(std::optional<OldRow> row) {
        auto connection = openKeyed();
        ASSERT_TRUE(connection->executeStatements(
            "DROP TABLE general; CREATE TABLE general (date_synced TEXT,public_key TEXT,private_key TEXT);"
            "PRAGMA user_version = 0;"));
        if (row) {
            ASSERT_TRUE(connection->executeUpdate("INSERT INTO general VALUES (?,?,?)",
                                                  {row->dateSynced, row->publicKey, row->privateKey}));
        }
    }

    // The schema version and the general table's rows, read on one connection (each keyed open costs a key
    // derivation).
    struct Snapshot {
        int version;
        std::vector<Json> rows;
    };
    Snapshot snapshot() {
        auto connection = openKeyed();
        return {userVersion(*connection), rowsOf(*connection, "SELECT * FROM general ORDER BY rowid")};
    }
};

const std::string kSyncText = "2019-03-01 14:05:09 +0100";

TEST_F(MigrationTest, VersionZeroWithTheNewTableIsOnlyMarked) {
    {
        auto connection = openKeyed();
        ASSERT_TRUE(connection->executeStatements(
            "INSERT INTO general VALUES ('psl_checksum','abc','x'); PRAGMA user_version = 0;"));
    }
    LogCapture logs;
    EXPECT_SUCCEEDS(await(service->verifyDBSchema()));
    EXPECT_TRUE(logs.contains("verified generals V1"));
    EXPECT_FALSE(logs.contains("migrating DB to V1"));
    const Snapshot after = snapshot();
    EXPECT_EQ(after.version, 1);
    EXPECT_THAT(after.rows, ElementsAre(Json({{"key", "psl_checksum"}, {"value", "abc"}, {"date_modified", "x"}})));
}

TEST_F(MigrationTest, VersionZeroWithoutAGeneralTableGetsOneAndKeepsItsSyncDate) {
    {
        auto connection = openKeyed();
        ASSERT_TRUE(connection->executeStatements("DROP TABLE general; PRAGMA user_version = 0;"));
    }
    EXPECT_SUCCEEDS(await(service->verifyDBSchema()));
    Snapshot after = snapshot();
    EXPECT_EQ(after.version, 1);
    EXPECT_TRUE(after.rows.empty());

    EXPECT_SUCCEEDS(await(service->updateSyncDate()));
    EXPECT_SUCCEEDS(await(service->getLastSyncDate()));
    after = snapshot();
    ASSERT_EQ(after.rows.size(), 1u);
    EXPECT_EQ(after.rows[0]["key"], "date_synced");
}

TEST_F(MigrationTest, OlderTableBecomesOneRowPerSetting) {
    const std::string now = *DateHelpers::stringFromDate(clock.now());
    struct Case {
        const char *name;
        std::optional<OldRow> row;
        std::vector<Json> expected;
    };
    const Case cases[] = {
        {"date and both keys",
         OldRow{kSyncText, std::string("PUB"), std::string("PRIV")},
         {Json({{"key", "date_synced"},
                {"value", *DateHelpers::stringFromDate(DateHelpers::dateFromString(kSyncText))},
                {"date_modified", now}}),
          Json({{"key", "private_key"}, {"value", "PRIV"}, {"date_modified", now}}),
          Json({{"key", "public_key"}, {"value", "PUB"}, {"date_modified", now}})}},
        {"empty public key carries neither key",
         OldRow{kSyncText, std::string(""), std::string("PRIV")},
         {Json({{"key", "date_synced"},
                {"value", *DateHelpers::stringFromDate(DateHelpers::dateFromString(kSyncText))},
                {"date_modified", now}})}},
        {"missing public key and no date", OldRow{db::sqlNull(), db::sqlNull(), std::string("PRIV")}, {}},
        {"no row at all", std::nullopt, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeOlderGeneralTable(c.row);
        LogCapture logs;
        EXPECT_SUCCEEDS(await(service->verifyDBSchema()));
        EXPECT_TRUE(logs.contains("older generals table"));
        EXPECT_TRUE(logs.contains("migrating DB to V1"));
        const Snapshot after = snapshot();
        EXPECT_EQ(after.version, 1);
        EXPECT_EQ(after.rows, c.expected);
    }
    // The carried-over values read as the new table's.
    makeOlderGeneralTable(OldRow{kSyncText, std::string("PUB"), std::string("PRIV")});
    EXPECT_SUCCEEDS(await(service->verifyDBSchema()));
    auto pair = await(service->getBrowserServerKeys());
    ASSERT_TRUE(pair.isSuccess());
    EXPECT_EQ(pair.value(), (BrowserServerKeys{"PUB", "PRIV"}));
    auto date = await(service->getLastSyncDate());
    ASSERT_TRUE(date.isSuccess());
    EXPECT_EQ(date.value(), *DateHelpers::dateFromString(kSyncText));
}

TEST_F(MigrationTest, FailedRewriteIsRolledBackAndRunsAgainAtTheNextCheck) {
    makeOlderGeneralTable(OldRow{kSyncText, std::string("PUB"), std::string("PRIV")});
    {
        RefuseGeneralInserts refuse;
        EXPECT_FAILS_WITH(await(service->verifyDBSchema()), SharedError::vaultError(VaultError::sqlQuery));
        // The store keeps the connection the refusal was installed on.
        service->dbQueue()->inDatabase(
            [](db::Connection &connection) { sqlite3_set_authorizer(connection.handle(), nullptr, nullptr); });
    }
    const Snapshot failed = snapshot();
    EXPECT_EQ(failed.version, 0);
    EXPECT_THAT(failed.rows,
                ElementsAre(Json({{"date_synced", kSyncText}, {"public_key", "PUB"}, {"private_key", "PRIV"}})));

    LogCapture logs;
    EXPECT_FAILS_WITH(await(service->getBrowserServerKeys()), SharedError::vaultError(VaultError::migrationInProgress));
    EXPECT_TRUE(logs.contains("Still didn't migrate - try again later"));

    EXPECT_SUCCEEDS(await(service->verifyDBSchema()));
    const Snapshot migrated = snapshot();
    EXPECT_EQ(migrated.version, 1);
    EXPECT_EQ(migrated.rows.size(), 3u);
}

TEST_F(MigrationTest, ConstructionRunsTheMigration) {
    makeOlderGeneralTable(OldRow{kSyncText, std::string("PUB"), std::string("PRIV")});
    releaseService();
    LogCapture logs;
    makeService();
    EXPECT_TRUE(logs.contains("verified DB"));
    EXPECT_FALSE(service->isWaitingForActivation());
    const Snapshot migrated = snapshot();
    EXPECT_EQ(migrated.version, 1);
    EXPECT_EQ(migrated.rows.size(), 3u);
}

}  // namespace
}  // namespace vaulttest
