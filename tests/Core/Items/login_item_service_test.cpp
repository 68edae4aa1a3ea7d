#include <gtest/gtest.h>

#include "Hearthcore/Core/Items/LoginItemServiceImpl.h"
#include "tests/Core/Items/items_support.h"
#include "tests/support/fake_encryption_service.h"
#include "tests/support/fake_host_resolver.h"

namespace hearthcore {
namespace {

using testing::await;
using testing::awaitValue;

class LoginItemServiceTest : public ::testing::Test {
protected:
    std::shared_ptr<fakes::FakeEncryptionService> encryption = std::make_shared<fakes::FakeEncryptionService>();
    LoginItemServiceImpl service{std::make_shared<fakes::FakeHostResolver>(), encryption};

    Json contentOf(const LoginItem &item) {
        return testing::openText(*encryption, item.content()->content(), item.keyGenerator());
    }
    // A stored login whose content and metadata carry keys this version does not know.
    LoginItemPtr storedLogin(std::optional<std::string> synced) {
        Json meta = LoginItemMetadata("Bank", std::string("ann"), std::string("bank.example"), std::nullopt,
                                      std::nullopt, std::nullopt, Date(std::chrono::seconds(1000)))
                        .toDictionary();
        meta["laterKey"] = "kept";
        Json row = {
            {"uuid", "U1"},
            {"vault_uuid", "V1"},
            {"item_uuid", "I1"},
            {"key_generator", "KG1"},
            {"metadata", testing::sealText(*encryption, meta, "KG1")},
            {"content", testing::sealText(*encryption,
                                          {{"password", "old"}, {"otp", "S"}, {"notes", "n"}, {"future", 7}}, "KG1")}};
        if (synced) row["date_synced"] = *synced;
        return awaitValue(service.instanceFromResultSet(row));
    }
};

TEST_F(LoginItemServiceTest, NewLoginGetsItsOwnKeysAndEmptyTextsForAbsentFields) {
    auto meta = std::make_shared<LoginItemMetadata>("Mail", std::string("bob"));
    auto item = awaitValue(service.newLoginItem(std::nullopt, std::nullopt, std::string("note"), meta, "V9", nullptr));
    EXPECT_EQ(item->keyGenerator().size(), 36u);
    EXPECT_EQ(item->itemUuid().size(), 36u);
    EXPECT_NE(item->keyGenerator(), item->itemUuid());
    EXPECT_EQ(item->vaultUuid(), "V9");
    EXPECT_FALSE(item->previousUuid());
    EXPECT_FALSE(item->dateSynced());
    EXPECT_EQ(item->metadata(), meta);
    EXPECT_EQ(contentOf(*item), (Json{{"password", ""}, {"otp", ""}, {"notes", "note"}}));

    auto other = awaitValue(service.newLoginItem(std::string("p"), std::nullopt, std::nullopt, meta, "V9", nullptr));
    EXPECT_NE(other->keyGenerator(), item->keyGenerator());
    EXPECT_NE(other->itemUuid(), item->itemUuid());
}

TEST_F(LoginItemServiceTest, EditKeepsUnknownKeysTheOldFilledDateAndTheItemIdentity) {
    for (const auto &synced : {std::optional<std::string>("2024-01-02 03:04:05 +0000"), std::optional<std::string>()}) {
        SCOPED_TRACE(synced ? "synced" : "unsynced");
        auto old = storedLogin(synced);
        auto meta = std::make_shared<LoginItemMetadata>("Bank 2", std::string("ann"));
        auto edit = awaitValue(service.newLoginItem(std::nullopt, std::string("T"), std::nullopt, meta, "V1", old));
        EXPECT_EQ(contentOf(*edit), (Json{{"password", ""}, {"otp", "T"}, {"notes", ""}, {"future", 7}}));
        EXPECT_EQ(edit->keyGenerator(), "KG1");
        EXPECT_EQ(edit->itemUuid(), "I1");
        EXPECT_NE(edit->uuid(), "U1");
        EXPECT_EQ(edit->previousUuid(), synced ? std::optional<std::string>("U1") : std::nullopt);
        auto editedMeta = std::dynamic_pointer_cast<LoginItemMetadata>(edit->metadata());
        ASSERT_TRUE(editedMeta);
        EXPECT_EQ(editedMeta->name(), "Bank 2");
        EXPECT_EQ(editedMeta->dateFilled(), Date(std::chrono::seconds(1000)));
        EXPECT_EQ(editedMeta->website(), std::nullopt);  // carried as null by the new metadata, so it wins
        EXPECT_EQ(editedMeta->toDictionary()["laterKey"], "kept");
    }
}

TEST_F(LoginItemServiceTest, EditOfUnreadableContentBuildsNothing) {
    auto old = storedLogin(std::nullopt);
    encryption->failDecrypt = true;
    const int before = encryption->encryptCalls;
    auto meta = std::make_shared<LoginItemMetadata>("Bank");
    EXPECT_EQ(await(service.newLoginItem(std::string("p"), std::nullopt, std::nullopt, meta, "V1", old)).error(),
              SharedError::encryptionError(EncryptionError::other));
    EXPECT_EQ(encryption->encryptCalls, before);
}

TEST_F(LoginItemServiceTest, ContentFailures) {
    auto noContent = std::make_shared<LoginItem>("V", "I", "K", nullptr, nullptr, nullptr);
    EXPECT_EQ(await(service.getLoginContent(noContent)).error(), SharedError::expectedError());

    auto meta = LoginItemMetadata("Web").toDictionary();
    Json web = {{"uuid", "U"},
                {"vaultUuid", "V"},
                {"itemUuid", "I"},
                {"keyGenerator", "K"},
                {"metadata", testing::sealText(*encryption, meta, "K")},
                {"dateSynced", 1700000000000.0}};
    auto item = awaitValue(service.instanceFromDictionary(web));
    EXPECT_TRUE(item->content()->isContentEmpty());
    EXPECT_TRUE(item->dateSynced());
    EXPECT_EQ(await(service.getLoginContent(item)).error(), SharedError::encryptionError(EncryptionError::other));

    encryption->failEncrypt = true;
    EXPECT_EQ(await(service.createLoginContent(std::nullopt, std::nullopt, std::nullopt, "K", nullptr)).error(),
              SharedError::encryptionError(EncryptionError::other));
}

TEST_F(LoginItemServiceTest, RowsAndDictionariesThatCannotBeRead) {
    const auto meta = testing::sealText(*encryption, LoginItemMetadata("Web").toDictionary(), "K");
    const Json row = {{"uuid", "U"},          {"vault_uuid", "V"}, {"item_uuid", "I"},
                      {"key_generator", "K"}, {"metadata", meta},  {"content", ""}};
    EXPECT_TRUE(await(service.instanceFromResultSet(row)).isSuccess());
    struct Case {
        const char *name;
        Json row;
        SharedError error;
    };
    auto without = [&](const char *key) {
        Json r = row;
        r.erase(key);
        return r;
    };
    Json wrongKey = row;
    wrongKey["key_generator"] = "other";
    const std::vector<Case> cases = {
        {"no metadata", without("metadata"), SharedError::vaultError(VaultError::other)},
        {"no content", without("content"), SharedError::vaultError(VaultError::other)},
        {"no key generator", without("key_generator"), SharedError::vaultError(VaultError::other)},
        {"no uuid", without("uuid"), SharedError::vaultError(VaultError::other)},
        {"other key generator", wrongKey, SharedError::encryptionError(EncryptionError::other)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(await(service.instanceFromResultSet(c.row)).error().isExactly(c.error));
    }
}

TEST_F(LoginItemServiceTest, JsonOfTheWholeLogin) {
    auto item = storedLogin(std::nullopt);
    Json json = awaitValue(service.getJson(item));
    EXPECT_EQ(json.size(), 7u);
    EXPECT_EQ(json["previousUuid"], "");
    EXPECT_EQ(json["content"], (Json{{"password", "old"}, {"otp", "S"}, {"notes", "n"}}));
    EXPECT_EQ(json["metadata"]["laterKey"], "kept");
    auto bare = std::make_shared<LoginItem>("V", "I", "K", nullptr, nullptr, item->content());
    EXPECT_EQ(await(service.getJson(bare)).error(), SharedError::generalError());
}

}  // namespace
}  // namespace hearthcore
