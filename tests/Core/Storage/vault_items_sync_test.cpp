// The writes of the sync: an uploaded revision taking the server's identity, and downloaded items.
#include <sqlcipher/sqlite3.h>

#include <functional>
#include <mutex>
#include <set>
#include <string_view>

#include "tests/Core/Storage/vault_items_support.h"

namespace itemtest {
namespace {

class SyncTest : public ItemsTest {
protected:
    VaultItemPtr store(const VaultItemPtr &item) {
        auto saved = await(service->updateVaultItem(item, nullptr, false));
        EXPECT_TRUE(saved.isSuccess());
        return saved.isSuccess() ? saved.value() : nullptr;
    }
    // A stored login whose content column is NULL (the store itself never writes one).
    void storeWithoutContent(const std::string &uuid) {
        auto connection = openKeyed();
        ASSERT_TRUE(connection->executeUpdate("INSERT INTO vault_items VALUES (?,?,?,'','KG','',?,NULL)",
                                              {uuid, std::string(kVault), std::string("ITEM-") + uuid,
                                               sealedText(LoginItemMetadata("bare").toDictionary(), "KG")}));
    }
};

TEST_F(SyncTest, AnAcceptedUploadTakesTheServerIdentityAndReferencesFollow) {
    auto uploaded = store(login("uploaded"));
    auto later = store(downloaded("LATER-1", "later", std::string(kContent), uploaded->uuid(), uploaded->itemUuid()));
    {
        auto connection = openKeyed();
        ASSERT_TRUE(connection->executeUpdate("INSERT INTO pending_deletes VALUES (?,?)",
                                              {uploaded->uuid(), std::string(kVault)}));
    }
    recorder->clear();
    auto server = downloaded("SERVER-1", "uploaded", std::string(kContent), std::nullopt, std::string("SERVER-ITEM"));
    auto stored = await(service->updateVaultItemSyncDate(server, uploaded->uuid()));
    ASSERT_TRUE(stored.isSuccess());
    ASSERT_TRUE(stored.value());
    EXPECT_EQ(stored.value()->uuid(), "SERVER-1");
    EXPECT_EQ(stored.value()->itemUuid(), "SERVER-ITEM");
    EXPECT_EQ(stored.value()->dateSynced(), server->dateSynced());
    drain();

    const auto rows = itemRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["uuid"], "SERVER-1");
    EXPECT_EQ(rows[1]["previous_uuid"], "SERVER-1");
    EXPECT_EQ(pendingRows()[0]["uuid"], "SERVER-1");

    const auto synced = recorder->synced();
    ASSERT_EQ(synced.size(), 1u);
    EXPECT_EQ(synced[0].first->uuid(), "SERVER-1");
    EXPECT_EQ(synced[0].second, uploaded->uuid());
    const auto changes = recorder->changes();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, "syncedLocalItem");
    EXPECT_EQ(std::get<LocalVaultItemChange::SyncedLocalItem>(changes[0].change.change).item, server);
}

TEST_F(SyncTest, IdentitiesQueuedTogetherEachTakeEffectOnTheirOwn) {
    auto first = store(login("first"));
    auto third = store(login("third"));
    recorder->clear();
    // Queued back to back, as the uploads of a pass complete: one step, but each its own outcome.
    auto a = service->updateVaultItemSyncDate(downloaded("SERVER-A", "first"), first->uuid());
    auto b = service->updateVaultItemSyncDate(downloaded("SERVER-B", "nobody"), "NOT-STORED");
    auto c = service->updateVaultItemSyncDate(downloaded("SERVER-C", "third"), third->uuid());
    auto ra = await(a), rb = await(b), rc = await(c);
    ASSERT_TRUE(ra.isSuccess() && ra.value());
    EXPECT_EQ(ra.value()->uuid(), "SERVER-A");
    ASSERT_TRUE(rb.hasError());
    EXPECT_TRUE(rb.error().isExactly(SharedError::vaultError(VaultError::other)));
    ASSERT_TRUE(rc.isSuccess() && rc.value());
    EXPECT_EQ(rc.value()->uuid(), "SERVER-C");
    drain();
    std::vector<std::string> uuids;
    for (const Json &row : itemRows()) uuids.push_back(row["uuid"]);
    EXPECT_EQ(uuids, (std::vector<std::string>{"SERVER-A", "SERVER-C"}));
    EXPECT_EQ(recorder->synced().size(), 2u);
    EXPECT_EQ(recorder->changes().size(), 2u);
}

TEST_F(SyncTest, AnUploadThatMatchesNoStoredRevisionFailsAndAnnouncesNothing) {
    store(login("other"));
    recorder->clear();
    EXPECT_FAILS_WITH(await(service->updateVaultItemSyncDate(downloaded("SERVER-2", "x"), "NOT-STORED")),
                      SharedError::vaultError(VaultError::other));
    // Without a sync date it is refused before any statement.
    auto unsynced = login("no date");
    EXPECT_FAILS_WITH(await(service->updateVaultItemSyncDate(unsynced, "NOT-STORED")),
                      SharedError::vaultError(VaultError::other));
    drain();
    EXPECT_TRUE(recorder->changes().empty());
    EXPECT_TRUE(recorder->synced().empty());
}

TEST_F(SyncTest, DownloadedItems) {
    struct Case {
        const char *name;
        std::function<void()> before;
        VaultItemPtr given;
        std::vector<std::string> kinds;
        bool storesGiven;  // the row afterwards holds the given item's content
    };
    const std::string content2 = R"({"ciphertext":"bmV3","nonce":"bm9uY2U="})";
    const std::vector<Case> cases = {
        {"waiting for deletion",
         [this] {
             auto connection = openKeyed();
             ASSERT_TRUE(connection->executeStatements("INSERT INTO pending_deletes VALUES ('D-1','" +
                                                       std::string(kVault) + "');"));
         },
         downloaded("D-1", "deleted here"),
         {},
         false},
        {"not stored", [] {}, downloaded("N-1", "new"), {"syncNewItem"}, true},
        {"stored without content",
         [this] { storeWithoutContent("E-1"); },
         downloaded("E-1", "full", content2),
         {"syncedDelete", "syncNewItem"},
         true},
        {"stored with content, downloaded empty",
         [this] { store(downloaded("F-1", "full")); },
         downloaded("F-1", "bare", std::string()),
         {"syncedDelete", "syncNewItem"},
         true},
        {"stored in the same state",
         [this] { store(downloaded("S-1", "stored")); },
         downloaded("S-1", "again", content2),
         {},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        const std::size_t rowsBefore = itemRows().size();
        drain();
        recorder->clear();
        auto result = await(service->insertIfNotPresent(c.given));
        ASSERT_TRUE(result.isSuccess()) << describe(result.error());
        drain();
        EXPECT_EQ(recorder->kinds(), c.kinds);
        EXPECT_EQ(result.value()->uuid(), c.given->uuid());
        if (!c.storesGiven) {
            EXPECT_EQ(result.value(), c.given);
        }
        std::vector<Json> rows;
        for (const Json &row : itemRows()) {
            if (row["uuid"] == c.given->uuid().str()) rows.push_back(row);
        }
        if (c.storesGiven) {
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0]["content"], c.given->content()->content());
        } else {
            EXPECT_EQ(itemRows().size(), rowsBefore);
        }
    }
}

TEST_F(SyncTest, ADownloadThatCannotBeStoredKeepsTheStoredRow) {
    storeWithoutContent("K-1");
    {
        auto connection = openKeyed();
        ASSERT_TRUE(connection->executeStatements(
            "CREATE TRIGGER refuse BEFORE INSERT ON vault_items BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    }
    recorder->clear();
    EXPECT_FAILS_WITH(await(service->insertIfNotPresent(downloaded("K-1", "full"))),
                      SharedError::vaultError(VaultError::sqlQuery));
    drain();
    const auto rows = itemRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["uuid"], "K-1");
    EXPECT_TRUE(recorder->changes().empty());
}

// Downloads queued together are stored together, each on its own: one that cannot be stored fails alone. A
// step queued between downloads still runs between them.
TEST_F(SyncTest, DownloadsQueuedTogetherEachStoreOnTheirOwnAndKeepTheirPlace) {
    recorder->clear();
    Future<VaultItemPtr> first = service->insertIfNotPresent(downloaded("BATCH-1", "first"));
    Future<VaultItemPtr> spoiled = service->insertIfNotPresent(downloaded("BATCH-2", "unsealable"));
    Future<VaultItemPtr> third = service->insertIfNotPresent(downloaded("BATCH-3", "third"));
    Future<std::vector<VaultItemPtr>> between = service->getVaultItems();
    Future<VaultItemPtr> after = service->insertIfNotPresent(downloaded("BATCH-4", "after"));

    EXPECT_SUCCEEDS(await(first));
    EXPECT_FAILS_WITH(await(spoiled), SharedError::encryptionError(EncryptionError::other));
    EXPECT_SUCCEEDS(await(third));
    auto listed = await(between);
    ASSERT_TRUE(listed.isSuccess());
    EXPECT_EQ(uuidsOf(listed.value()), (std::vector<std::string>{"BATCH-1", "BATCH-3"}));
    EXPECT_SUCCEEDS(await(after));
    drain();
    std::vector<std::string> stored;
    for (const Json &row : itemRows()) stored.push_back(row["uuid"]);
    EXPECT_EQ(stored, (std::vector<std::string>{"BATCH-1", "BATCH-3", "BATCH-4"}));
    std::vector<std::string> announced;
    for (const auto &change : recorder->changes()) announced.push_back(change.kind + " " + change.uuids.at(0));
    EXPECT_EQ(announced,
              (std::vector<std::string>{"syncNewItem BATCH-1", "syncNewItem BATCH-3", "syncNewItem BATCH-4"}));
}

// An edit, a trash or a deletion of a revision that the sync has just given the server's uuid finds no row
// under the uuid it names: it changes nothing, announces nothing and says so.
TEST_F(SyncTest, WritesOfARevisionTheSyncRenamedChangeNothing) {
    auto toUnit = [](const auto &result) -> Result<Unit> {
        if (result.hasError()) return result.error();
        return Unit{};
    };
    struct Case {
        const char *name;
        std::function<Result<Unit>(const VaultItemPtr &)> write;
    };
    const std::vector<Case> cases = {
        {"edit",
         [&](const VaultItemPtr &stale) {
             return toUnit(await(service->updateVaultItem(login("edited", stale.get()), stale, true)));
         }},
        {"trash", [&](const VaultItemPtr &stale) { return toUnit(await(service->trashVaultItem(stale, true))); }},
        {"delete", [&](const VaultItemPtr &stale) { return toUnit(await(service->deleteVaultItem(stale, true))); }},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto local = store(login(c.name));
        const std::string serverUuid = "SERVER-RENAMED-" + std::to_string(++n);
        ASSERT_TRUE(await(service->updateVaultItemSyncDate(
                              downloaded(serverUuid, c.name, std::string(kContent), std::nullopt, local->itemUuid()),
                              local->uuid()))
                        .isSuccess());
        drain();
        recorder->clear();

        Result<Unit> written = c.write(local);
        ASSERT_TRUE(written.hasError());
        EXPECT_TRUE(written.error().isExactly(SharedError::vaultError(VaultError::unknownVaultItem)))
            << describe(written.error());
        drain();
        std::vector<std::string> revisions;
        for (const Json &row : itemRows()) {
            if (row["item_uuid"] == local->itemUuid().str()) revisions.push_back(row["uuid"]);
        }
        EXPECT_EQ(revisions, std::vector<std::string>{serverUuid});
        EXPECT_TRUE(pendingRows().empty());
        EXPECT_TRUE(recorder->changes().empty());
    }
}

}  // namespace
}  // namespace itemtest

namespace itemtest {
namespace {

// Every statement the store runs while the sync's steps run, as the library saw it prepared.
class StatementLog {
public:
    // Only the look-ups, or every statement.
    explicit StatementLog(db::DatabaseQueue &queue, bool everyStatement = false)
        : queue_(queue), everyStatement_(everyStatement) {
        queue_.inDatabase([this](db::Connection &connection) {
            sqlite3_trace_v2(connection.handle(), SQLITE_TRACE_STMT, &StatementLog::traced, this);
        });
    }
    ~StatementLog() {
        queue_.inDatabase(
            [](db::Connection &connection) { sqlite3_trace_v2(connection.handle(), 0, nullptr, nullptr); });
    }
    std::set<std::string> lookUps() {
        std::lock_guard lock(mutex_);
        return statements_;
    }

private:
    static int traced(unsigned, void *context, void *statement, void *) {
        auto *self = static_cast<StatementLog *>(context);
        const char *sql = sqlite3_sql(static_cast<sqlite3_stmt *>(statement));
        // Only statements that look rows up; whole-table reads and transaction control are not look-ups.
        if (sql != nullptr &&
            (self->everyStatement_ || std::string_view(sql).find(" WHERE ") != std::string_view::npos)) {
            std::lock_guard lock(self->mutex_);
            self->statements_.insert(sql);
        }
        return 0;
    }
    db::DatabaseQueue &queue_;
    const bool everyStatement_;
    std::mutex mutex_;
    std::set<std::string> statements_;
};

class SyncQueryPlanTest : public SyncTest {
protected:
    // The statements whose plan scans a table instead of searching an index.
    std::vector<std::string> scanning(const std::set<std::string> &statements) {
        auto connection = openKeyed();
        std::vector<std::string> out;
        for (const std::string &sql : statements) {
            auto plan = connection->executeQuery("EXPLAIN QUERY PLAN " + sql);
            EXPECT_TRUE(plan) << sql;
            if (!plan) continue;
            while (plan->next()) {
                if (plan->stringForColumn("detail").value_or("").rfind("SCAN", 0) == 0) {
                    out.push_back(sql);
                    break;
                }
            }
        }
        return out;
    }
    // Runs each step the sync makes of the store once, and gives the look-ups they ran.
    std::set<std::string> syncSteps() {
        StatementLog log(*service->dbQueue());
        auto uploaded = store(login("uploaded"));
        store(login("edited later", uploaded.get()));
        EXPECT_SUCCEEDS(await(service->getUnsyncedVaultItems()));
        EXPECT_SUCCEEDS(await(service->updateVaultItemSyncDate(
            downloaded("SERVER-" + freshUuid(), "uploaded", std::string(kContent)), uploaded->uuid())));
        EXPECT_SUCCEEDS(await(service->insertIfNotPresent(downloaded("DOWN-" + freshUuid(), "downloaded"))));
        EXPECT_SUCCEEDS(await(service->isPendingDelete("GONE")));
        EXPECT_SUCCEEDS(await(service->deleteFromPendingDelete("GONE", std::string(kVault))));
        EXPECT_SUCCEEDS(await(service->deleteVaultItemFromUuid("GONE", std::string(kVault))));
        drain();
        return log.lookUps();
    }
};

TEST_F(SyncQueryPlanTest, EverySyncStepSearchesAnIndexAndAMissingIndexIsCaught) {
    // Many rows, so that a scan would cost what it costs in a real vault.
    std::vector<VaultItemPtr> many;
    for (int i = 0; i < 200; ++i) many.push_back(downloaded("ROW-" + std::to_string(i), "row"));
    EXPECT_SUCCEEDS(await(service->bulkInsertVaultItems(many)));

    const std::set<std::string> statements = syncSteps();
    const std::string laterRevisions = "UPDATE vault_items SET previous_uuid=? WHERE previous_uuid=?";
    ASSERT_EQ(statements.count(laterRevisions), 1u) << "the upload's reference update was not run";
    EXPECT_GE(statements.size(), 6u);
    EXPECT_EQ(scanning(statements), std::vector<std::string>{});

    // The check itself: without the index on the later revisions, that statement is reported.
    {
        auto connection = openKeyed();
        ASSERT_TRUE(connection->executeStatements("DROP INDEX vault_items_previous_uuid;"));
    }
    EXPECT_EQ(scanning(statements), std::vector<std::string>{laterRevisions});
}

// What a pass reads of every row (the listing it compares with the web service's, the newest sync dates) comes
// from indexes: a pass that finds no change decrypts no page of the items but those of the few without content.
TEST_F(SyncQueryPlanTest, APassReadsEveryRowFromIndexesAlone) {
    std::vector<VaultItemPtr> many;
    for (int i = 0; i < 200; ++i) many.push_back(downloaded("ROW-" + std::to_string(i), "row"));
    EXPECT_SUCCEEDS(await(service->bulkInsertVaultItems(many)));
    storeWithoutContent("BARE");
    std::set<std::string> reads;
    {
        StatementLog log(*service->dbQueue(), true);
        auto listed = await(service->getVaultItemUuids());
        ASSERT_TRUE(listed.isSuccess());
        ASSERT_EQ(listed.value().size(), 1u);
        EXPECT_EQ(listed.value()[0].items.size(), 201u);
        for (const auto &item : listed.value()[0].items) EXPECT_EQ(item.hasContent, item.uuid != "BARE") << item.uuid;
        auto dates = await(service->getNewestSyncDates());
        ASSERT_TRUE(dates.isSuccess());
        EXPECT_EQ(dates.value()->size(), 200u);
        drain();
        for (const std::string &sql : log.lookUps())
            if (sql.rfind("SELECT", 0) == 0 && sql.find("FROM vault_items") != std::string::npos) reads.insert(sql);
    }
    ASSERT_GE(reads.size(), 3u);
    auto connection = openKeyed();
    for (const std::string &sql : reads) {
        auto plan = connection->executeQuery("EXPLAIN QUERY PLAN " + sql);
        ASSERT_TRUE(plan) << sql;
        std::string details;
        while (plan->next()) details += plan->stringForColumn("detail").value_or("") + "; ";
        // The rows without content come from their partial index, which holds those rows only; every other read
        // from an index that holds all it reads.
        const bool partial = sql.find("content IS NULL") != std::string::npos;
        EXPECT_NE(details.find(partial ? "USING INDEX vault_items_without_content" : "USING COVERING INDEX"),
                  std::string::npos)
            << sql << ": " << details;
    }
}

// A first sync's download of many items, written in one step, leaves none of the pages it wrote in the store's
// connection: the steps after it do not read them again. (The store's queue is held while they are asked for, so
// that they are written in one step however fast the queue would otherwise take them.)
TEST_F(SyncTest, ALargeDownloadLeavesNoPagesCached) {
    std::vector<Future<VaultItemPtr>> stored;
    QueueBlocker blocker(*service);
    for (int i = 0; i < 1000; ++i)
        stored.push_back(service->insertIfNotPresent(downloaded("DOWN-" + std::to_string(i), "down")));
    blocker.release();
    for (const auto &f : stored) ASSERT_TRUE(await(f).isSuccess());
    EXPECT_EQ(itemRows().size(), 1000u);
    EXPECT_LT(keptPageCache().bytes, 64 * 1024);
}

}  // namespace
}  // namespace itemtest
