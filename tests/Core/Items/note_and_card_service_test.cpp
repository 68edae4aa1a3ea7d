#include <gtest/gtest.h>

#include "Hearthcore/Core/Items/CreditCardItemServiceImpl.h"
#include "Hearthcore/Core/Items/NoteItemServiceImpl.h"
#include "tests/Core/Items/items_support.h"
#include "tests/support/fake_encryption_service.h"

namespace hearthcore {
namespace {

using testing::await;
using testing::awaitValue;

class NoteAndCardServiceTest : public ::testing::Test {
protected:
    std::shared_ptr<fakes::FakeEncryptionService> encryption = std::make_shared<fakes::FakeEncryptionService>();
    NoteItemServiceImpl notes{encryption};
    CreditCardItemServiceImpl cards{encryption};

    Json contentOf(const VaultItem &item) {
        return testing::openText(*encryption, item.content()->content(), item.keyGenerator());
    }
    Json row(const Json &meta, const Json &content) {
        return {{"uuid", "U1"},
                {"vault_uuid", "V1"},
                {"item_uuid", "I1"},
                {"key_generator", "KG1"},
                {"metadata", testing::sealText(*encryption, meta, "KG1")},
                {"content", testing::sealText(*encryption, content, "KG1")}};
    }
};

TEST_F(NoteAndCardServiceTest, NoteEditKeepsOtherContentKeysAndDropsTheOldHint) {
    NoteItemMetadata stored("Diary", std::nullopt, std::nullopt, "old hint");
    auto old = awaitValue(notes.instanceFromResultSet(row(stored.toDictionary(), {{"notes", "a"}, {"font", "mono"}})));
    auto meta = std::make_shared<NoteItemMetadata>("Diary", std::nullopt, std::nullopt, "");
    auto edit = awaitValue(notes.newNoteItem("b", meta, "V1", old));
    EXPECT_EQ(contentOf(*edit), (Json{{"notes", "b"}, {"font", "mono"}}));
    EXPECT_EQ(edit->keyGenerator(), "KG1");
    EXPECT_EQ(edit->itemUuid(), "I1");
    auto editedMeta = std::dynamic_pointer_cast<NoteItemMetadata>(edit->metadata());
    ASSERT_TRUE(editedMeta);
    EXPECT_EQ(editedMeta->hint(), std::nullopt);

    auto fresh = awaitValue(notes.newNoteItem("", meta, "V1", nullptr));
    EXPECT_EQ(contentOf(*fresh), (Json{{"notes", ""}}));
    EXPECT_NE(fresh->keyGenerator(), "KG1");
}

TEST_F(NoteAndCardServiceTest, NoteContentWithoutTextNotes) {
    NoteItemMetadata stored("Diary", std::nullopt, std::nullopt, "h");
    for (const Json &content : {Json{{"other", 1}}, Json{{"notes", 5}}}) {
        auto note = awaitValue(notes.instanceFromResultSet(row(stored.toDictionary(), content)));
        EXPECT_EQ(awaitValue(notes.getNoteItemContent(note))->notes(), std::nullopt);
        EXPECT_EQ(awaitValue(notes.getJson(note))["content"], (Json{{"notes", ""}}));
    }
    auto bare = std::make_shared<NoteItem>("V", "I", "K", nullptr, nullptr, nullptr);
    EXPECT_EQ(await(notes.getNoteItemContent(bare)).error(), SharedError::expectedError());
}

TEST_F(NoteAndCardServiceTest, CardNumberIsReducedToDigitsInTheContentOnly) {
    auto meta = std::make_shared<CreditCardItemMetadata>("Visa", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                         std::nullopt, "4111 1111-1111 1111");
    const Json metaBefore = meta->toDictionary();
    auto card = awaitValue(cards.newCreditCardItem("Ann", "4111 1111-1111 1111", "123", 4, 2030, "0000", "12345", "n",
                                                   meta, "V1", nullptr));
    EXPECT_EQ(contentOf(*card), (Json{{"cardholder", "Ann"},
                                      {"number", "4111111111111111"},
                                      {"verification", "123"},
                                      {"expiryMonth", 4},
                                      {"expiryYear", 2030},
                                      {"pin", "0000"},
                                      {"zipCode", "12345"},
                                      {"notes", "n"}}));
    EXPECT_EQ(card->metadata(), meta);
    EXPECT_EQ(meta->toDictionary(), metaBefore);
    EXPECT_EQ(CreditCardItemServiceImpl::digitsOnly("٣ 12\t-ab9"), "129");
}

TEST_F(NoteAndCardServiceTest, CardEditKeepsUnknownKeysAndTheOldFilledDate) {
    CreditCardItemMetadata stored("Visa", std::nullopt, std::nullopt, Date(std::chrono::seconds(500)), std::nullopt,
                                  std::nullopt, "4111111111111111");
    auto old = awaitValue(cards.instanceFromResultSet(
        row(stored.toDictionary(), {{"number", "4111111111111111"}, {"pin", "1"}, {"issuer", "Bank"}})));
    auto meta = std::make_shared<CreditCardItemMetadata>("Visa 2", std::nullopt, std::nullopt, std::nullopt,
                                                         std::nullopt, std::nullopt, "5500000000000004");
    auto edit = awaitValue(cards.newCreditCardItem("B", "5500 0000 0000 0004", "", 0, 0, "", "", "", meta, "V1", old));
    Json content = contentOf(*edit);
    EXPECT_EQ(content["issuer"], "Bank");
    EXPECT_EQ(content["pin"], "");
    EXPECT_EQ(content["number"], "5500000000000004");
    EXPECT_EQ(edit->metadata()->dateFilled(), Date(std::chrono::seconds(500)));
    EXPECT_EQ(edit->metadata()->name(), "Visa 2");
    EXPECT_EQ(edit->itemUuid(), "I1");

    Json web = {{"uuid", "U"},
                {"vaultUuid", "V"},
                {"itemUuid", "I"},
                {"keyGenerator", "KG1"},
                {"metadata", row(stored.toDictionary(), {})["metadata"]}};
    // A downloaded card without content has empty content; content of the wrong type makes it unreadable.
    auto downloaded = awaitValue(cards.instanceFromDictionary(web));
    EXPECT_TRUE(downloaded->content()->isContentEmpty());
    web["encryptedContent"] = 12;
    EXPECT_TRUE(await(cards.instanceFromDictionary(web)).hasError());
}

}  // namespace
}  // namespace hearthcore
