// Trash and restore as new revisions; deletions with their records for the web service; deletions by the sync;
// the pending-delete table.
#include "tests/Core/Storage/vault_items_support.h"

namespace itemtest {
namespace {

class TrashDeleteTest : public ItemsTest {
protected:
    VaultItemPtr store(const VaultItemPtr &item) {
        auto saved = await(service->updateVaultItem(item, nullptr, false));
        EXPECT_TRUE(saved.isSuccess());
        return saved.isSuccess() ? saved.value() : nullptr;
    }
    std::vector<PendingDelete> pending() {
        std::vector<PendingDelete> out;
        for (const Json &row : pendingRows()) out.push_back({row["uuid"], row["vault_uuid"]});
        return out;
    }
};

TEST_F(TrashDeleteTest, TrashingMakesARevisionLinkedAsTheSyncNeeds) {
    struct Case {
        const char *name;
        VaultItemPtr item;
        std::optional<std::string> expectedPrevious;
    };
    auto synced = downloaded("SYNCED-1", "synced");
    auto unsynced = downloaded("LOCAL-1", "local", std::string(kContent), std::string("EARLIER-1"));
    {
        // A revision of this device: its row has no sync date.
        store(unsynced);
        auto connection = openKeyed();
        ASSERT_TRUE(connection->executeUpdate("UPDATE vault_items SET date_synced = '' WHERE uuid = 'LOCAL-1'"));
    }
    auto local = await(service->getVaultItem("LOCAL-1")).value();
    const std::vector<Case> cases = {
        {"synced: the link is the trashed revision", store(synced), std::string("SYNCED-1")},
        {"not synced: the link stays", local, std::string("EARLIER-1")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto trashed = await(service->trashVaultItem(c.item, false));
        ASSERT_TRUE(trashed.isSuccess());
        const VaultItemPtr &revision = trashed.value();
        EXPECT_NE(revision->uuid(), c.item->uuid());
        EXPECT_EQ(revision->itemUuid(), c.item->itemUuid());
        EXPECT_EQ(revision->keyGenerator(), c.item->keyGenerator());
        EXPECT_FALSE(revision->dateSynced());
        EXPECT_EQ(revision->previousUuid(), c.expectedPrevious);
        EXPECT_TRUE(revision->metadata()->trash());
        EXPECT_TRUE(c.item->metadata()->trash());  // the given item shows the flag too
        EXPECT_TRUE(std::dynamic_pointer_cast<LoginItem>(revision));
        EXPECT_FALSE(await(service->getVaultItem(c.item->uuid())).value());
    }

    auto bare = std::make_shared<VaultItem>(kVault, "ITEM", "KG", nullptr, nullptr,
                                            std::make_shared<EncryptedContent>(kContent));
    EXPECT_FAILS_WITH(await(service->trashVaultItem(bare, true)), SharedError::vaultError(VaultError::other));
    EXPECT_EQ(itemRows().size(), 2u);
}

TEST_F(TrashDeleteTest, ADeletionRecordsWhatTheWebServiceMayKnow) {
    struct Case {
        const char *name;
        VaultItemPtr item;
        std::vector<std::string> recorded;
    };
    const std::vector<Case> cases = {
        {"unsynced with a previous revision",
         downloaded("LOCAL-2", "x", std::string(kContent), std::string("SERVER-2")),
         {"LOCAL-2", "SERVER-2"}},
        {"synced", downloaded("SERVER-3", "y", std::string(kContent), std::string("SERVER-1")), {"SERVER-3"}},
        {"unsynced, never uploaded", nullptr, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto connection = openKeyed();
        ASSERT_TRUE(connection->executeStatements("DELETE FROM pending_deletes;"));
        VaultItemPtr item = c.item ? store(c.item) : store(login("new"));
        if (std::string(c.name).rfind("unsynced", 0) == 0) {
            ASSERT_TRUE(
                connection->executeUpdate("UPDATE vault_items SET date_synced = '' WHERE uuid = ?", {item->uuid()}));
            item = await(service->getVaultItem(item->uuid())).value();
        }
        std::vector<std::string> expected = c.recorded.empty() ? std::vector<std::string>{item->uuid()} : c.recorded;
        EXPECT_SUCCEEDS(await(service->deleteVaultItem(item, false)));
        std::vector<PendingDelete> expectedRows;
        for (const auto &uuid : expected) expectedRows.push_back({uuid, kVault});
        EXPECT_EQ(pending(), expectedRows);
        EXPECT_FALSE(await(service->getVaultItem(item->uuid())).value());
    }
}

TEST_F(TrashDeleteTest, AFailedRemovalRecordsNothing) {
    auto item = store(login("kept"));
    {
        auto connection = openKeyed();
        ASSERT_TRUE(connection->executeStatements(
            "CREATE TRIGGER refuse BEFORE DELETE ON vault_items BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    }
    recorder->clear();
    EXPECT_FAILS_WITH(await(service->deleteVaultItem(item, true)), SharedError::vaultError(VaultError::sqlQuery));
    drain();
    EXPECT_TRUE(pendingRows().empty());
    EXPECT_EQ(itemRows().size(), 1u);
    EXPECT_TRUE(recorder->changes().empty());
}

TEST_F(TrashDeleteTest, DeletionsByTheSyncRecordNothingAndAnnounceOnlyWhatWentAway) {
    auto item = store(login("here"));
    recorder->clear();
    EXPECT_SUCCEEDS(await(service->deleteVaultItemFromUuid(item->uuid(), "ANOTHER-VAULT")));
    EXPECT_SUCCEEDS(await(service->deleteVaultItemFromUuid("NOT-STORED", kVault)));
    drain();
    EXPECT_TRUE(recorder->changes().empty());
    EXPECT_EQ(itemRows().size(), 1u);

    EXPECT_SUCCEEDS(await(service->deleteVaultItemFromUuid(item->uuid(), kVault)));
    drain();
    EXPECT_EQ(recorder->kinds(), std::vector<std::string>{"syncedDelete"});
    EXPECT_TRUE(itemRows().empty());
    EXPECT_TRUE(pendingRows().empty());
}

TEST_F(TrashDeleteTest, ThePendingDeleteTable) {
    {
        auto connection = openKeyed();
        ASSERT_TRUE(connection->executeStatements(
            "INSERT INTO pending_deletes VALUES ('A-1','V');INSERT INTO pending_deletes VALUES ('B-1',NULL);"
            "INSERT INTO pending_deletes VALUES ('C-1','V');INSERT INTO pending_deletes VALUES ('A-1','V');"));
    }
    EXPECT_TRUE(await(service->isPendingDelete("A-1")).value());
    EXPECT_FALSE(await(service->isPendingDelete("a-1")).value());  // compared exactly
    EXPECT_FALSE(await(service->isPendingDelete("Z-1")).value());
    EXPECT_EQ(await(service->getPendingDelete()).value(),
              (std::vector<PendingDelete>{{"A-1", "V"}, {"C-1", "V"}, {"A-1", "V"}}));

    EXPECT_SUCCEEDS(await(service->deleteFromPendingDelete("A-1", "V")));  // every copy
    EXPECT_EQ(await(service->getPendingDelete()).value(), (std::vector<PendingDelete>{{"C-1", "V"}}));
}

}  // namespace
}  // namespace itemtest
