// The small tables: vault records, general values and browser certificates.
#include <gmock/gmock.h>

#include "tests/Core/Storage/vault_test_support.h"

namespace vaulttest {
namespace {

using ::testing::ElementsAre;

class RecordsTest : public VaultTest {
protected:
    void SetUp() override {
        VaultTest::SetUp();
        createDatabase();
    }
    std::vector<Json> rows(const std::string &sql) {
        auto connection = openKeyed();
        return rowsOf(*connection, sql);
    }
    void run(const std::string &sql, const db::Arguments &arguments = {}) {
        auto connection = openKeyed();
        ASSERT_TRUE(connection->executeUpdate(sql, arguments)) << connection->lastErrorDescription();
    }
    std::string nowText() const { return *DateHelpers::stringFromDate(clock.now()); }
};

std::vector<std::string> uuidsOf(const std::vector<VaultPtr> &vaults) {
    std::vector<std::string> uuids;
    for (const auto &vault : vaults) uuids.push_back(vault->uuid());
    return uuids;
}

TEST_F(RecordsTest, CreatedVaultHasANewUpperCaseUuidAndNoSyncDate) {
    EXPECT_FAILS_WITH(await(service->getMainVault()), SharedError::vaultError(VaultError::vaultNotFound));
    auto created = await(service->createVault("Main"));
    ASSERT_TRUE(created.isSuccess());
    const VaultPtr &vault = created.value();
    EXPECT_THAT(vault->uuid(), ::testing::MatchesRegex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"));
    EXPECT_EQ(vault->name(), "Main");
    EXPECT_FALSE(vault->dateSynced());
    EXPECT_THAT(rows("SELECT * FROM vaults"),
                ElementsAre(Json({{"uuid", vault->uuid()}, {"name", "Main"}, {"date_synced", ""}})));
    auto main = await(service->getMainVaultUuid(std::nullopt));
    ASSERT_TRUE(main.isSuccess());
    EXPECT_EQ(main.value(), vault->uuid());
}

TEST_F(RecordsTest, VaultWithoutSyncDateIsWrittenAsEmptyTextOnInsertAndNullOnUpdate) {
    auto vault = std::make_shared<Vault>("Main", "V-1", std::nullopt);
    auto inserted = await(service->insertVault(vault));
    ASSERT_TRUE(inserted.isSuccess());
    EXPECT_FALSE(inserted.value()->dateSynced());
    EXPECT_EQ(rows("SELECT date_synced FROM vaults")[0]["date_synced"], "");

    auto updated = await(service->updateVault(std::make_shared<Vault>("Renamed", "V-1", std::nullopt)));
    ASSERT_TRUE(updated.isSuccess());
    EXPECT_EQ(updated.value()->name(), "Renamed");
    EXPECT_FALSE(updated.value()->dateSynced());
    EXPECT_TRUE(rows("SELECT date_synced FROM vaults")[0]["date_synced"].is_null());

    const Date synced = clock.now();
    updated = await(service->updateVault(std::make_shared<Vault>("Renamed", "V-1", synced)));
    ASSERT_TRUE(updated.isSuccess());
    EXPECT_EQ(updated.value()->dateSynced(), synced);

    // An update of a vault that is not stored finds no row.
    EXPECT_FAILS_WITH(await(service->updateVault(std::make_shared<Vault>("Other", "V-2", std::nullopt))),
                      SharedError::vaultError(VaultError::other));
}

TEST_F(RecordsTest, VaultsWithTheSameNameAreReadBackByTheirOwnUuid) {
    auto first = await(service->createVault("Same"));
    auto second = await(service->createVault("Same"));
    ASSERT_TRUE(first.isSuccess() && second.isSuccess());
    EXPECT_NE(first.value()->uuid(), second.value()->uuid());

    const Date synced = clock.now();
    auto updated = await(service->updateVault(std::make_shared<Vault>("Same", second.value()->uuid(), synced)));
    ASSERT_TRUE(updated.isSuccess());
    EXPECT_EQ(updated.value()->uuid(), second.value()->uuid());
    EXPECT_EQ(updated.value()->dateSynced(), synced);
}

TEST_F(RecordsTest, UpdateOrInsertAddsUnknownVaultsAndTheMainVaultStaysTheFirst) {
    auto main = await(service->createVault("Main"));
    ASSERT_TRUE(main.isSuccess());
    auto other = std::make_shared<Vault>("Shared", "V-OTHER", std::nullopt);
    EXPECT_SUCCEEDS(await(service->updateOrInsertVault(other)));
    const Date synced = clock.now();
    auto again = await(service->updateOrInsertVault(std::make_shared<Vault>("Shared 2", "V-OTHER", synced)));
    ASSERT_TRUE(again.isSuccess());
    EXPECT_EQ(again.value()->name(), "Shared 2");
    // The same vault once more, as every full pass fetches it: the stored one, and no write to the file.
    // (Its time set well back first, so that any write shows.)
    const auto written = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    std::filesystem::last_write_time(service->getDBPath(), written);
    auto same = await(service->updateOrInsertVault(std::make_shared<Vault>("Shared 2", "V-OTHER", synced)));
    ASSERT_TRUE(same.isSuccess());
    EXPECT_EQ(same.value()->dateSynced(), synced);
    EXPECT_EQ(std::filesystem::last_write_time(service->getDBPath()), written);

    auto vaults = await(service->getVaults());
    ASSERT_TRUE(vaults.isSuccess());
    EXPECT_THAT(uuidsOf(vaults.value()), ElementsAre(main.value()->uuid(), "V-OTHER"));
    EXPECT_EQ(vaults.value()[1]->dateSynced(), synced);
    auto first = await(service->getMainVault());
    ASSERT_TRUE(first.isSuccess());
    EXPECT_EQ(first.value()->uuid(), main.value()->uuid());
}

TEST_F(RecordsTest, VaultRowsWithoutUuidAreSkippedAndNullNamesReadAsEmpty) {
    run("INSERT INTO vaults VALUES (NULL, 'broken', '')");
    run("INSERT INTO vaults VALUES ('V-1', NULL, 'not a date')");
    auto vaults = await(service->getVaults());
    ASSERT_TRUE(vaults.isSuccess());
    ASSERT_THAT(uuidsOf(vaults.value()), ElementsAre("V-1"));
    EXPECT_EQ(vaults.value()[0]->name(), "");
    EXPECT_FALSE(vaults.value()[0]->dateSynced());
}

TEST_F(RecordsTest, GivenVaultUuidIsReturnedWithoutTouchingTheDatabase) {
    fs::remove(dbPath());
    auto uuid = await(service->getMainVaultUuid(std::string("ANY")));
    ASSERT_TRUE(uuid.isSuccess());
    EXPECT_EQ(uuid.value(), "ANY");
    settle();
    EXPECT_FALSE(fs::exists(dbPath()));
}

TEST_F(RecordsTest, SyncDateIsAbsentUntilWrittenAndEmptyValuesReadAsAbsent) {
    EXPECT_FAILS_WITH(await(service->getLastSyncDate()), SharedError::expectedError());
    for (const db::SqlValue &empty : {db::sqlNull(), db::SqlValue(std::string("")), db::SqlValue(std::string("x"))}) {
        run("DELETE FROM general");
        run("INSERT INTO general VALUES ('date_synced', ?, '')", {empty});
        EXPECT_FAILS_WITH(await(service->getLastSyncDate()), SharedError::expectedError());
    }
    run("DELETE FROM general");
    EXPECT_SUCCEEDS(await(service->updateSyncDate()));
    auto date = await(service->getLastSyncDate());
    ASSERT_TRUE(date.isSuccess());
    EXPECT_EQ(date.value(), clock.now());
}

TEST_F(RecordsTest, GeneralValueWrittenTwiceKeepsOneRowWithTheNewerTime) {
    EXPECT_SUCCEEDS(await(service->setPSLCheckSum("first")));
    const std::string firstTime = nowText();
    clock.advance(90);
    EXPECT_SUCCEEDS(await(service->setPSLCheckSum("second")));
    EXPECT_NE(nowText(), firstTime);
    EXPECT_THAT(rows("SELECT * FROM general"),
                ElementsAre(Json({{"key", "psl_checksum"}, {"value", "second"}, {"date_modified", nowText()}})));
    auto checksum = await(service->getPSLCheckSum());
    ASSERT_TRUE(checksum.isSuccess());
    EXPECT_EQ(checksum.value(), "second");
}

TEST_F(RecordsTest, PublicSuffixListDateAndChecksumAreOptional) {
    auto date = await(service->getLastModifiedPSLDate());
    ASSERT_TRUE(date.isSuccess());
    EXPECT_FALSE(date.value());
    auto checksum = await(service->getPSLCheckSum());
    ASSERT_TRUE(checksum.isSuccess());
    EXPECT_FALSE(checksum.value());

    const Date modified = clock.now() - std::chrono::hours(30);
    EXPECT_SUCCEEDS(await(service->updateLastModifiedPSLDate(modified)));
    date = await(service->getLastModifiedPSLDate());
    ASSERT_TRUE(date.isSuccess());
    EXPECT_EQ(date.value(), modified);

    EXPECT_SUCCEEDS(await(service->setPSLCheckSum("nil")));
    checksum = await(service->getPSLCheckSum());
    ASSERT_TRUE(checksum.isSuccess());
    EXPECT_FALSE(checksum.value());
}

TEST_F(RecordsTest, BrowserServerKeysAreReadOnlyAsAWholePair) {
    EXPECT_FAILS_WITH(await(service->getBrowserServerKeys()), SharedError::expectedError());
    EXPECT_SUCCEEDS(await(service->setBrowserServerKeys("PUB", "PRIV")));
    auto pair = await(service->getBrowserServerKeys());
    ASSERT_TRUE(pair.isSuccess());
    EXPECT_EQ(pair.value(), (BrowserServerKeys{"PUB", "PRIV"}));
    EXPECT_EQ(rows("SELECT key FROM general ORDER BY rowid"),
              (std::vector<Json>{Json({{"key", "private_key"}}), Json({{"key", "public_key"}})}));

    struct Case {
        const char *name;
        db::SqlValue privateValue;
    };
    for (const Case &c : {Case{"private key missing", db::sqlNull()}, Case{"private key nil", std::string("nil")},
                          Case{"private key empty", std::string("")}}) {
        SCOPED_TRACE(c.name);
        run("DELETE FROM general");
        run("INSERT INTO general VALUES ('public_key', 'PUB', '')");
        if (!std::holds_alternative<std::monostate>(c.privateValue)) {
            run("INSERT INTO general VALUES ('private_key', ?, '')", {c.privateValue});
        }
        EXPECT_FAILS_WITH(await(service->getBrowserServerKeys()), SharedError::expectedError());
    }
}

TEST_F(RecordsTest, BrowserServerKeysAreStoredInOneTransaction) {
    // A table that takes the private key but not the public one: neither may stay.
    run("CREATE TRIGGER refuse_public BEFORE INSERT ON general WHEN NEW.key = 'public_key' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_FAILS_WITH(await(service->setBrowserServerKeys("PUB", "PRIV")),
                      SharedError::vaultError(VaultError::sqlQuery));
    EXPECT_TRUE(rows("SELECT * FROM general").empty());
}

TEST_F(RecordsTest, CertificatesWithAnEmptyPemAreNotAllowedButTheirBrowserIsListed) {
    EXPECT_SUCCEEDS(await(service->addCertificate({"Chrome", "-----BEGIN CERTIFICATE-----\nA\n"})));
    EXPECT_SUCCEEDS(await(service->addCertificate({"Firefox", ""})));
    EXPECT_SUCCEEDS(await(service->addCertificate({"Chrome", "-----BEGIN CERTIFICATE-----\nB\n"})));
    run("INSERT INTO certificates VALUES (NULL, NULL)");

    auto allowed = await(service->getAllowedCertificates());
    ASSERT_TRUE(allowed.isSuccess());
    ASSERT_EQ(allowed.value().size(), 2u);
    EXPECT_EQ(allowed.value()[0].pem, "-----BEGIN CERTIFICATE-----\nA\n");
    EXPECT_EQ(allowed.value()[1].browser, "Chrome");
    auto browsers = await(service->getBrowsers());
    ASSERT_TRUE(browsers.isSuccess());
    EXPECT_THAT(browsers.value(), ElementsAre("Chrome", "Firefox", "Chrome", ""));
}

}  // namespace
}  // namespace vaulttest
