#include "Hearthcore/Core/Model/CreditCardItem.h"

#include <algorithm>

#include "Hearthcore/Core/Foundation/DictionaryHelpers.h"
#include "Hearthcore/Core/Foundation/SecretMemory.h"
#include "Hearthcore/Core/Foundation/StringHelpers.h"
#include "Hearthcore/Core/Model/ModelSupport.h"

namespace hearthcore {

using archive::KeyedDecoder;
using archive::KeyedEncoder;
using archive::Null;
using archive::Value;

namespace {

// Every white space and newline character removed (the spaces of Zs, tabs and line breaks).
std::string withoutAnyWhitespace(std::string_view number) {
    std::string out;
    out.reserve(number.size());  // one block: a growing text would leave parts of the number behind
    size_t pos = 0;
    while (pos < number.size()) {
        std::string ch = strings::characterAt(number.substr(pos), 0);
        if (ch.empty()) break;
        if (!strings::trimOffBlank(ch).empty()) out += ch;
        pos += ch.size();
    }
    return out;
}

std::optional<Json> textJson(const std::optional<std::string> &v) {
    return v ? std::optional<Json>(*v) : std::nullopt;
}

std::optional<Json> intJson(const std::optional<int64_t> &v) {
    return v ? std::optional<Json>(*v) : std::nullopt;
}

std::optional<int64_t> integerMember(const Json &dict, std::string_view key) {
    const Json *v = model::member(dict, key);
    if (v == nullptr || !v->is_number_integer()) return std::nullopt;
    if (v->is_number_unsigned() && v->get<uint64_t>() > uint64_t(INT64_MAX)) return std::nullopt;
    return v->get<int64_t>();
}

std::optional<int64_t> archivedInteger(const KeyedDecoder &coder, std::string_view key) {
    const Value *v = coder.decodePropertyList(key);
    if (v == nullptr) return std::nullopt;
    if (auto i = v->get<int64_t>()) return *i;
    return std::nullopt;
}

}  // namespace

// CreditCardItemMetadata

CreditCardItemMetadata::CreditCardItemMetadata(std::string name, std::optional<Date> dateCreated,
                                               std::optional<Date> dateUpdated, std::optional<Date> dateFilled,
                                               std::optional<bool> trash, std::optional<std::string> cardType,
                                               std::string_view number)
    : VaultItemMetadata(std::move(name), VaultItemType::creditCardItem, dateCreated, dateUpdated, dateFilled,
                        std::nullopt, trash),
      cardType_(cardType ? std::move(cardType)
                         : std::string(creditcard::rawValue(CreditCardItemMetadata::cardType(number)))),
      hint_(generateHint(number)) {}

CreditCardItemMetadata::CreditCardItemMetadata(Made, std::optional<std::string> cardType,
                                               std::optional<std::string> hint, Common common)
    : VaultItemMetadata(std::move(common)), cardType_(std::move(cardType)), hint_(std::move(hint)) {}

std::string CreditCardItemMetadata::generateHint(std::string_view number) {
    return creditcard::generateHint(number);
}

CreditCardType CreditCardItemMetadata::cardType(std::string_view number) {
    std::string digits = withoutAnyWhitespace(number);
    const CreditCardType type = creditcard::getCardType(digits);
    wipe(digits);
    return type;
}

std::shared_ptr<CreditCardItemMetadata> CreditCardItemMetadata::fromDictionary(const Json &dict) {
    auto common = readDictionary(dict, VaultItemType::creditCardItem);
    if (!common) return nullptr;
    auto made = std::make_shared<CreditCardItemMetadata>(Made{}, strings::asOptionalString(dict, "cardType"),
                                                         strings::asOptionalString(dict, "hint"), std::move(*common));
    made->keepProperties(dict);
    return made;
}

std::shared_ptr<CreditCardItemMetadata> CreditCardItemMetadata::fromWritten(Common common, WrittenOwn own) {
    if (own.size() != 2) return nullptr;
    return std::make_shared<CreditCardItemMetadata>(Made{}, std::move(own[0]), std::move(own[1]), std::move(common));
}

const std::vector<std::string_view> &CreditCardItemMetadata::keysWritten() {
    static const std::vector<std::string_view> keys = writtenKeysAnd({"cardType", "hint"});
    return keys;
}

const std::vector<std::string_view> &CreditCardItemMetadata::writtenKeys() const {
    return keysWritten();
}

std::optional<Json> CreditCardItemMetadata::heldValue(std::string_view key) const {
    if (key == "cardType") return model::textOrNullJson(cardType_);
    if (key == "hint") return model::textOrNullJson(hint_);
    return VaultItemMetadata::heldValue(key);
}

Json CreditCardItemMetadata::toDictionary() const {
    const Json kept = keptForWriting();
    Json out = commonDictionary(kept);
    Json own = Json::object();
    model::writeField(own, kept, "cardType", textJson(cardType_), model::isText);
    model::writeField(own, kept, "hint", textJson(hint_), model::isText);
    return merge(out, own);
}

std::shared_ptr<archive::Codable> CreditCardItemMetadata::decode(KeyedDecoder &coder) {
    auto cardType = coder.decodeString("cardType");
    auto hint = coder.decodeString("hint");
    auto common = readArchive(coder, VaultItemType::creditCardItem);
    if (!common) return nullptr;
    const Json kept = std::move(common->allPropertiesDict);
    auto made =
        std::make_shared<CreditCardItemMetadata>(Made{}, std::move(cardType), std::move(hint), std::move(*common));
    made->keepProperties(kept);
    return made;
}

void CreditCardItemMetadata::encode(KeyedEncoder &coder) const {
    if (cardType_) coder.encode("cardType", *cardType_);
    if (hint_) coder.encode("hint", *hint_);
    VaultItemMetadata::encode(coder);
}

// CreditCardItemContent

namespace {

CreditCardItemContent::Fields readContent(const Json &d) {
    return {model::textMember(d, "cardholder"), model::textMember(d, "number"), model::textMember(d, "verification"),
            integerMember(d, "expiryMonth"),    integerMember(d, "expiryYear"), model::textMember(d, "pin"),
            model::textMember(d, "zipCode"),    model::textMember(d, "notes")};
}

std::optional<std::string> storedNumber(const std::optional<std::string> &number) {
    if (!number) return std::nullopt;
    return strings::withoutWhitespace(*number);
}

}  // namespace

CreditCardItemContent::CreditCardItemContent(Json dict)
    : VaultItemContent(std::move(dict)), fields_(readContent(allPropertiesDict())) {}

CreditCardItemContent::CreditCardItemContent(Fields fields, Json kept)
    : VaultItemContent(std::move(kept)), fields_(std::move(fields)) {}

CreditCardItemContent::~CreditCardItemContent() {
    for (const auto *field : {&fields_.cardholder, &fields_.number, &fields_.verification, &fields_.pin,
                              &fields_.zipCode, &fields_.notes}) {
        model::wipeField(*field);
    }
}

Json CreditCardItemContent::toDictionary() const {
    Json out = allPropertiesDict();
    const Json &kept = allPropertiesDict();
    const Fields &f = fields_;
    model::writeField(out, kept, "cardholder", textJson(f.cardholder), model::isText);
    model::writeField(out, kept, "number", textJson(storedNumber(f.number)), model::isText);
    model::writeField(out, kept, "verification", textJson(f.verification), model::isText);
    model::writeField(out, kept, "expiryMonth", intJson(f.expiryMonth), model::isInteger);
    model::writeField(out, kept, "expiryYear", intJson(f.expiryYear), model::isInteger);
    model::writeField(out, kept, "pin", textJson(f.pin), model::isText);
    model::writeField(out, kept, "zipCode", textJson(f.zipCode), model::isText);
    model::writeField(out, kept, "notes", textJson(f.notes), model::isText);
    return out;
}

std::shared_ptr<archive::Codable> CreditCardItemContent::decode(KeyedDecoder &coder) {
    Fields f{coder.decodeString("cardholder"),     coder.decodeString("number"),
             coder.decodeString("verification"),   archivedInteger(coder, "expiryMonth"),
             archivedInteger(coder, "expiryYear"), coder.decodeString("pin"),
             coder.decodeString("zipCode"),        coder.decodeString("notes")};
    auto kept = readArchive(coder);
    if (!kept) return nullptr;
    return std::shared_ptr<CreditCardItemContent>(new CreditCardItemContent(std::move(f), std::move(*kept)));
}

void CreditCardItemContent::encode(KeyedEncoder &coder) const {
    auto integer = [](const std::optional<int64_t> &v) { return v ? Value(*v) : Value(Null{}); };
    coder.encode("cardholder", model::textOrNull(fields_.cardholder));
    coder.encode("number", model::textOrNull(storedNumber(fields_.number)));
    coder.encode("verification", model::textOrNull(fields_.verification));
    coder.encode("expiryMonth", integer(fields_.expiryMonth));
    coder.encode("expiryYear", integer(fields_.expiryYear));
    coder.encode("pin", model::textOrNull(fields_.pin));
    coder.encode("zipCode", model::textOrNull(fields_.zipCode));
    coder.encode("notes", model::textOrNull(fields_.notes));
    VaultItemContent::encode(coder);
}

// CreditCardItem

CreditCardItem::CreditCardItem(std::string vaultUuid, std::string itemUuid, std::string keyGenerator,
                               const VaultItem *previous, std::shared_ptr<CreditCardItemMetadata> metadata,
                               EncryptedContentPtr content, bool browser)
    : VaultItem(std::move(vaultUuid), std::move(itemUuid), std::move(keyGenerator), previous, std::move(metadata),
                std::move(content), browser) {}

CreditCardItem::CreditCardItem(const VaultItem &oldItem, std::shared_ptr<CreditCardItemMetadata> metadata,
                               EncryptedContentPtr content)
    : VaultItem(oldItem, std::move(metadata), std::move(content)) {}

std::shared_ptr<CreditCardItem> CreditCardItem::fromResultSet(VaultItemMetadataPtr metadata,
                                                              EncryptedContentPtr content, const Json &row) {
    auto f = readResultSet(std::move(metadata), std::move(content), row);
    if (!f) return nullptr;
    return std::make_shared<CreditCardItem>(Made{}, std::move(*f));
}

std::shared_ptr<CreditCardItem> CreditCardItem::fromDictionary(VaultItemMetadataPtr metadata,
                                                               EncryptedContentPtr content, const Json &dict) {
    auto f = readDictionary(std::move(metadata), std::move(content), dict);
    if (!f) return nullptr;
    return std::make_shared<CreditCardItem>(Made{}, std::move(*f));
}

std::shared_ptr<archive::Codable> CreditCardItem::decode(KeyedDecoder &coder) {
    auto f = readArchive(coder);
    if (!f) return nullptr;
    return std::make_shared<CreditCardItem>(Made{}, std::move(*f));
}

int CreditCardItem::matches(std::string_view query) const {
    int score = nameScore(query);
    auto card = std::dynamic_pointer_cast<CreditCardItemMetadata>(metadata());
    if (card && card->hint() && model::containsText(strings::lowercased(*card->hint()), query))
        score += rank(MatchRankCreditCardItem::ccHint);
    return score;
}

}  // namespace hearthcore
