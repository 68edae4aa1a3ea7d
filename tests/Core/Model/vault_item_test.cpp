// The common item model: kinds, metadata dictionaries, revisions and their previous link, the row and
// web-service readers, availability and the name score.
#include <gtest/gtest.h>

#include <chrono>

#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Model/ModelClasses.h"
#include "Hearthcore/Core/Model/VaultItem.h"

using namespace hearthcore;

namespace {

constexpr double kJan2019Millis = 1546300800000.0;  // 2019-01-01 00:00:00 UTC
const Date kJan2019{std::chrono::duration<double>(1546300800.0)};

std::shared_ptr<VaultItemMetadata> named(const std::string &name) {
    return std::make_shared<VaultItemMetadata>(name, VaultItemType::other);
}

std::shared_ptr<VaultItem> syncedRevision() {
    Json row = {{"uuid", "SYNCED-1"},   {"vault_uuid", "V"},        {"item_uuid", "I"},
                {"key_generator", "K"}, {"previous_uuid", nullptr}, {"date_synced", "2019-01-01 00:00:00 +0000"}};
    return VaultItem::fromResultSet(named("Bank"), std::make_shared<EncryptedContent>("{}"), row);
}

}  // namespace

TEST(VaultItemType, StoredSpellings) {
    EXPECT_EQ(vaultitemtype::fromVaultItemModel("NoteItem"), VaultItemType::noteItem);
    EXPECT_EQ(vaultitemtype::fromVaultItemModel("noteItem"), VaultItemType::noteItem);
    EXPECT_EQ(vaultitemtype::fromVaultItemModel("LoginItem"), VaultItemType::loginItem);
    EXPECT_EQ(vaultitemtype::fromVaultItemModel("CreditCardItem"), VaultItemType::creditCardItem);
    EXPECT_EQ(vaultitemtype::fromVaultItemModel("LOGINITEM"), VaultItemType::other);
    EXPECT_EQ(vaultitemtype::fromVaultItemModel("Note"), VaultItemType::other);
    EXPECT_EQ(vaultitemtype::fromVaultItemModel(""), VaultItemType::other);
    EXPECT_FALSE(vaultitemtype::fromRawValue("NoteItem").has_value());
    EXPECT_EQ(vaultitemtype::serializable(VaultItemType::creditCardItem), "CreditCardItem");
    EXPECT_EQ(vaultitemtype::tag(VaultItemType::noteItem), "Secure Notes");
    EXPECT_EQ(vaultitemtype::iconThick(VaultItemType::loginItem), "thick-login-icon");
    EXPECT_EQ(vaultitemtype::iconThickActive(VaultItemType::creditCardItem), "credit-cards-active");
    EXPECT_EQ(vaultitemtype::availableVaultItemTypes.front(), VaultItemType::loginItem);
}

TEST(VaultItemMetadata, DictionaryDefaultsAndNulls) {
    VaultItemMetadata plain("Bank", VaultItemType::loginItem);
    Json d = plain.toDictionary();
    EXPECT_EQ(d["notes"], "");
    EXPECT_TRUE(d["dateFilled"].is_null());
    EXPECT_EQ(d["type"], "LoginItem");
    EXPECT_EQ(d["trash"], false);
    auto back = VaultItemMetadata::fromDictionary(d);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->notesThatWillBeObsolete(), std::optional<std::string>(""));
    EXPECT_FALSE(back->dateFilled().has_value());
    EXPECT_EQ(back->type(), VaultItemType::loginItem);

    const Date before{std::chrono::system_clock::now()};
    auto undated = VaultItemMetadata::fromDictionary({{"type", "NoteItem"}});
    ASSERT_TRUE(undated);
    EXPECT_GE(undated->dateCreated(), before);
    EXPECT_EQ(undated->dateCreated(), undated->dateUpdated());
    EXPECT_EQ(undated->name(), "");

    auto created = VaultItemMetadata::fromDictionary({{"type", "NoteItem"}, {"dateCreated", kJan2019Millis}});
    ASSERT_TRUE(created);
    EXPECT_EQ(created->dateCreated(), kJan2019);
    EXPECT_EQ(created->dateUpdated(), kJan2019);
    // Integer milliseconds read the same as fractional ones; fractions survive the write.
    auto fractional = VaultItemMetadata::fromDictionary(
        {{"type", "NoteItem"}, {"dateCreated", int64_t(1546300800000)}, {"dateUpdated", 1546300800123.5}});
    EXPECT_EQ(fractional->dateCreated(), kJan2019);
    EXPECT_DOUBLE_EQ(fractional->toDictionary()["dateUpdated"].get<double>(), 1546300800123.5);
}

TEST(VaultItemMetadata, KeptKeysSurviveAndKnownFieldsWin) {
    Json source = {{"type", "LoginItem"}, {"name", "Old"}, {"color", "teal"}, {"tags", {"a", 1, true}}};
    auto m = VaultItemMetadata::fromDictionary(source);
    ASSERT_TRUE(m);
    m->setTrash(true);
    Json d = m->toDictionary();
    EXPECT_EQ(d["color"], "teal");
    EXPECT_EQ(d["tags"], source["tags"]);
    EXPECT_EQ(d["name"], "Old");
    EXPECT_EQ(d["trash"], true);
}

TEST(VaultItemMetadata, UnreadableKnownValuesAreWrittenBackUnchanged) {
    Json source = {{"type", "NoteItem"},       {"name", 42},    {"dateCreated", "yesterday"},
                   {"dateFilled", {{"t", 1}}}, {"trash", "no"}, {"notes", {1, 2}}};
    auto m = VaultItemMetadata::fromDictionary(source);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name(), "");
    EXPECT_FALSE(m->trash());
    Json d = m->toDictionary();
    for (const char *key : {"name", "dateCreated", "dateFilled", "trash", "notes"})
        EXPECT_EQ(d[key], source[key]) << key;
    // A flag changed on purpose is written.
    m->setTrash(true);
    EXPECT_EQ(m->toDictionary()["trash"], true);
}

TEST(VaultItemMetadata, RefusesDictionaryWithoutTextType) {
    EXPECT_FALSE(VaultItemMetadata::fromDictionary({{"name", "x"}}));
    EXPECT_FALSE(VaultItemMetadata::fromDictionary({{"type", 3}}));
    EXPECT_FALSE(VaultItemMetadata::fromDictionary(Json::array()));
    // An unknown kind is read as other, not refused.
    EXPECT_EQ(VaultItemMetadata::fromDictionary({{"type", "Wallet"}})->type(), VaultItemType::other);
}

TEST(VaultItem, PreviousLinkNamesTheLastSyncedRevision) {
    auto synced = syncedRevision();
    ASSERT_TRUE(synced && synced->dateSynced());
    VaultItem edit(*synced, nullptr, nullptr);
    EXPECT_EQ(edit.previousUuid(), "SYNCED-1");
    EXPECT_FALSE(edit.dateSynced());
    EXPECT_EQ(edit.metadata(), synced->metadata());
    EXPECT_EQ(edit.content(), synced->content());
    EXPECT_EQ(edit.itemUuid(), "I");
    EXPECT_EQ(edit.keyGenerator(), "K");
    VaultItem editOfEdit("V", "I", "K", &edit, named("Bank 2"), nullptr);
    EXPECT_EQ(editOfEdit.previousUuid(), "SYNCED-1");
    VaultItem third(editOfEdit, named("Bank 3"), nullptr);
    EXPECT_EQ(third.previousUuid(), "SYNCED-1");
    EXPECT_EQ(third.metadata()->name(), "Bank 3");

    VaultItem fresh("V", "I2", "K", nullptr, named("New"), nullptr);
    VaultItem freshEdit(fresh, nullptr, nullptr);
    EXPECT_FALSE(fresh.previousUuid());
    EXPECT_FALSE(freshEdit.previousUuid());
    EXPECT_NE(fresh.uuid(), freshEdit.uuid());
}

TEST(VaultItem, NewIdentifiersAndTheBrowserSuffix) {
    VaultItem plain("V", "I", "K", nullptr, nullptr, nullptr);
    ASSERT_EQ(plain.uuid().size(), 36u);
    for (size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(plain.uuid().view()[i], '-');
    for (char c : plain.uuid().view()) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << c;
    LoginItem captured("V", "I", "K", nullptr, nullptr, nullptr, true);
    EXPECT_EQ(captured.uuid().size(), 38u);
    EXPECT_EQ(captured.uuid().view().substr(36), "CC");
    VaultItem revision(captured, nullptr, nullptr);
    EXPECT_EQ(revision.uuid().size(), 36u);
}

TEST(VaultItem, RowAndWebServiceReaders) {
    Json row = {{"uuid", "U"},          {"vault_uuid", "V"},   {"item_uuid", "I"},
                {"key_generator", "K"}, {"previous_uuid", ""}, {"date_synced", "not a date"}};
    auto fromRow = VaultItem::fromResultSet(nullptr, nullptr, row);
    ASSERT_TRUE(fromRow);
    EXPECT_FALSE(fromRow->previousUuid());
    EXPECT_FALSE(fromRow->dateSynced());

    Json web = {{"uuid", "U"},         {"vaultUuid", "V"},   {"itemUuid", "I"},
                {"keyGenerator", "K"}, {"previousUuid", ""}, {"dateSynced", kJan2019Millis}};
    auto fromWeb = VaultItem::fromDictionary(nullptr, nullptr, web);
    ASSERT_TRUE(fromWeb);
    EXPECT_EQ(fromWeb->previousUuid(), std::optional<std::string>(""));
    EXPECT_EQ(fromWeb->dateSynced(), kJan2019);
    // Optional fields may be absent or null; one of another type makes the item unreadable, never one without
    // that field (a sync date read as absent would upload the item again as a new one).
    for (const char *key : {"previousUuid", "dateSynced", "encryptedContent"}) {
        Json bare = web;
        bare.erase(key);
        EXPECT_TRUE(VaultItem::fromDictionary(nullptr, nullptr, bare)) << key;
        bare[key] = nullptr;
        EXPECT_TRUE(VaultItem::fromDictionary(nullptr, nullptr, bare)) << key;
    }
    Json unsynced = web;
    unsynced.erase("dateSynced");
    EXPECT_FALSE(VaultItem::fromDictionary(nullptr, nullptr, unsynced)->dateSynced());
    const std::vector<std::pair<const char *, Json>> mistyped = {
        {"dateSynced", "1546300800000"},
        {"dateSynced", true},
        {"dateSynced", Json::object()},
        {"dateSynced", -1},
        {"dateSynced", 1e300},
        {"previousUuid", 7},
        {"previousUuid", Json::array()},
        {"encryptedContent", 12},
        {"encryptedContent", Json::object()},
    };
    for (const auto &[key, value] : mistyped) {
        Json wrong = web;
        wrong[key] = value;
        EXPECT_FALSE(VaultItem::fromDictionary(nullptr, nullptr, wrong)) << key << " = " << value.dump();
    }

    for (const char *key : {"uuid", "vault_uuid", "item_uuid", "key_generator"}) {
        Json missing = row;
        missing.erase(key);
        EXPECT_FALSE(VaultItem::fromResultSet(nullptr, nullptr, missing)) << key;
        missing[key] = 7;
        EXPECT_FALSE(VaultItem::fromResultSet(nullptr, nullptr, missing)) << key;
    }
    for (const char *key : {"uuid", "vaultUuid", "itemUuid", "keyGenerator"}) {
        Json missing = web;
        missing.erase(key);
        EXPECT_FALSE(VaultItem::fromDictionary(nullptr, nullptr, missing)) << key;
    }
}

TEST(VaultItem, AvailabilityNeedsNonEmptyContent) {
    EXPECT_FALSE(VaultItem("V", "I", "K", nullptr, nullptr, nullptr).isAvailable());
    EXPECT_FALSE(VaultItem("V", "I", "K", nullptr, nullptr, std::make_shared<EncryptedContent>("")).isAvailable());
    EXPECT_TRUE(VaultItem("V", "I", "K", nullptr, nullptr, std::make_shared<EncryptedContent>("{}")).isAvailable());
    EXPECT_EQ(EncryptedContent(R"({"ciphertext":"c","nonce":"n"})").toDictionary()->at("nonce"), "n");
    EXPECT_FALSE(EncryptedContent("[1]").toDictionary().has_value());
}

TEST(VaultItem, NameScore) {
    VaultItem card("V", "I", "K", nullptr, named("Bank Card"), nullptr);
    struct Case {
        const char *query;
        int score;
    } cases[] = {{"bank", 3}, {"my bank card pin", 3}, {"Bank", 0}, {"", 0}, {"pin", 0}};
    for (const auto &c : cases) EXPECT_EQ(card.matches(c.query), c.score) << c.query;
    EXPECT_EQ(VaultItem("V", "I", "K", nullptr, nullptr, nullptr).matches("bank"), 0);
    // Names are lower-cased beyond ASCII.
    EXPECT_EQ(VaultItem("V", "I", "K", nullptr, named("ÉCOLE"), nullptr).matches("école"), 3);
}
