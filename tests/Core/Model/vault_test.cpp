// Vault records from rows and web-service objects, attachment identifiers and the stored-revision change.
#include "Hearthcore/Core/Model/Vault.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace hearthcore;

TEST(Vault, RowReader) {
    auto v = Vault::instanceFromResultSet({{"name", nullptr}, {"uuid", "VU"}, {"date_synced", nullptr}});
    ASSERT_TRUE(v);
    EXPECT_EQ(v->name(), "");
    EXPECT_EQ(v->uuid(), "VU");
    EXPECT_FALSE(v->dateSynced());
    EXPECT_FALSE(
        Vault::instanceFromResultSet({{"name", "Main"}, {"uuid", "VU"}, {"date_synced", "2019-01-01"}})->dateSynced());
    auto synced =
        Vault::instanceFromResultSet({{"name", "Main"}, {"uuid", "VU"}, {"date_synced", "2019-01-01 01:00:00 +0100"}});
    EXPECT_EQ(synced->dateSynced(), Date(std::chrono::duration<double>(1546300800.0)));
    EXPECT_FALSE(Vault::instanceFromResultSet({{"name", "Main"}, {"uuid", nullptr}}));
}

TEST(Vault, DictionaryReader) {
    auto v = Vault::instanceFromDictionary({{"name", 3}, {"uuid", "VU"}, {"dateSynced", 1546300800000.0}});
    ASSERT_TRUE(v);
    EXPECT_EQ(v->name(), "");
    EXPECT_EQ(v->dateSynced(), Date(std::chrono::duration<double>(1546300800.0)));
    EXPECT_FALSE(Vault::instanceFromDictionary({{"name", "Main"}, {"dateSynced", 1.0}}));
    EXPECT_FALSE(Vault::instanceFromDictionary({{"name", "Main"}, {"uuid", "VU"}}));
    EXPECT_FALSE(Vault::instanceFromDictionary({{"uuid", "VU"}, {"dateSynced", "1546300800000"}}));
}

TEST(Attachment, EachGetsItsOwnIdentifier) {
    Attachment a({1, 2, 3}, "V", "I"), b({1, 2, 3}, "V", "I");
    EXPECT_NE(a.uuid(), b.uuid());
    EXPECT_EQ(a.uuid().size(), 36u);
    EXPECT_EQ(a.vaultUuid(), "V");
    EXPECT_EQ(a.itemUuid(), "I");
}

TEST(LocalVaultItemChange, StoredRevisionCase) {
    auto oldItem = std::make_shared<VaultItem>("V", "I", "K", nullptr, nullptr, nullptr);
    auto newItem = std::make_shared<VaultItem>(*oldItem, nullptr, nullptr);
    for (bool fromWeb : {false, true}) {
        auto update = LocalVaultItemChange::forStoredRevision(oldItem, newItem, fromWeb);
        auto *u = std::get_if<LocalVaultItemChange::UpdateItem>(&update.change);
        ASSERT_TRUE(u);
        EXPECT_EQ(u->oldItem, oldItem);
        EXPECT_EQ(u->newItem, newItem);
    }
    EXPECT_TRUE(std::holds_alternative<LocalVaultItemChange::SyncNewItem>(
        LocalVaultItemChange::forStoredRevision(nullptr, newItem, true).change));
    EXPECT_TRUE(std::holds_alternative<LocalVaultItemChange::NewItem>(
        LocalVaultItemChange::forStoredRevision(nullptr, newItem, false).change));
}
