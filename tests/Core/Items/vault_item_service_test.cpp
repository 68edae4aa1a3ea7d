#include <gtest/gtest.h>

#include "Hearthcore/Core/Items/VaultItemServiceImpl.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Model/NoteItem.h"
#include "tests/Core/Items/items_support.h"
#include "tests/support/fake_encryption_service.h"

namespace hearthcore {
namespace {

using fakes::FakeEncryptionService;
using testing::await;
using testing::awaitValue;

class VaultItemServiceTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeEncryptionService> encryption = std::make_shared<FakeEncryptionService>();
    VaultItemServiceImpl service{encryption};

    std::shared_ptr<LoginItem> login(const std::string &contentText, bool withMetadata = true,
                                     const LoginItem *previous = nullptr) {
        auto meta = withMetadata ? std::make_shared<LoginItemMetadata>("Bank", std::string("ann")) : nullptr;
        return std::make_shared<LoginItem>("V1", "I1", "KG1", previous, meta,
                                           std::make_shared<EncryptedContent>(contentText));
    }
    std::string sealedContent(const Json &dict) { return testing::sealText(*encryption, dict, "KG1"); }
};

TEST_F(VaultItemServiceTest, WebServiceDictionaryHoldsExactlyItsKeys) {
    struct Case {
        const char *name;
        bool synced;  // a previous revision with a sync date gives a previousUuid
        bool withMetadata;
        bool withContent;
        std::vector<std::string> keys;
    };
    const std::vector<Case> cases = {
        {"all",
         true,
         true,
         true,
         {"uuid", "vaultUuid", "itemUuid", "previousUuid", "keyGenerator", "encryptedContent", "metadata"}},
        {"no previous",
         false,
         true,
         true,
         {"uuid", "vaultUuid", "itemUuid", "keyGenerator", "encryptedContent", "metadata"}},
        {"no metadata", false, false, true, {"uuid", "vaultUuid", "itemUuid", "keyGenerator", "encryptedContent"}},
        {"empty content", false, true, false, {"uuid", "vaultUuid", "itemUuid", "keyGenerator", "metadata"}},
    };
    auto syncedRow = Json{{"uuid", "OLD"},
                          {"vault_uuid", "V1"},
                          {"item_uuid", "I1"},
                          {"key_generator", "KG1"},
                          {"date_synced", "2024-01-02 03:04:05 +0000"}};
    auto synced = LoginItem::fromResultSet(nullptr, nullptr, syncedRow);
    ASSERT_TRUE(synced && synced->dateSynced());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto item = login(c.withContent ? sealedContent({{"password", "pw"}}) : "", c.withMetadata,
                          c.synced ? synced.get() : nullptr);
        Json dict = awaitValue(service.toDictionary(*item));
        std::vector<std::string> keys;
        for (const auto &[key, value] : dict.items()) keys.push_back(key);
        EXPECT_EQ(keys, c.keys);
        if (c.synced) {
            EXPECT_EQ(dict["previousUuid"], "OLD");
        }
        if (c.withMetadata) {
            Json meta = testing::openText(*encryption, dict["metadata"].get<std::string>(), "KG1");
            EXPECT_EQ(meta, item->metadata()->toDictionary());
        }
        if (c.withContent) {
            EXPECT_EQ(dict["encryptedContent"], item->content()->content());
        }
    }
}

TEST_F(VaultItemServiceTest, RefusesWhatCannotBeSent) {
    auto notJson = login("not a ciphertext");
    EXPECT_EQ(await(service.toDictionary(*notJson)).error(), SharedError::encryptionError(EncryptionError::other));
    auto item = login(sealedContent({{"password", "pw"}}));
    encryption->failEncrypt = true;
    EXPECT_TRUE(
        await(service.toDictionary(*item)).error().isExactly(SharedError::encryptionError(EncryptionError::other)));
}

TEST_F(VaultItemServiceTest, EncryptedTextOpensOnlyUnderItsKeyGenerator) {
    const Json dict = {{"name", "Bank"}, {"nested", {{"a", 1}}}, {"unicode", "ü€😀"}};
    std::string text = awaitValue(service.toEncryptedString(dict, "KG1"));
    EXPECT_EQ(text.find(' '), std::string::npos);
    EXPECT_EQ(service.decrypt(text, "KG1"), dict);
    EXPECT_EQ(service.decrypt(text, "KG2"), std::nullopt);
    EXPECT_EQ(service.decrypt("{}", "KG1"), std::nullopt);
    EXPECT_EQ(service.decrypt("[1]", "KG1"), std::nullopt);
    // A plaintext that is no dictionary gives nothing either.
    std::string list = encryption->encrypt(std::string("[1,2]"), "KG1").value().dump();
    EXPECT_EQ(service.decrypt(list, "KG1"), std::nullopt);
}

TEST_F(VaultItemServiceTest, TypesFromEncryptedMetadata) {
    LoginItemMetadata login("a");
    NoteItemMetadata note("n", std::nullopt, std::nullopt, "hint");
    EXPECT_EQ(awaitValue(service.typeFromStringMeta(testing::sealText(*encryption, login.toDictionary(), "K"), "K")),
              VaultItemType::loginItem);
    Json web = {{"metadata", testing::sealText(*encryption, note.toDictionary(), "K")}, {"keyGenerator", "K"}};
    EXPECT_EQ(awaitValue(service.typeFromDictionary(web)), VaultItemType::noteItem);
    EXPECT_EQ(awaitValue(service.typeFromStringMeta(testing::sealText(*encryption, {{"name", "x"}}, "K"), "K")),
              VaultItemType::other);

    const auto failure = SharedError::encryptionError(EncryptionError::other);
    EXPECT_EQ(await(service.typeFromStringMeta(web["metadata"].get<std::string>(), "other")).error(), failure);
    EXPECT_EQ(await(service.typeFromDictionary({{"metadata", web["metadata"]}})).error(), failure);
    EXPECT_EQ(await(service.typeFromDictionary({{"metadata", 3}, {"keyGenerator", "K"}})).error(), failure);
}

TEST_F(VaultItemServiceTest, DecryptedDictionaryNeedsReadableContent) {
    auto item = login(sealedContent({{"password", "pw"}, {"extra", true}}));
    Json dict = awaitValue(service.toDecryptedDictionary(*item));
    EXPECT_EQ(dict["content"], (Json{{"password", "pw"}, {"extra", true}}));
    EXPECT_EQ(dict["metadata"], item->metadata()->toDictionary());
    EXPECT_FALSE(dict.contains("previousUuid"));

    const auto failure = SharedError::encryptionError(EncryptionError::other);
    auto noContent = std::make_shared<LoginItem>("V", "I", "KG1", nullptr, nullptr, nullptr);
    EXPECT_EQ(await(service.toDecryptedDictionary(*noContent)).error(), failure);
    EXPECT_EQ(await(service.toDecryptedDictionary(*login(""))).error(), failure);
    auto otherKey = std::make_shared<LoginItem>("V", "I", "KG2", nullptr, nullptr, item->content());
    EXPECT_EQ(await(service.toDecryptedDictionary(*otherKey)).error(), failure);
}

}  // namespace
}  // namespace hearthcore
