// Each kind of item through its three forms: a database row with decrypted metadata, the keyed archive of the
// process link, and web-service and metadata JSON. Keys written by another client survive every step.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/Foundation/KeyedArchive.h"
#include "Hearthcore/Core/Items/VaultItemServiceImpl.h"
#include "Hearthcore/Core/Model/CreditCardItem.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Model/ModelClasses.h"
#include "Hearthcore/Core/Model/NoteItem.h"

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

// The item service's dictionary of an item's identity, as it writes it for the web service.
struct ItemIdentity : VaultItemServiceImpl {
    using VaultItemServiceImpl::identityDictionary;
};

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
        const std::string contentText =
            std::string(R"({"password":"pw","otp":null,"notes":"n","kept":)") + number + "}";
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

namespace {

// The kept dictionary an archived metadata object carries, in its order: the pairs of "allPropertiesDict".
std::optional<Json> archivedKeptDictionary(const nlohmann::json &wire) {
    if (wire.is_array() && wire.size() == 2 && wire[0] == "allPropertiesDict" && wire[1].is_object() &&
        wire[1].contains("$d")) {
        Json kept = Json::object();
        for (const auto &pair : wire[1]["$d"]) kept[pair[0].get<std::string>()] = Json::parse(pair[1].dump());
        return kept;
    }
    if (wire.is_structured())
        for (const auto &child : wire)
            if (auto found = archivedKeptDictionary(child)) return found;
    return std::nullopt;
}

}  // namespace

// A metadata dictionary, however it was written, comes back in the same bytes: the archive carries it as it was
// read, and the dictionary written out is the one an object keeping its whole input writes (one changed in place
// keeps it whole). Covers the form this system writes, other orders, keys of other clients, values of other types,
// integer dates and absent keys, for each kind.
TEST(ItemForms, MetadataWritesBackTheBytesItWasReadFrom) {
    registerModelClasses();
    auto asWritten = [](std::shared_ptr<VaultItemMetadata> m) { return Json::parse(m->toDictionary().dump()); };
    const Json login = asWritten(std::make_shared<LoginItemMetadata>(
        "Bank", "anna", "https://bank.example", "https://bank.example/login", Date(std::chrono::seconds(1546300800)),
        Date(std::chrono::milliseconds(1546300900123)), Date(std::chrono::milliseconds(1546301000777))));
    const Json note = asWritten(std::make_shared<NoteItemMetadata>("Safe", std::nullopt, std::nullopt, "combination"));
    const Json card = asWritten(std::make_shared<CreditCardItemMetadata>(
        "Visa", std::nullopt, std::nullopt, std::nullopt, false, std::nullopt, "4111111111111111"));
    auto edited = [](Json dict, const std::function<void(Json &)> &change) {
        change(dict);
        return dict;
    };
    auto reordered = [](const Json &dict) {
        Json out = Json::object();
        for (auto it = dict.rbegin(); it != dict.rend(); ++it) out[it.key()] = it.value();
        return out;
    };
    const std::vector<std::pair<const char *, Json>> cases{
        {"login as written", login},
        {"note as written", note},
        {"card as written", card},
        {"login in another order", reordered(login)},
        {"note in another order", reordered(note)},
        {"login with a foreign key between known ones",
         Json::parse(R"({"type":"LoginItem","name":"A","color":"teal","username":"u","website":"https://a"})")},
        {"login with values of other types", edited(login,
                                                    [](Json &d) {
                                                        d["username"] = 5;
                                                        d["name"] = nullptr;
                                                        d["dateCreated"] = "soon";
                                                    })},
        {"login with integer dates and an empty username", edited(login,
                                                                  [](Json &d) {
                                                                      d["dateCreated"] = 1546300800123;
                                                                      d["username"] = "";
                                                                  })},
        {"login with a float date that reads back otherwise", edited(login, [](Json &d) { d["dateFilled"] = 0.1; })},
        {"login missing keys", edited(login,
                                      [](Json &d) {
                                          d.erase("favicon");
                                          d.erase("notes");
                                      })},
        {"login with a negative zero date", edited(login, [](Json &d) { d["dateUpdated"] = -0.0; })},
        {"card with a foreign key at the end", edited(card, [](Json &d) { d["pinned"] = true; })},
    };
    for (const auto &[label, dict] : cases) {
        SCOPED_TRACE(label);
        std::shared_ptr<VaultItemMetadata> read;
        if (dict["type"] == "LoginItem") read = LoginItemMetadata::fromDictionary(dict);
        if (dict["type"] == "NoteItem") read = NoteItemMetadata::fromDictionary(dict);
        if (dict["type"] == "CreditCardItem") read = CreditCardItemMetadata::fromDictionary(dict);
        ASSERT_TRUE(read);
        const std::string archived = archive::archive(read);
        const std::optional<Json> kept = archivedKeptDictionary(nlohmann::json::parse(archived));
        ASSERT_TRUE(kept) << archived;
        EXPECT_EQ(kept->dump(), dict.dump());

        // The text of the form this system writes (its keys in its order, each value as the fields give it back)
        // is read in one pass into the same object; any other form is left to the dictionary's reader.
        const std::string_view name(label);
        const bool takenInOnePass = name.ends_with("as written") ||
                                    name == "login with a float date that reads back otherwise" ||
                                    name == "login with a negative zero date";
        auto fromText = VaultItemMetadata::fromWrittenText(dict.dump());
        EXPECT_EQ(fromText != nullptr, takenInOnePass);
        if (fromText) {
            EXPECT_EQ(fromText->archiveClassName(), read->archiveClassName());
            EXPECT_EQ(archive::archive(fromText), archived);
            EXPECT_EQ(fromText->toDictionary().dump(), dict.dump());
        }

        // Decoded again (absent dates were made up once, on the first read), and once more kept whole.
        auto back = throughArchive<VaultItemMetadata>(read, {read->archiveClassName()});
        auto whole = throughArchive<VaultItemMetadata>(read, {read->archiveClassName()});
        ASSERT_TRUE(back && whole);
        whole->setTrash(whole->trash());
        EXPECT_EQ(archive::archive(back), archived);
        EXPECT_EQ(archive::archive(whole), archived);
        EXPECT_EQ(read->toDictionary().dump(), whole->toDictionary().dump());
        EXPECT_EQ(back->toDictionary().dump(), whole->toDictionary().dump());
    }
}

// The one-pass reader of written metadata text takes the form this system writes, spaced or not, with plain
// escapes and any well-formed UTF-8, and makes the object the dictionary's reader makes of that text. It declines
// every other text: the dictionary's reader then keeps what it must, or refuses what it must.
TEST(ItemForms, WrittenMetadataTextReadsInOnePassAsItsDictionaryDoes) {
    registerModelClasses();
    const std::string login =
        LoginItemMetadata("Bank", "anna", "https://bank.example", std::nullopt, Date(std::chrono::seconds(1546300800)),
                          Date(std::chrono::milliseconds(1546300900123)))
            .toDictionary()
            .dump();
    auto replaced = [&login](std::string_view from, std::string_view to) {
        std::string out = login;
        const std::size_t at = out.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) out.replace(at, from.size(), to);
        return out;
    };
    // White space between all tokens (the texts hold no escapes).
    auto spaced = [&login] {
        std::string out;
        bool inText = false;
        for (char c : login) {
            out += c;
            if (c == '"') inText = !inText;
            if (!inText && (c == ',' || c == ':' || c == '{')) out += " \n\t";
        }
        return " " + out + "\r\n";
    };
    enum Outcome { onePass, dictionaryReads, refused };
    struct Case {
        const char *label;
        std::string text;
        Outcome outcome;
    };
    const std::vector<Case> cases{
        {"as written", login, onePass},
        {"spaced", spaced(), onePass},
        {"plain escapes", replaced(R"("name":"Bank")", R"("name":"B\"a\\n\/k\n\t\b\f\r")"), onePass},
        {"two-, three- and four-byte UTF-8",
         replaced(R"("name":"Bank")", "\"name\":\"Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9F\x94\x91\""), onePass},
        {"a \\u escape", replaced(R"("name":"Bank")", R"("name":"B\u00e4nk")"), dictionaryReads},
        {"an integer date", replaced("1546300800000.0", "1546300800000"), dictionaryReads},
        {"a date with an exponent", replaced("1546300800000.0", "1.5463008e12"), dictionaryReads},
        {"a date of more than 18 characters", replaced("1546300800000.0", "1546300800000.000001"), dictionaryReads},
        {"a date that reads back otherwise", replaced("1546300800000.0", "0.123"), dictionaryReads},
        {"a nested value", replaced(R"("favicon":null)", R"("favicon":{"a":1})"), dictionaryReads},
        {"a repeated key", replaced(R"("favicon":null)", R"("website":"x")"), dictionaryReads},
        {"the kind's raw spelling", replaced(R"("LoginItem")", R"("loginItem")"), dictionaryReads},
        {"an empty username", replaced(R"("username":"anna")", R"("username":"")"), dictionaryReads},
        {"a foreign key at the end", replaced(R"("frameUrl":null})", R"("frameUrl":null,"color":"teal"})"),
         dictionaryReads},
        {"a key with an escape", replaced(R"("favicon")", R"("fav\u0069con")"), dictionaryReads},
        {"an unknown kind", replaced(R"("LoginItem")", R"("Wallet")"), dictionaryReads},
        {"a raw control character", replaced(R"("name":"Bank")", "\"name\":\"Ba\tnk\""), refused},
        {"an overlong UTF-8 form", replaced(R"("name":"Bank")", "\"name\":\"B\xC0\x80nk\""), refused},
        {"a UTF-8 surrogate", replaced(R"("name":"Bank")", "\"name\":\"B\xED\xA0\x80nk\""), refused},
        {"a lone continuation byte", replaced(R"("name":"Bank")", "\"name\":\"B\x80nk\""), refused},
        {"text after the object", login + "x", refused},
        {"a cut text", login.substr(0, login.size() / 2), refused},
        {"an unknown escape", replaced(R"("name":"Bank")", R"("name":"B\qnk")"), refused},
        {"no object", "[]", refused},
        {"nothing", "", refused},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        SCOPED_TRACE(c.text);
        // As the store reads metadata of each kind.
        std::shared_ptr<VaultItemMetadata> general;
        if (auto dict = JsonHelpers::jsonObjFrom(c.text)) {
            const auto type = dict->value("type", std::string());
            switch (vaultitemtype::fromVaultItemModel(type)) {
                case VaultItemType::loginItem:
                    general = LoginItemMetadata::fromDictionary(*dict);
                    break;
                case VaultItemType::noteItem:
                    general = NoteItemMetadata::fromDictionary(*dict);
                    break;
                case VaultItemType::creditCardItem:
                    general = CreditCardItemMetadata::fromDictionary(*dict);
                    break;
                case VaultItemType::other:
                    general = VaultItemMetadata::fromDictionary(*dict);
                    break;
            }
        }
        auto fromText = VaultItemMetadata::fromWrittenText(c.text);
        EXPECT_EQ(fromText != nullptr, c.outcome == onePass);
        EXPECT_EQ(general != nullptr, c.outcome != refused);
        if (fromText && general) {
            EXPECT_EQ(fromText->archiveClassName(), general->archiveClassName());
            EXPECT_EQ(archive::archive(fromText), archive::archive(general));
            EXPECT_EQ(fromText->toDictionary().dump(), general->toDictionary().dump());
        }
    }
}

// A field changed in place is written as changed, while the archive still carries the dictionary as it was read.
TEST(ItemForms, ChangesInPlaceLeaveTheReadDictionaryInTheArchive) {
    registerModelClasses();
    const Json dict = Json::parse(LoginItemMetadata("Bank", "anna", "https://bank.example").toDictionary().dump());
    auto m = LoginItemMetadata::fromDictionary(dict);
    ASSERT_TRUE(m);
    m->setLoginUrl("https://bank.example/new");
    m->setTrash(true);
    const Json written = m->toDictionary();
    EXPECT_EQ(written["loginUrl"], "https://bank.example/new");
    EXPECT_EQ(written["trash"], true);
    const std::optional<Json> kept = archivedKeptDictionary(nlohmann::json::parse(archive::archive(m)));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->dump(), dict.dump());
}

// The encrypted content gives back exactly the text it was made from, whether item encryption wrote it or not.
TEST(ItemForms, EncryptedContentKeepsItsTextExactly) {
    registerModelClasses();
    const std::vector<std::string> texts{
        R"({"ciphertext":"c2lu","nonce":"bm9uY2U="})",
        R"({"ciphertext":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g","nonce":"bm9uY2Vub25jZW5vbmNlbm9uY2Vu"})",
        R"({"ciphertext":"c2lv","nonce":"QR=="})",     // stray bits in the last character
        R"({"ciphertext":"c2lu","nonce":"bm9uY2U"})",  // no padding
        R"({"nonce":"bm9uY2U=","ciphertext":"c2lu"})",
        R"({"ciphertext": "c2lu", "nonce": "bm9uY2U="})",
        R"({"ciphertext":"c2lu","nonce":"bm9u","extra":1})",
        R"({"ciphertext":"","nonce":"bm9uY2U="})",
        R"({"ciphertext":"c2-_","nonce":"bm9uY2U="})",
        "{}",
        "",
        "not json",
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text);
        auto content = std::make_shared<EncryptedContent>(text);
        EXPECT_EQ(content->content(), text);
        EXPECT_EQ(content->isContentEmpty(), text.empty());
        auto back = throughArchive<EncryptedContent>(content, {EncryptedContent::kClassName});
        ASSERT_TRUE(back);
        EXPECT_EQ(back->content(), text);
        EXPECT_EQ(archive::archive(back), archive::archive(std::make_shared<EncryptedContent>(text)));
    }
}

// Identifiers of the lengths around the room an item holds them in (none, short, a uuid, a captured login's uuid,
// one character more, long; with bytes beyond ASCII and a zero byte), and a previous link absent, empty or given,
// come back as given from a row, across the process link, from web-service JSON and in the web-service
// dictionary written for the item, also in a new revision made from it.
TEST(ItemForms, IdentifiersComeBackAsGivenThroughEveryForm) {
    // A copy keeps an identifier absent, empty or given as it was.
    for (const std::optional<std::string> &given : {std::optional<std::string>(), std::optional<std::string>(""),
                                                    std::optional<std::string>(std::string(40, 'u'))}) {
        const CompactText text = CompactText::fromOptional(given);
        const CompactText copied(text);
        CompactText assigned;
        assigned = text;
        EXPECT_EQ(copied.optional(), given);
        EXPECT_EQ(assigned.optional(), given);
    }

    registerModelClasses();
    const std::string uuid = "0A1B2C3D-4E5F-4000-8000-00000000000F";
    struct Case {
        std::string uuid, itemUuid, keyGenerator;
        std::optional<std::string> previous;
    };
    const std::vector<Case> cases{
        {"", "I", "K", std::nullopt},
        {uuid, uuid, uuid, uuid},
        {uuid + "CC", uuid + "C", std::string(38, 'k'), ""},
        {std::string(39, 'u'), std::string(37, 'i'), std::string(39, 'k'), std::string(38, 'p')},
        {std::string(200, 'u'), "Zw\xC3\xB6lf", std::string("a\0b", 3), std::string(39, 'p')},
    };
    auto metadata = std::make_shared<LoginItemMetadata>("Bank", "anna");
    auto content = std::make_shared<EncryptedContent>(R"({"ciphertext":"c2lu","nonce":"bm9uY2U="})");
    auto expectIds = [](const VaultItem &item, const Case &c, const std::optional<std::string> &previous) {
        EXPECT_EQ(item.uuid(), c.uuid);
        EXPECT_EQ(item.itemUuid(), c.itemUuid);
        EXPECT_EQ(item.keyGenerator(), c.keyGenerator);
        EXPECT_EQ(item.previousUuid(), previous);
        EXPECT_EQ(std::string(item.uuid()), c.uuid);
        EXPECT_EQ(std::string_view(item.itemUuid().c_str(), item.itemUuid().size()), c.itemUuid);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uuid.size());
        // A row holds an empty link as none.
        const std::optional<std::string> rowPrevious = c.previous && !c.previous->empty() ? c.previous : std::nullopt;
        Json row = {{"uuid", c.uuid},
                    {"vault_uuid", "V1"},
                    {"item_uuid", c.itemUuid},
                    {"key_generator", c.keyGenerator},
                    {"previous_uuid", c.previous ? Json(*c.previous) : Json(nullptr)},
                    {"date_synced", "2019-01-01 00:00:00 +0000"}};
        auto fromRow = LoginItem::fromResultSet(metadata, content, row);
        ASSERT_TRUE(fromRow);
        expectIds(*fromRow, c, rowPrevious);

        Json web = {{"uuid", c.uuid},
                    {"vaultUuid", "V1"},
                    {"itemUuid", c.itemUuid},
                    {"keyGenerator", c.keyGenerator},
                    {"previousUuid", c.previous ? Json(*c.previous) : Json(nullptr)}};
        auto fromWeb = LoginItem::fromDictionary(metadata, content, web);
        ASSERT_TRUE(fromWeb);
        expectIds(*fromWeb, c, c.previous);

        auto linked = throughArchive<VaultItem>(fromWeb, vaultItemClasses());
        ASSERT_TRUE(linked);
        expectIds(*linked, c, c.previous);
        EXPECT_EQ(archive::archive(linked), archive::archive(fromWeb));

        Json written = ItemIdentity::identityDictionary(*linked);
        web["vaultUuid"] = "V1";
        if (!c.previous) web.erase("previousUuid");
        EXPECT_EQ(unordered(written), unordered(web));

        // A new revision keeps the item's identity and links to it only once it was synced.
        LoginItem revision(*linked, nullptr, nullptr);
        EXPECT_EQ(revision.itemUuid(), c.itemUuid);
        EXPECT_EQ(revision.keyGenerator(), c.keyGenerator);
        EXPECT_EQ(revision.previousUuid(), c.previous);
        LoginItem ofSynced(*fromRow, nullptr, nullptr);
        EXPECT_EQ(ofSynced.previousUuid(), std::optional<std::string>(c.uuid));
    }
}

// A login's page, icon and frame addresses and the metadata's old notes, each absent, empty or given, come back
// alike from the archive, the metadata's written text and the setters, and write the same dictionary. (Absent
// notes are written as the empty text, so they read back as that.)
TEST(ItemForms, OptionalTextsAbsentEmptyOrGivenComeBackAlike) {
    registerModelClasses();
    using Text = std::optional<std::string>;
    for (const Text &v : {Text(), Text(""), Text("https://example.com/a")}) {
        SCOPED_TRACE(v.value_or("(none)"));
        auto made = std::make_shared<LoginItemMetadata>("Bank", "anna", "https://bank.example", v, std::nullopt,
                                                        std::nullopt, std::nullopt, v, v, std::nullopt, v);
        const Json dict = made->toDictionary();
        auto expect = [&](const std::shared_ptr<VaultItemMetadata> &m, const Text &notes, const char *path) {
            SCOPED_TRACE(path);
            auto login = std::dynamic_pointer_cast<LoginItemMetadata>(m);
            ASSERT_TRUE(login);
            EXPECT_EQ(login->loginUrl(), v);
            EXPECT_EQ(login->favicon(), v);
            EXPECT_EQ(login->frameUrl(), v);
            EXPECT_EQ(login->notesThatWillBeObsolete(), notes);
            EXPECT_EQ(unordered(login->toDictionary()), unordered(dict));
        };
        expect(made, v, "made");
        expect(throughArchive<VaultItemMetadata>(made, {LoginItemMetadata::kClassName}), v, "archive");
        if (auto written = VaultItemMetadata::fromWrittenText(dict.dump())) expect(written, v.value_or(""), "text");

        {
            // Destroyed here, by this program's own copy of the destructor rather than the library's.
            LoginItemMetadata onStack("Bank", "anna", "https://bank.example", v, std::nullopt, std::nullopt,
                                      std::nullopt, v, v, std::nullopt, v);
            EXPECT_EQ(onStack.loginUrl(), v);
        }

        auto set = std::make_shared<LoginItemMetadata>("Bank", "anna", "https://bank.example");
        set->setLoginUrl(v);
        set->setFavicon(v);
        set->setFrameUrl(v);
        EXPECT_EQ(set->loginUrl(), v);
        EXPECT_EQ(set->favicon(), v);
        EXPECT_EQ(set->frameUrl(), v);
    }
}
