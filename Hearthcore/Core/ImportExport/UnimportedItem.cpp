#include "Hearthcore/Core/ImportExport/UnimportedItem.h"

#include <mutex>

#include "Hearthcore/Core/Foundation/SecretMemory.h"
#include "Hearthcore/Core/Hosts/HostResolverServiceImpl.h"

namespace hearthcore {

namespace importsource {
std::string_view rawValue(ImportSource source) {
    switch (source) {
        case ImportSource::Keychain:
            return "Keychain";
        case ImportSource::CSV:
            return "CSV";
        case ImportSource::Chrome:
            return "Chrome";
        case ImportSource::Other:
            return "Other";
    }
    return "Other";
}
ImportSource fromRawValue(std::string_view text) {
    for (auto s : {ImportSource::Keychain, ImportSource::CSV, ImportSource::Chrome, ImportSource::Other}) {
        if (rawValue(s) == text) return s;
    }
    return ImportSource::Other;
}
}  // namespace importsource

std::pair<std::optional<std::string>, std::optional<std::string>> UnimportedItem::loginAddress(
    const std::optional<std::string> &address) {
    if (!address) return {std::nullopt, std::nullopt};
    auto parsed = parseAddress(*address);
    // A text that is no address is still what the user saved: kept as it stands (it is shown, never opened;
    // the browser launcher takes http and https alone).
    if (!parsed) return {address, address};
    return {parsed->host ? parsed->host : std::optional<std::string>(parsed->absolute), parsed->absolute};
}

std::shared_ptr<UnimportedItem> UnimportedItem::login(std::string name, std::optional<std::string> username,
                                                      const std::optional<std::string> &address,
                                                      std::optional<std::string> notes,
                                                      std::optional<std::string> password,
                                                      std::optional<std::string> otp, ImportSource source,
                                                      bool showWarning) {
    std::shared_ptr<UnimportedItem> row(new UnimportedItem());
    row->name_ = std::move(name);
    row->username_ = std::move(username);
    std::tie(row->website_, row->loginUrl_) = loginAddress(address);
    row->notes_ = std::move(notes);
    row->password_ = std::move(password);
    row->otp_ = std::move(otp);
    row->source_ = source;
    row->showWarning_ = showWarning;
    return row;
}

std::shared_ptr<UnimportedItem> UnimportedItem::keychain(std::string name, std::optional<std::string> username,
                                                         std::optional<std::string> website,
                                                         std::optional<std::string> notes, ImportSource source,
                                                         bool showWarning, std::optional<std::string> keychainItem) {
    std::shared_ptr<UnimportedItem> row(new UnimportedItem());
    row->name_ = std::move(name);
    row->username_ = std::move(username);
    row->website_ = website;
    row->loginUrl_ = std::move(website);
    row->notes_ = std::move(notes);
    row->source_ = source;
    row->showWarning_ = showWarning;
    row->keychainItem_ = std::move(keychainItem);
    return row;
}

std::shared_ptr<UnimportedItem> UnimportedItem::card(
    std::string name, std::optional<std::string> cardholder, std::optional<std::string> cardNumber, int64_t expiryYear,
    int64_t expiryMonth, std::optional<std::string> verification, std::optional<std::string> pin,
    std::optional<std::string> notes, std::optional<std::string> hint, std::optional<std::string> cardType,
    std::optional<std::string> zipCode, ImportSource source, bool showWarning) {
    std::shared_ptr<UnimportedItem> row(new UnimportedItem());
    row->name_ = std::move(name);
    row->cardholder_ = std::move(cardholder);
    row->cardNumber_ = std::move(cardNumber);
    row->expiryYear_ = expiryYear;
    row->expiryMonth_ = expiryMonth;
    row->verification_ = std::move(verification);
    row->pin_ = std::move(pin);
    row->notes_ = std::move(notes);
    row->hint_ = std::move(hint);
    row->cardType_ = std::move(cardType);
    row->zipCode_ = std::move(zipCode);
    row->source_ = source;
    row->showWarning_ = showWarning;
    return row;
}

std::shared_ptr<UnimportedItem> UnimportedItem::note(std::string name, std::optional<std::string> notes,
                                                     ImportSource source, bool showWarning) {
    std::shared_ptr<UnimportedItem> row(new UnimportedItem());
    row->name_ = std::move(name);
    row->notes_ = std::move(notes);
    row->source_ = source;
    row->showWarning_ = showWarning;
    return row;
}

UnimportedItem::~UnimportedItem() {
    wipe(name_);
    for (std::optional<std::string> *text :
         {&notes_, &username_, &website_, &loginUrl_, &password_, &otp_, &cardholder_, &cardNumber_, &verification_,
          &pin_, &hint_, &zipCode_, &cardType_, &keychainItem_}) {
        if (*text) wipe(**text);
    }
}

namespace {

void encodeText(archive::KeyedEncoder &coder, const char *key, const std::optional<std::string> &value) {
    if (value) coder.encode(key, archive::Value(*value));
}

std::optional<std::string> optionalText(const archive::KeyedDecoder &coder, std::string_view key) {
    const archive::Value *v = coder.decodePropertyList(key);
    if (v == nullptr) return std::nullopt;
    if (const std::string *s = v->get<std::string>()) return *s;
    return std::nullopt;
}

std::optional<int64_t> integer(const archive::KeyedDecoder &coder, std::string_view key) {
    const archive::Value *v = coder.decodePropertyList(key);
    if (v == nullptr) return std::nullopt;
    if (const int64_t *i = v->get<int64_t>()) return *i;
    return std::nullopt;
}

std::optional<bool> boolean(const archive::KeyedDecoder &coder, std::string_view key) {
    const archive::Value *v = coder.decodePropertyList(key);
    if (v == nullptr) return std::nullopt;
    if (const bool *b = v->get<bool>()) return *b;
    return std::nullopt;
}

}  // namespace

void UnimportedItem::encode(archive::KeyedEncoder &coder) const {
    coder.encode("name", archive::Value(name_));
    encodeText(coder, "username", username_);
    encodeText(coder, "website", website_);
    encodeText(coder, "loginUrl", loginUrl_);
    encodeText(coder, "notes", notes_);
    encodeText(coder, "password", password_);
    encodeText(coder, "otp", otp_);
    encodeText(coder, "cardholder", cardholder_);
    encodeText(coder, "cardNumber", cardNumber_);
    coder.encode("expiryYear", archive::Value(expiryYear_));
    coder.encode("expiryMonth", archive::Value(expiryMonth_));
    encodeText(coder, "verification", verification_);
    encodeText(coder, "pin", pin_);
    coder.encode("source", archive::Value(std::string(importsource::rawValue(source_))));
    coder.encode("isChecked", archive::Value(isChecked()));
    coder.encode("wasAdded", archive::Value(wasAdded()));
    encodeText(coder, "hint", hint_);
    encodeText(coder, "cardType", cardType_);
    encodeText(coder, "zipCode", zipCode_);
    coder.encode("showWarning", archive::Value(showWarning_));
    encodeText(coder, "keychainItem", keychainItem_);
}

std::shared_ptr<archive::Codable> UnimportedItem::decode(archive::KeyedDecoder &coder) {
    auto name = optionalText(coder, "name");
    auto year = integer(coder, "expiryYear");
    auto month = integer(coder, "expiryMonth");
    auto source = optionalText(coder, "source");
    auto checked = boolean(coder, "isChecked");
    auto added = boolean(coder, "wasAdded");
    if (!name || !year || !month || !source || !checked || !added) {
        coder.failWith("UnimportedItem: a required key is missing or of the wrong type");
        return nullptr;
    }
    std::shared_ptr<UnimportedItem> row(new UnimportedItem());
    row->name_ = std::move(*name);
    row->username_ = optionalText(coder, "username");
    row->website_ = optionalText(coder, "website");
    row->loginUrl_ = optionalText(coder, "loginUrl");
    row->notes_ = optionalText(coder, "notes");
    row->password_ = optionalText(coder, "password");
    row->otp_ = optionalText(coder, "otp");
    row->cardholder_ = optionalText(coder, "cardholder");
    row->cardNumber_ = optionalText(coder, "cardNumber");
    row->expiryYear_ = *year;
    row->expiryMonth_ = *month;
    row->verification_ = optionalText(coder, "verification");
    row->pin_ = optionalText(coder, "pin");
    row->source_ = importsource::fromRawValue(*source);
    row->isChecked_ = *checked;
    row->wasAdded_ = *added;
    row->hint_ = optionalText(coder, "hint");
    row->cardType_ = optionalText(coder, "cardType");
    row->zipCode_ = optionalText(coder, "zipCode");
    row->showWarning_ = boolean(coder, "showWarning").value_or(false);
    row->keychainItem_ = optionalText(coder, "keychainItem");
    return row;
}

void UnimportedItem::registerClass() {
    static std::once_flag once;
    std::call_once(once, [] { archive::registerClass(kClassName, &UnimportedItem::decode); });
}

}  // namespace hearthcore
