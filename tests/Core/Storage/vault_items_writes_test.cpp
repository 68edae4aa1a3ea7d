// Revision writes: which change each write raises, with what and on which thread; saves that must not raise;
// bulk inserts that fail as a whole; edits that keep the old revision when the new one cannot be stored.
#include <functional>

#include "tests/Core/Storage/vault_items_support.h"

namespace itemtest {
namespace {

struct Expected {
    std::string kind;
    std::vector<std::string> uuids;
    bool onMain;
};

class WritesTest : public ItemsTest {
protected:
    VaultItemPtr save(const VaultItemPtr &item, const VaultItemPtr &old = nullptr) {
        Result<VaultItemPtr> saved = await(service->updateVaultItem(item, old, false));
        EXPECT_TRUE(saved.isSuccess());
        return saved.isSuccess() ? saved.value() : nullptr;
    }
    // Makes every insert of a row with this uuid fail.
    void refuseInsertOf(const std::string &uuid) {
        auto connection = openKeyed();
        ASSERT_TRUE(
            connection->executeStatements("CREATE TRIGGER refuse BEFORE INSERT ON vault_items WHEN NEW.uuid = '" +
                                          uuid + "' BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    }
};

TEST_F(WritesTest, EveryWriteRaisesItsChangeOnItsQueue) {
    using Case = std::function<std::vector<Expected>()>;
    const std::vector<std::pair<const char *, Case>> cases = {
        {"a new item",
         [this]() -> std::vector<Expected> {
             auto saved = await(service->updateVaultItem(login("new"), nullptr, true));
             return {{"newItem", {saved.value()->uuid()}, true}};
         }},
        {"an edit",
         [this]() -> std::vector<Expected> {
             auto old = save(login("before"));
             auto saved = await(service->updateVaultItem(login("after", old.get()), old, true));
             return {{"updateItem", {old->uuid(), saved.value()->uuid()}, true}};
         }},
        {"a new item from the server",
         [this]() -> std::vector<Expected> {
             auto saved = await(service->updateVaultItem(downloaded(freshUuid(), "down"), nullptr, true, true));
             return {{"syncNewItem", {saved.value()->uuid()}, true}};
         }},
        {"an edit from the server",
         [this]() -> std::vector<Expected> {
             auto old = save(login("before"));
             auto saved = await(service->updateVaultItem(login("after", old.get()), old, true, true));
             return {{"updateItem", {old->uuid(), saved.value()->uuid()}, true}};
         }},
        {"trash",
         [this]() -> std::vector<Expected> {
             auto old = save(login("to trash"));
             auto saved = await(service->trashVaultItem(old, true));
             return {{"updateItem", {old->uuid(), saved.value()->uuid()}, true}};
         }},
        {"restore",
         [this]() -> std::vector<Expected> {
             auto old = save(login("to restore"));
             auto saved = await(service->restoreVaultItem(old, true));
             return {{"updateItem", {old->uuid(), saved.value()->uuid()}, true}};
         }},
        {"a bulk insert",
         [this]() -> std::vector<Expected> {
             std::vector<VaultItemPtr> items = {login("one"), login("two")};
             auto stored = await(service->bulkInsertVaultItems(items));
             EXPECT_EQ(stored.value(), items);  // the very objects, in order
             return {{"newItem", {items[0]->uuid()}, false}, {"newItem", {items[1]->uuid()}, false}};
         }},
        {"a deletion",
         [this]() -> std::vector<Expected> {
             auto item = save(login("to delete"));
             EXPECT_SUCCEEDS(await(service->deleteVaultItem(item, true)));
             return {{"deleteItem", {item->uuid()}, true}};
         }},
        {"a deletion by the sync",
         [this]() -> std::vector<Expected> {
             auto item = save(login("gone on the server"));
             EXPECT_SUCCEEDS(await(service->deleteVaultItemFromUuid(item->uuid(), kVault)));
             return {{"syncedDelete", {item->uuid()}, false}};
         }},
        {"an upload accepted",
         [this]() -> std::vector<Expected> {
             auto local = save(login("uploaded"));
             auto server = downloaded(freshUuid(), "uploaded", std::string(kContent), std::nullopt, local->itemUuid());
             EXPECT_SUCCEEDS(await(service->updateVaultItemSyncDate(server, local->uuid())));
             return {{"syncedLocalItem", {server->uuid(), local->uuid()}, true}};
         }},
        {"a download",
         [this]() -> std::vector<Expected> {
             auto saved = await(service->insertIfNotPresent(downloaded(freshUuid(), "down")));
             return {{"syncNewItem", {saved.value()->uuid()}, false}};
         }},
        {"a download replacing an item without content",
         [this]() -> std::vector<Expected> {
             const std::string uuid = freshUuid();
             auto stored = await(service->updateVaultItem(downloaded(uuid, "bare", std::string()), nullptr, false));
             auto saved = await(service->insertIfNotPresent(downloaded(uuid, "full")));
             return {{"syncedDelete", {uuid}, false}, {"syncNewItem", {uuid}, false}};
         }},
        {"deleting the database",
         [this]() -> std::vector<Expected> {
             (void)await(service->deleteDB(std::nullopt));
             return {{"clearItems", {}, true}};
         }},
    };
    for (const auto &[name, run] : cases) {
        SCOPED_TRACE(name);
        drain();
        recorder->clear();
        const std::vector<Expected> expected = run();
        drain();
        const std::vector<Recorded> raised = recorder->changes();
        ASSERT_EQ(raised.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(raised[i].kind, expected[i].kind);
            EXPECT_EQ(raised[i].uuids, expected[i].uuids);
            EXPECT_EQ(raised[i].onMain, expected[i].onMain) << raised[i].kind;
        }
    }
}

TEST_F(WritesTest, SavesWithoutNotifyRaiseNothingButDeletionsAlwaysDo) {
    auto first = save(login("first"));
    recorder->clear();
    auto created = await(service->updateVaultItem(login("quiet"), nullptr, false));
    auto edited = await(service->updateVaultItem(login("quiet 2", first.get()), first, false));
    auto trashed = await(service->trashVaultItem(created.value(), false));
    auto restored = await(service->restoreVaultItem(trashed.value(), false));
    EXPECT_TRUE(restored.isSuccess());
    drain();
    EXPECT_TRUE(recorder->changes().empty());

    EXPECT_SUCCEEDS(await(service->deleteVaultItem(restored.value(), false)));
    drain();
    EXPECT_EQ(recorder->kinds(), std::vector<std::string>{"deleteItem"});
}

TEST_F(WritesTest, AnEditReplacesTheOldRowsWithOneReadBack) {
    auto old = save(login("before"));
    {
        // A stray copy of the old revision goes too.
        auto connection = openKeyed();
        ASSERT_TRUE(connection->executeUpdate("INSERT INTO vault_items SELECT * FROM vault_items WHERE uuid = ?",
                                              {old->uuid()}));
    }
    auto saved = await(service->updateVaultItem(login("after", old.get()), old, true));
    ASSERT_TRUE(saved.isSuccess());
    auto asLogin = std::dynamic_pointer_cast<LoginItem>(saved.value());
    ASSERT_TRUE(asLogin);
    EXPECT_EQ(asLogin->metadata()->name(), "after");
    EXPECT_EQ(asLogin->previousUuid(), old->previousUuid());  // an unsynced revision keeps its link
    EXPECT_EQ(asLogin->itemUuid(), old->itemUuid());
    const auto rows = itemRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["uuid"], saved.value()->uuid().str());
    EXPECT_EQ(rows[0]["previous_uuid"], "");
    EXPECT_EQ(rows[0]["date_synced"], "");
    EXPECT_EQ(rows[0]["content"], kContent);
}

TEST_F(WritesTest, AFailedEditKeepsTheOldRevision) {
    auto old = save(login("before"));
    recorder->clear();

    // The new row cannot be inserted: the removal of the old one is rolled back with it.
    auto next = login("after", old.get());
    refuseInsertOf(next->uuid());
    EXPECT_FAILS_WITH(await(service->updateVaultItem(next, old, true)), SharedError::vaultError(VaultError::sqlQuery));

    // Without metadata nothing is tried.
    auto bare = std::make_shared<VaultItem>(kVault, old->itemUuid(), old->keyGenerator(), old.get(), nullptr,
                                            std::make_shared<EncryptedContent>(kContent));
    EXPECT_FAILS_WITH(await(service->updateVaultItem(bare, old, true)), SharedError::vaultError(VaultError::other));

    // Metadata that cannot be sealed fails with the encryption's error.
    auto unsealable = login("unsealable", old.get());
    EXPECT_FAILS_WITH(await(service->updateVaultItem(unsealable, old, true)),
                      SharedError::encryptionError(EncryptionError::other));

    drain();
    const auto rows = itemRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["uuid"], old->uuid().str());
    EXPECT_TRUE(recorder->changes().empty());
}

TEST_F(WritesTest, AFailedBulkInsertStoresAndRaisesNothing) {
    struct Case {
        const char *name;
        std::function<void(std::vector<VaultItemPtr> &)> spoil;
        SharedError error;
    };
    const std::vector<Case> cases = {
        {"the third insert fails", [this](std::vector<VaultItemPtr> &items) { refuseInsertOf(items[2]->uuid()); },
         SharedError::vaultError(VaultError::sqlQuery)},
        {"the second metadata cannot be sealed",
         [](std::vector<VaultItemPtr> &items) { items[1] = login("unsealable"); },
         SharedError::encryptionError(EncryptionError::other)},
        {"the second has no content",
         [](std::vector<VaultItemPtr> &items) {
             items[1] = std::make_shared<LoginItem>(kVault, freshUuid(), freshUuid(), nullptr,
                                                    std::make_shared<LoginItemMetadata>("x"), nullptr);
         },
         SharedError::vaultError(VaultError::other)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<VaultItemPtr> items = {login("a"), login("b"), login("c"), login("d")};
        c.spoil(items);
        EXPECT_FAILS_WITH(await(service->bulkInsertVaultItems(items)), c.error);
        drain();
        EXPECT_TRUE(itemRows().empty());
        EXPECT_TRUE(recorder->changes().empty());
    }

    // An empty list commits an empty transaction.
    auto none = await(service->bulkInsertVaultItems({}));
    ASSERT_TRUE(none.isSuccess());
    EXPECT_TRUE(none.value().empty());
}

// Two stores writing the same file at once (the helper and a second process, say): a writer waits for the
// other's transaction to end instead of failing with "database is locked".
TEST_F(WritesTest, TwoWritersOnOneFileEachStoreEverySave) {
    auto second = VaultServiceImpl::create(keys, std::make_shared<ItemRowCodec>(sealing), {folder, clock.function()});
    constexpr int kSaves = 60;
    std::vector<Future<VaultItemPtr>> saves;
    for (int i = 0; i < kSaves; ++i) {
        saves.push_back(service->updateVaultItem(login("first " + std::to_string(i)), nullptr, false));
        saves.push_back(second->updateVaultItem(login("second " + std::to_string(i)), nullptr, false));
    }
    int failed = 0;
    for (const auto &save : saves) {
        auto result = await(save);
        if (result.hasError()) {
            ++failed;
            ADD_FAILURE() << describe(result.error());
        }
    }
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(itemRows().size(), 2u * kSaves);
    // Its own queue is released before the fixture's.
    Promise<Unit> done;
    Future<Unit> idle = done.future();
    second->workQueue()->async([done]() mutable { done.success(Unit{}); });
    (void)await(idle);
    for (int i = 0; i < 5000 && second.use_count() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace
}  // namespace itemtest
