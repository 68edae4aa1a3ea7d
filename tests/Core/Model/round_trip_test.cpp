// Each kind of item through its three forms: a database row with decrypted metadata, the keyed archive of the
// process link, and web-service and metadata JSON. Keys written by another client survive every step.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Core/Foundation/JsonHelpers.h"
#include "Core/Foundation/KeyedArchive.h"
#include "Core/Model/CreditCardItem.h"
#include "Core/Model/LoginItem.h"
#include "Core/Model/ModelClasses.h"
#include "Core/Model/NoteItem.h"

using namespace hearthcore;

namespace {

// Keys and values that no class reads, of every JSON type.
const Json kForeign = {{"color", "teal"},
                       {"tags", {"a", 1, 2.5, true, nullptr, {{"deep", {1, 2}}}}},
                       {"pinned", false},
                       {"count", 7},
                       {"ratio", 0.25},
                       {"nothing", nullptr},
                       {"layout", {{"x", 1}, {"y", {{"z", "w"}}}}}};

Json withForeign(Json dict) {
    for (const auto &[k, v] : kForeign.items()) dict[k] = v;
    return dict;
}

// Key order is not part of the forms.
nlohmann::json unordered(const Json &j) {
    return nlohmann::json::parse(j.dump());
}

template <class T>
std::shared_ptr<T> throughArchive(const std::shared_ptr<T> &object, const archive::ClassList &allowed) {
    auto r = archive::unarchive<T>(archive::archive(object), allowed);
    EXPECT_TRUE(r.ok()) << r.error;
    return r.value;
}

template <class Item, class Metadata, class Content>
void roundTrip(const Json &metadataDict, const Json &contentDict) {
    registerModelClasses();
    const Json source = withForeign(metadataDict);
    auto metadata = Metadata::fromDictionary(source);
    ASSERT_TRUE(metadata);
    const nlohmann::json expected = unordered(metadata->toDictionary());
    for (const auto &[k, v] : kForeign.items()) EXPECT_EQ(expected[k], unordered(v)) << k;

    // A database row.
    Json row = {{"uuid", "U1"},          {"vault_uuid", "V1"},    {"item_uuid", "I1"},
                {"key_generator", "K1"}, {"previous_uuid", "P0"}, {"date_synced", "2019-01-01 00:00:00 +0000"}};
    auto content = std::make_shared<EncryptedContent>(R"({"ciphertext":"c2lu","nonce":"bm9uY2U="})");
    std::shared_ptr<Item> fromRow = Item::fromResultSet(metadata, content, row);
    ASSERT_TRUE(fromRow);

    // Across the process link, decoded under the item classes.
    auto linked = throughArchive<VaultItem>(fromRow, vaultItemClasses());
    auto typed = std::dynamic_pointer_cast<Item>(linked);
    ASSERT_TRUE(typed) << "decoded as " << (linked ? linked->archiveClassName() : "nothing");
    ASSERT_TRUE(std::dynamic_pointer_cast<Metadata>(typed->metadata()));
    ASSERT_TRUE(typed->content());
    EXPECT_EQ(typed->content()->content(), content->content());
    EXPECT_EQ(typed->previousUuid(), "P0");
    EXPECT_EQ(typed->dateSynced(), fromRow->dateSynced());
    EXPECT_EQ(unordered(typed->metadata()->toDictionary()), expected);

    // Web-service JSON, with the metadata as its JSON text.
    auto reread = Metadata::fromDictionary(Json::parse(typed->metadata()->toDictionary().dump()));
    ASSERT_TRUE(reread);
    Json web = {{"uuid", typed->uuid()},
                {"vaultUuid", typed->vaultUuid()},
                {"itemUuid", typed->itemUuid()},
                {"keyGenerator", typed->keyGenerator()},
                {"previousUuid", *typed->previousUuid()},
                {"dateSynced", typed->dateSynced()->time_since_epoch().count() * 1000.0}};
    std::shared_ptr<Item> fromWeb = Item::fromDictionary(reread, typed->content(), web);
    ASSERT_TRUE(fromWeb);
    EXPECT_EQ(fromWeb->uuid(), "U1");
    EXPECT_EQ(fromWeb->dateSynced(), fromRow->dateSynced());
    EXPECT_EQ(unordered(fromWeb->metadata()->toDictionary()), expected);

    // The content: its dictionary, the archive and its JSON text again.
    auto decrypted = std::make_shared<Content>(withForeign(contentDict));
    const nlohmann::json expectedContent = unordered(decrypted->toDictionary());
    for (const auto &[k, v] : kForeign.items()) EXPECT_EQ(expectedContent[k], unordered(v)) << k;
    auto linkedContent = throughArchive<Content>(decrypted, {Content::kClassName});
    ASSERT_TRUE(linkedContent);
    EXPECT_EQ(unordered(linkedContent->toDictionary()), expectedContent);
    Content again(Json::parse(linkedContent->toDictionary().dump()));
    EXPECT_EQ(unordered(again.toDictionary()), expectedContent);
}

}  // namespace

TEST(ItemForms, LoginRoundTrip) {
    roundTrip<LoginItem, LoginItemMetadata, LoginItemContent>(
        {{"type", "LoginItem"},
         {"name", "Bank"},
         {"username", "anna"},
         {"website", "https://bank.example"},
         {"frameUrl", "https://frame.bank.example"},
         {"dateCreated", 1546300800500.0},
         {"dateUpdated", 1546300900000.0},
         {"trash", false},
         {"favicon", 3}},  // unreadable known key
        {{"password", "pa\"ss\\word"}, {"otp", "JBSWY3DPEHPK3PXP"}, {"notes", "Заметка"}});
}

TEST(ItemForms, CreditCardRoundTrip) {
    roundTrip<CreditCardItem, CreditCardItemMetadata, CreditCardItemContent>(
        {{"type", "CreditCardItem"},
         {"name", "Visa Gold"},
         {"cardType", "Visa"},
         {"hint", "4111 **** 1111"},
         {"dateCreated", 1546300800000.0},
         {"dateFilled", 1546300801000.0}},
        {{"cardholder", "Anna"}, {"number", "4111111111111111"}, {"expiryMonth", 7}, {"expiryYear", "2031"}});
}

TEST(ItemForms, NoteRoundTrip) {
    roundTrip<NoteItem, NoteItemMetadata, NoteItemContent>(
        {{"type", "NoteItem"}, {"name", "Safe"}, {"hint", "combination"}, {"trash", true}, {"notes", "old notes"}},
        {{"notes", "12-34-56"}});
}

TEST(ItemForms, RevisionsKeepTheirClass) {
    registerModelClasses();
    auto m = std::make_shared<NoteItemMetadata>("Safe", std::nullopt, std::nullopt, "combination");
    auto first = std::make_shared<NoteItem>("V", "I", "K", nullptr, m, std::make_shared<EncryptedContent>("{}"));
    auto second = std::make_shared<NoteItem>(*first, nullptr, nullptr);
    auto back = std::dynamic_pointer_cast<NoteItem>(throughArchive<VaultItem>(second, vaultItemClasses()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->uuid(), second->uuid());
    EXPECT_FALSE(back->previousUuid());
    EXPECT_FALSE(back->dateSynced());
    EXPECT_EQ(std::dynamic_pointer_cast<NoteItemMetadata>(back->metadata())->hint(), "combination");
    EXPECT_EQ(back->metadata()->dateCreated(), m->dateCreated());
    EXPECT_TRUE(back->isAvailable());
}

// A kept number at the edge of 64 bits comes back exactly, and one beyond it, in a kept field or a known one,
// leaves the item readable with its other fields intact and comes back as the very text it was: through the
// decrypted JSON text, the keyed archive and the JSON written for the web service.
TEST(ItemForms, AKeptNumberBeyond64BitsKeepsTheItemReadableAndComesBackAsItsText) {
    registerModelClasses();
    struct Case {
        const char *number;
        bool fits;
    };
    for (const auto [number, fits] : {Case{"18446744073709551615", true}, Case{"18446744073709551616", false},
                                      Case{"1e400", false}, Case{"-123456789012345678901234567890", false}}) {
        const std::string contentText = std::string(R"({"password":"pw","otp":null,"notes":"n","kept":)") + number + "}";
        const SecretString decrypted(contentText.begin(), contentText.end());
        const auto contentDict = JsonHelpers::jsonObjFromSecret(decrypted);
        ASSERT_TRUE(contentDict) << number;
        auto content = std::make_shared<LoginItemContent>(*contentDict);
        EXPECT_EQ(content->password(), "pw") << number;
        EXPECT_EQ(content->notes(), "n") << number;
        EXPECT_EQ(JsonHelpers::stringFromJson(content->toDictionary()), contentText);
        auto back = throughArchive<LoginItemContent>(content, {LoginItemContent::kClassName});
        ASSERT_TRUE(back) << number;
        EXPECT_EQ(back->password(), "pw") << number;
        EXPECT_EQ(JsonHelpers::stringFromJson(back->toDictionary()), contentText);

        // A known key holding such a number is unreadable to this version and goes back as it came.
        if (fits) continue;
        const std::string metadataText = std::string(R"({"type":"LoginItem","name":"Bank","dateCreated":)") + number +
                                         R"(,"dateUpdated":1546300900000.0})";
        const auto metadataDict = JsonHelpers::jsonObjFrom(metadataText);
        ASSERT_TRUE(metadataDict) << number;
        auto metadata = LoginItemMetadata::fromDictionary(*metadataDict);
        ASSERT_TRUE(metadata) << number;
        EXPECT_EQ(metadata->name(), "Bank");
        const auto written = JsonHelpers::stringFromJson(metadata->toDictionary());
        EXPECT_NE(written.value_or("").find(std::string(R"("dateCreated":)") + number + ","), std::string::npos)
            << written.value_or("");
    }
}
