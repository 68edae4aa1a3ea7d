// Item reads: look-ups by uuid and key generator, the trash filters, rows that cannot be decoded, the shared
// whole-vault read and the per-vault identifiers of the sync.
#include <algorithm>
#include <cctype>
#include <condition_variable>

#include "tests/Core/Storage/vault_items_support.h"

namespace itemtest {
namespace {

class ReadsTest : public ItemsTest {
protected:
    VaultItemPtr store(const VaultItemPtr &item) {
        auto saved = await(service->updateVaultItem(item, nullptr, false));
        EXPECT_TRUE(saved.isSuccess());
        return saved.isSuccess() ? saved.value() : nullptr;
    }
    static Json loginMetadata(const std::string &name, const std::string &type = "login") {
        return Json{{"name", name}, {"type", type}, {"dateCreated", 1772366400000}, {"dateUpdated", 1772366400000}};
    }
};

TEST_F(ReadsTest, LookUpsIgnoreLetterCase) {
    auto item = store(login("mail"));
    std::string lower = item->uuid();
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    auto found = await(service->getVaultItem(lower));
    ASSERT_TRUE(found.isSuccess());
    ASSERT_TRUE(found.value());
    EXPECT_EQ(found.value()->uuid(), item->uuid());
    EXPECT_TRUE(std::dynamic_pointer_cast<LoginItem>(found.value()));
    EXPECT_EQ(found.value()->content()->content(), kContent);  // the content stays as stored

    auto missing = await(service->getVaultItem("NOT-STORED"));
    ASSERT_TRUE(missing.isSuccess());
    EXPECT_FALSE(missing.value());

    std::string keyGenerator = item->keyGenerator();
    std::transform(keyGenerator.begin(), keyGenerator.end(), keyGenerator.begin(), ::tolower);
    auto unique = await(service->getVaultItemOnlyIfUniqueKeyGenerator(keyGenerator));
    ASSERT_TRUE(unique.isSuccess() && unique.value());
    EXPECT_EQ(unique.value()->uuid(), item->uuid());

    // A second revision with the same key generator: not unique any more.
    store(login("mail, again", item.get()));
    auto shared = await(service->getVaultItemOnlyIfUniqueKeyGenerator(item->keyGenerator()));
    ASSERT_TRUE(shared.isSuccess());
    EXPECT_FALSE(shared.value());
    auto none = await(service->getVaultItemOnlyIfUniqueKeyGenerator("NO-SUCH-KEY"));
    ASSERT_TRUE(none.isSuccess());
    EXPECT_FALSE(none.value());
}

TEST_F(ReadsTest, TheListsFollowTheTrashAndTheSyncDate) {
    auto local = store(login("local"));
    auto synced = store(downloaded(freshUuid(), "synced"));
    auto trashed = await(service->trashVaultItem(store(login("trashed")), false)).value();
    auto syncedTrashed =
        await(service->trashVaultItem(store(downloaded(freshUuid(), "synced, trashed")), false)).value();
    {
        // Without a sync date of its own, a trashed revision of a synced item is not synced.
        auto connection = openKeyed();
        ASSERT_TRUE(connection->executeUpdate("UPDATE vault_items SET date_synced = ? WHERE uuid = ?",
                                              {std::string("2026-03-01 12:00:00 +0000"), syncedTrashed->uuid()}));
    }

    using Uuids = std::vector<std::string>;
    EXPECT_EQ(uuidsOf(await(service->getVaultItems()).value()), (Uuids{local->uuid(), synced->uuid()}));
    EXPECT_EQ(uuidsOf(await(service->getTrashedItems()).value()), (Uuids{trashed->uuid(), syncedTrashed->uuid()}));
    EXPECT_EQ(uuidsOf(await(service->getSyncedVaultItems()).value()), (Uuids{synced->uuid()}));
    EXPECT_EQ(uuidsOf(await(service->getAllVaultItems()).value()).size(), 4u);
    {
        // The store keeps no copy of the list: once the caller lets it go, the items go.
        std::weak_ptr<VaultItem> listed;
        {
            auto items = await(service->getVaultItems()).value();
            ASSERT_FALSE(items.empty());
            listed = items.front();
        }
        settle();
        EXPECT_TRUE(listed.expired());
    }
    // What the sync uploads: the rows without a sync date, outside the trash first.
    EXPECT_EQ(uuidsOf(await(service->getUnsyncedVaultItems()).value()), (Uuids{local->uuid(), trashed->uuid()}));

    // Restored, the item is listed again.
    auto restored = await(service->restoreVaultItem(trashed, false)).value();
    EXPECT_EQ(uuidsOf(await(service->getVaultItems()).value()),
              (Uuids{local->uuid(), synced->uuid(), restored->uuid()}));
}

TEST_F(ReadsTest, TheUnsyncedReadDecodesOnlyTheRowsWithoutASyncDate) {
    auto local = store(login("local"));
    // A synced row this version cannot decode: a read that decodes it counts it.
    insertRawRow("SYNCED-UNREADABLE", loginMetadata("passkey", "passkey"));
    {
        auto connection = openKeyed();
        ASSERT_TRUE(
            connection->executeUpdate("UPDATE vault_items SET date_synced = ? WHERE uuid = ?",
                                      {std::string("2026-03-01 12:00:00 +0000"), std::string("SYNCED-UNREADABLE")}));
    }
    auto unsynced = await(service->getUnsyncedVaultItems());
    ASSERT_TRUE(unsynced.isSuccess());
    EXPECT_EQ(uuidsOf(unsynced.value()), (std::vector<std::string>{local->uuid()}));
    EXPECT_EQ(service->undecodableRowCount(), 0u);  // the synced row was never decoded
    (void)await(service->getAllVaultItems());
    EXPECT_EQ(service->undecodableRowCount(), 1u);
}

TEST_F(ReadsTest, TheUnsyncedCountReadsTheColumnsSoALockedVaultIsCountedAndAnUnreadableStoreFails) {
    store(login("local"));
    store(downloaded(freshUuid(), "synced"));
    await(service->trashVaultItem(store(login("trashed")), false));
    await(service->trashVaultItem(store(downloaded(freshUuid(), "synced, trashed")), false));  // takes no sync date
    auto syncedTrashed = await(service->trashVaultItem(store(downloaded(freshUuid(), "trash synced")), false)).value();
    {
        auto connection = openKeyed();
        ASSERT_TRUE(connection->executeUpdate("UPDATE vault_items SET date_synced = ? WHERE uuid = ?",
                                              {std::string("2026-03-01 12:00:00 +0000"), syncedTrashed->uuid()}));
    }
    const auto listed = await(service->getUnsyncedVaultItems());
    ASSERT_TRUE(listed.isSuccess());
    ASSERT_EQ(listed.value().size(), 3u);  // local, trashed, and the trashed revision of a synced one

    // Locked: no item key, and the file keyed afresh for each step.
    LockStates account;
    service->followLockState(account);
    account.event.raise(VaultStatus::locked);
    settle();
    sealing->failDecrypt = true;
    const int decryptions = sealing->decryptions.load();
    auto counted = await(service->getUnsyncedVaultItemsCount());
    ASSERT_TRUE(counted.isSuccess()) << counted.error().name();
    EXPECT_EQ(counted.value(), 3);
    EXPECT_EQ(sealing->decryptions.load(), decryptions);
    EXPECT_FALSE(await(service->getUnsyncedVaultItems()).isSuccess());  // the list needs the key, the count does not

    // A store that cannot be opened while locked says why.
    keys->removePassphrase();
    EXPECT_FAILS_WITH(await(service->getUnsyncedVaultItemsCount()),
                      SharedError::persistenceError(PersistenceError::keyNotFound));
}

TEST_F(ReadsTest, ARowThatCannotBeDecodedIsSkippedByListsOnly) {
    auto good = store(login("good"));
    insertRawRow("FROM-A-NEWER-CLIENT", loginMetadata("passkey", "passkey"));
    insertRawRow("NOT-AN-ITEM", Json("not a dictionary"));
    LogCapture log;

    auto items = await(service->getVaultItems());
    ASSERT_TRUE(items.isSuccess());
    EXPECT_EQ(uuidsOf(items.value()), std::vector<std::string>{good->uuid()});
    EXPECT_EQ(service->undecodableRowCount(), 2u);
    EXPECT_TRUE(log.contains("FROM-A-NEWER-CLIENT")) << log.all();
    EXPECT_EQ(uuidsOf(await(service->getAllVaultItems()).value()).size(), 1u);
    EXPECT_EQ(service->undecodableRowCount(), 4u);

    // Asked for by itself, the row fails with why.
    EXPECT_FAILS_WITH(await(service->getVaultItem("FROM-A-NEWER-CLIENT")),
                      SharedError::vaultError(VaultError::unknownVaultItem));
    // The sync still sees every stored row.
    auto uuids = await(service->getVaultItemUuids());
    ASSERT_TRUE(uuids.isSuccess());
    ASSERT_EQ(uuids.value().size(), 1u);
    EXPECT_EQ(uuids.value()[0].items.size(), 3u);

    // Metadata that cannot be decrypted (a closed keyring) fails the read instead of giving an empty vault.
    sealing->failDecrypt = true;
    EXPECT_FAILS_WITH(await(service->getVaultItems()), SharedError::encryptionError(EncryptionError::other));
}

// A metadata column that holds no ciphertext object is a damaged row, skipped like one; a ciphertext object that
// does not open fails the read.
TEST_F(ReadsTest, MetadataThatIsNoCiphertextObjectIsSkippedAndOneThatDoesNotOpenFails) {
    auto good = store(login("good"));
    auto insertMetadataText = [this](const std::string &uuid, const std::string &text) {
        ASSERT_TRUE(openKeyed()->executeUpdate("INSERT INTO vault_items VALUES (?,?,?,?,?,?,?,?)",
                                               {uuid, std::string(kVault), "ITEM-" + uuid, std::string(),
                                                std::string("KG"), std::string(), text, std::string(kContent)}));
    };
    const std::string sealed = sealedText(loginMetadata("sealed"), "KG");
    for (const char *text : {"", "not json", "[1,2]", R"("text")"}) {
        insertMetadataText(std::string("DAMAGED-") + text, text);
    }
    insertMetadataText("CUT-SHORT", sealed.substr(0, sealed.size() - 1));

    auto items = await(service->getVaultItems());
    ASSERT_TRUE(items.isSuccess());
    EXPECT_EQ(uuidsOf(items.value()), std::vector<std::string>{good->uuid()});
    EXPECT_EQ(service->undecodableRowCount(), 5u);

    insertMetadataText("OTHER-KEY", sealedText(loginMetadata("sealed"), "ANOTHER KG"));
    EXPECT_FAILS_WITH(await(service->getVaultItems()), SharedError::encryptionError(EncryptionError::other));
}

TEST_F(ReadsTest, ConcurrentWholeVaultReadsRunOneQuery) {
    store(login("a"));
    store(login("b"));
    store(login("c"));
    sealing->decryptions = 0;

    Future<std::vector<VaultItemPtr>> first = Future<std::vector<VaultItemPtr>>::failed(SharedError::expectedError());
    Future<std::vector<VaultItemPtr>> second = first;
    {
        QueueBlocker blocker(*service);
        first = service->getVaultItems();
        second = service->getVaultItems();
    }
    auto a = await(first);
    auto b = await(second);
    ASSERT_TRUE(a.isSuccess() && b.isSuccess());
    EXPECT_EQ(a.value().size(), 3u);
    EXPECT_EQ(a.value(), b.value());     // the same objects: one read
    EXPECT_EQ(sealing->decryptions, 3);  // each row's metadata decrypted once
}

TEST_F(ReadsTest, AReadStartedBeforeASaveIsNotHandedToCallersAfterIt) {
    store(login("old"));
    Future<std::vector<VaultItemPtr>> before = Future<std::vector<VaultItemPtr>>::failed(SharedError::expectedError());
    Future<std::vector<VaultItemPtr>> after = before;
    VaultItemPtr added = login("added");
    {
        QueueBlocker blocker(*service);
        before = service->getVaultItems();
        (void)service->updateVaultItem(added, nullptr, false);
        after = service->getVaultItems();
    }
    EXPECT_EQ(uuidsOf(await(before).value()).size(), 1u);
    const auto list = uuidsOf(await(after).value());
    EXPECT_NE(std::find(list.begin(), list.end(), added->uuid()), list.end());
}

TEST_F(ReadsTest, IdentifiersPerVaultForTheSync) {
    ASSERT_TRUE(await(service->insertVault(std::make_shared<Vault>("Empty", "VAULT-2", std::nullopt))).isSuccess());
    auto full = store(login("full"));
    auto bare = store(login("bare", nullptr, ""));
    auto trashed = await(service->trashVaultItem(store(login("trashed")), false)).value();
    {
        // A row of a vault that is not stored is in no entry.
        auto connection = openKeyed();
        ASSERT_TRUE(connection->executeUpdate("UPDATE vault_items SET vault_uuid = 'ELSEWHERE' WHERE uuid = ?",
                                              {bare->uuid()}));
    }
    auto uuids = await(service->getVaultItemUuids());
    ASSERT_TRUE(uuids.isSuccess());
    ASSERT_EQ(uuids.value().size(), 2u);
    EXPECT_EQ(uuids.value()[0].vaultUUID, kVault);
    EXPECT_EQ(uuids.value()[0].items,
              (std::vector<VaultItemUuids::Item>{{full->uuid(), true}, {trashed->uuid(), true}}));
    EXPECT_EQ(uuids.value()[1].vaultUUID, "VAULT-2");
    EXPECT_TRUE(uuids.value()[1].items.empty());

    {
        auto connection = openKeyed();
        ASSERT_TRUE(connection->executeUpdate("UPDATE vault_items SET vault_uuid = ? WHERE uuid = ?",
                                              {std::string(kVault), bare->uuid()}));
    }
    auto again = await(service->getVaultItemUuids()).value();
    ASSERT_EQ(again[0].items.size(), 3u);
    EXPECT_EQ(again[0].items[1], (VaultItemUuids::Item{bare->uuid(), false}));
}

}  // namespace
}  // namespace itemtest

namespace itemtest {
namespace {

class LifetimeTest : public ItemsTest {};

TEST_F(LifetimeTest, ADroppedStoreIsFreedAfterItsReadsWritesAndSyncSteps) {
    auto local = await(service->updateVaultItem(login("local"), nullptr, true)).value();
    EXPECT_SUCCEEDS(await(service->getVaultItems()));
    EXPECT_SUCCEEDS(await(service->getTrashedItems()));
    EXPECT_SUCCEEDS(await(service->getUnsyncedVaultItems()));
    EXPECT_SUCCEEDS(await(service->getVaultItemUuids()));
    EXPECT_SUCCEEDS(await(service->updateVaultItemSyncDate(downloaded("SERVER-1", "local"), local->uuid())));
    EXPECT_SUCCEEDS(await(service->insertIfNotPresent(downloaded("DOWN-1", "down"))));
    EXPECT_SUCCEEDS(await(service->updateSyncDate()));
    recorder.reset();
    settle();

    std::weak_ptr<VaultServiceImpl> weak = service;
    service.reset();
    // Work the store queued for itself may still hold it for a moment; nothing may hold it for good.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!weak.expired() && std::chrono::steady_clock::now() < deadline) {
        Queue::main()->runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(weak.expired()) << "something still holds the dropped store";
}

// A read of many rows makes its items in batches on several threads, or (a large file) steps through ranges of
// rows on several connections: either way the list keeps the rows' order, a row that cannot be decoded in any
// batch or range is left out and counted, and a decryption failure in a late batch or range fails it all.
class ManyRowsTest : public ReadsTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(ManyRowsTest, AReadOfManyRowsKeepsTheirOrderAcrossBatches) {
    service->setRowsPerReader(GetParam());
    std::vector<std::string> expected;
    auto insert = [&](int count) {
        std::vector<VaultItemPtr> items;
        for (int i = 0; i < count; ++i)
            items.push_back(login("bulk " + std::to_string(expected.size() + items.size())));
        auto stored = await(service->bulkInsertVaultItems(items));
        ASSERT_TRUE(stored.isSuccess());
        for (const auto &item : items) expected.push_back(item->uuid());
    };
    insert(700);
    insertRawRow("FROM-A-NEWER-CLIENT", loginMetadata("passkey", "passkey"));
    insert(700);
    insertRawRow("NOT-AN-ITEM", Json("not a dictionary"));
    insert(150);

    auto items = await(service->getVaultItems());
    ASSERT_TRUE(items.isSuccess());
    EXPECT_EQ(uuidsOf(items.value()), expected);
    EXPECT_EQ(service->undecodableRowCount(), 2u);

    {
        auto connection = openKeyed();
        ASSERT_TRUE(connection->executeUpdate(
            "INSERT INTO vault_items VALUES (?,?,?,?,?,?,?,?)",
            {std::string("SEALED-ELSEWHERE"), std::string(kVault), std::string("ITEM-SEALED-ELSEWHERE"), std::string(),
             std::string("KG"), std::string(), sealedText(loginMetadata("late"), "OTHER"), std::string(kContent)}));
    }
    EXPECT_FAILS_WITH(await(service->getVaultItems()), SharedError::encryptionError(EncryptionError::other));
    // The other reads of every row go the same way.
    EXPECT_FAILS_WITH(await(service->getAllVaultItems()), SharedError::encryptionError(EncryptionError::other));
}

// The pages a whole read steps through are not kept by the store's connection after it (they would sit among
// the items made meanwhile), and the connection keeps its own cache size for the reads after it.
TEST_P(ManyRowsTest, AWholeReadLeavesNoPagesCachedAndTheCacheSizeAsItWas) {
    service->setRowsPerReader(GetParam());
    std::vector<VaultItemPtr> items;
    for (int i = 0; i < 1500; ++i) items.push_back(login("bulk " + std::to_string(i)));
    ASSERT_TRUE(await(service->bulkInsertVaultItems(items)).isSuccess());
    ASSERT_TRUE(await(service->getUnsyncedVaultItems()).isSuccess());  // a read of its own: it caches as it goes
    const PageCache before = keptPageCache();
    ASSERT_GT(before.bytes, 256 * 1024) << "the store's connection cached too little to tell";

    auto read = await(service->getVaultItems());
    ASSERT_TRUE(read.isSuccess());
    EXPECT_EQ(read.value().size(), items.size());
    const PageCache after = keptPageCache();
    EXPECT_LT(after.bytes, 64 * 1024);
    EXPECT_EQ(after.size, before.size);
}

// A lock overwrites the passphrase the store keeps for its connection and the raw key its ranged reads derive
// from it, in the buffers they were kept in; an unlock keys the connection again.
TEST_F(ReadsTest, ALockOverwritesTheKeptPassphraseAndTheReadersRawKey) {
    vaulttest::LockStates account;
    service->followLockState(account);
    service->setRowsPerReader(50);
    std::vector<VaultItemPtr> items;
    for (int i = 0; i < 400; ++i) items.push_back(login("bulk " + std::to_string(i)));
    ASSERT_TRUE(await(service->bulkInsertVaultItems(items)).isSuccess());
    ASSERT_TRUE(await(service->getVaultItems()).isSuccess());  // over ranges: the readers' raw key is made
    settle();
    const vaultstore::KeptSecret &passphrase = service->keptPassphrase();
    const vaultstore::KeptSecret &rawKey = service->keptReaderKey();
    ASSERT_TRUE(passphrase.equals(*keys->passphrase()));
    ASSERT_FALSE(rawKey.empty()) << "the read did not go over ranges";
    const std::string zeros(std::max(passphrase.capacity(), rawKey.capacity()), '\0');

    account.event.raise(VaultStatus::locked);
    settle();
    EXPECT_TRUE(passphrase.empty());
    EXPECT_EQ(std::string(passphrase.data(), passphrase.capacity()), zeros.substr(0, passphrase.capacity()));
    EXPECT_TRUE(rawKey.empty());
    EXPECT_EQ(std::string(rawKey.data(), rawKey.capacity()), zeros.substr(0, rawKey.capacity()));

    account.event.raise(VaultStatus::unlocked);
    settle();
    ASSERT_TRUE(await(service->getVaultItems()).isSuccess());
    settle();
    EXPECT_TRUE(passphrase.equals(*keys->passphrase()));
}

INSTANTIATE_TEST_SUITE_P(ReadsTest, ManyRowsTest, ::testing::Values(VaultServiceImpl::kRowsPerReader, std::size_t{100}),
                         [](const auto &run) { return run.param < 1000 ? "InRanges" : "OnOneConnection"; });

}  // namespace
}  // namespace itemtest
