#include "Hearthcore/Core/Model/LoginItem.h"

#include "Hearthcore/Core/Foundation/DictionaryHelpers.h"
#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/Foundation/StringHelpers.h"
#include "Hearthcore/Core/Model/ModelSupport.h"

namespace hearthcore {

using archive::KeyedDecoder;
using archive::KeyedEncoder;

// OTP

namespace otptype {

std::string_view rawValue(OTPType type) {
    return type == OTPType::url ? "url" : "secret";
}

std::optional<OTPType> fromRawValue(std::string_view text) {
    if (text == "url") return OTPType::url;
    if (text == "secret") return OTPType::secret;
    return std::nullopt;
}

}  // namespace otptype

std::optional<std::string> OTP::encodedValue() const {
    Json j = Json::object();
    j["type"] = std::string(otptype::rawValue(type_));
    j["value"] = value_;
    try {
        return j.dump();
    } catch (const Json::exception &) {
        return std::nullopt;  // the value is not UTF-8
    }
}

std::optional<OTP> OTP::decodeValue(const std::optional<std::string> &text) {
    if (!text) return std::nullopt;
    const std::optional<Json> parsed = JsonHelpers::jsonObjFrom(*text);
    if (!parsed) return std::nullopt;
    const Json &j = *parsed;
    auto type = model::textMember(j, "type");
    auto value = model::textMember(j, "value");
    if (!type || !value) return std::nullopt;
    auto t = otptype::fromRawValue(*type);
    if (!t) return std::nullopt;
    return OTP(*t, std::move(*value));
}

// LoginItemMetadata

LoginItemMetadata::LoginItemMetadata(std::string name, std::optional<std::string> username,
                                     std::optional<std::string> website, std::optional<std::string> loginUrl,
                                     std::optional<Date> dateCreated, std::optional<Date> dateUpdated,
                                     std::optional<Date> dateFilled, std::optional<std::string> favicon,
                                     std::optional<std::string> notesThatWillBeObsolete, std::optional<bool> trash,
                                     std::optional<std::string> frameUrl)
    : VaultItemMetadata(std::move(name), VaultItemType::loginItem, dateCreated, dateUpdated, dateFilled,
                        std::move(notesThatWillBeObsolete), trash),
      username_(std::move(username)),
      website_(std::move(website)),
      loginUrl_(SparseText(std::move(loginUrl))),
      favicon_(SparseText(std::move(favicon))),
      frameUrl_(SparseText(std::move(frameUrl))) {}

LoginItemMetadata::LoginItemMetadata(Made, Login login, Common common)
    : VaultItemMetadata(std::move(common)),
      username_(std::move(login.username)),
      website_(std::move(login.website)),
      loginUrl_(SparseText(std::move(login.loginUrl))),
      favicon_(SparseText(std::move(login.favicon))),
      frameUrl_(SparseText(std::move(login.frameUrl))) {}

std::optional<std::string> LoginItemMetadata::loginUrl() const {
    std::lock_guard<std::mutex> lock(fieldMutex());
    return loginUrl_.optional();
}
void LoginItemMetadata::setLoginUrl(std::optional<std::string> url) {
    std::lock_guard<std::mutex> lock(fieldMutex());
    keepWholeBeforeChange();
    loginUrl_ = SparseText(std::move(url));
    markFieldSet(kLoginUrlSet);
    noteChange();
}
std::optional<std::string> LoginItemMetadata::favicon() const {
    std::lock_guard<std::mutex> lock(fieldMutex());
    return favicon_.optional();
}
void LoginItemMetadata::setFavicon(std::optional<std::string> favicon) {
    std::lock_guard<std::mutex> lock(fieldMutex());
    keepWholeBeforeChange();
    favicon_ = SparseText(std::move(favicon));
    markFieldSet(kFaviconSet);
    noteChange();
}
std::optional<std::string> LoginItemMetadata::frameUrl() const {
    std::lock_guard<std::mutex> lock(fieldMutex());
    return frameUrl_.optional();
}
void LoginItemMetadata::setFrameUrl(std::optional<std::string> url) {
    std::lock_guard<std::mutex> lock(fieldMutex());
    keepWholeBeforeChange();
    frameUrl_ = SparseText(std::move(url));
    markFieldSet(kFrameUrlSet);
    noteChange();
}

std::shared_ptr<LoginItemMetadata> LoginItemMetadata::fromDictionary(const Json &dict) {
    auto common = readDictionary(dict, VaultItemType::loginItem);
    if (!common) return nullptr;
    Login login{strings::asOptionalString(dict, "username"), strings::asOptionalString(dict, "website"),
                strings::asOptionalString(dict, "loginUrl"), strings::asOptionalString(dict, "favicon"),
                strings::asOptionalString(dict, "frameUrl")};
    auto made = std::make_shared<LoginItemMetadata>(Made{}, std::move(login), std::move(*common));
    made->keepProperties(dict);
    return made;
}

std::shared_ptr<LoginItemMetadata> LoginItemMetadata::fromWritten(Common common, WrittenOwn own) {
    if (own.size() != 5) return nullptr;
    Login login{std::move(own[0]), std::move(own[1]), std::move(own[2]), std::move(own[3]), std::move(own[4])};
    return std::make_shared<LoginItemMetadata>(Made{}, std::move(login), std::move(common));
}

const std::vector<std::string_view> &LoginItemMetadata::keysWritten() {
    static const std::vector<std::string_view> keys =
        writtenKeysAnd({"username", "website", "loginUrl", "favicon", "frameUrl"});
    return keys;
}

const std::vector<std::string_view> &LoginItemMetadata::writtenKeys() const {
    return keysWritten();
}

std::optional<Json> LoginItemMetadata::heldValue(std::string_view key) const {
    using model::textOrNullJson;
    if (key == "username") return textOrNullJson(username_);
    if (key == "website") return textOrNullJson(website_);
    if (key == "loginUrl") return textOrNullJson(loginUrl_.optional());
    if (key == "favicon") return textOrNullJson(favicon_.optional());
    if (key == "frameUrl") return textOrNullJson(frameUrl_.optional());
    return VaultItemMetadata::heldValue(key);
}

Json LoginItemMetadata::toDictionary() const {
    const Json kept = keptForWriting();
    Json out = commonDictionary(kept);
    auto text = [](const std::optional<std::string> &v) { return v ? std::optional<Json>(*v) : std::nullopt; };
    Json own = Json::object();
    model::writeField(own, kept, "username", text(username_), model::isText);
    model::writeField(own, kept, "website", text(website_), model::isText);
    std::lock_guard<std::mutex> lock(fieldMutex());
    auto changeable = [&](const std::string &key, const std::optional<std::string> &value, bool set) {
        if (set) {
            own[key] = value ? Json(*value) : Json(nullptr);
        } else {
            model::writeField(own, kept, key, text(value), model::isText);
        }
    };
    changeable("loginUrl", loginUrl_.optional(), fieldWasSet(kLoginUrlSet));
    changeable("favicon", favicon_.optional(), fieldWasSet(kFaviconSet));
    changeable("frameUrl", frameUrl_.optional(), fieldWasSet(kFrameUrlSet));
    return merge(out, own);
}

std::shared_ptr<archive::Codable> LoginItemMetadata::decode(KeyedDecoder &coder) {
    Login login{coder.decodeString("username"), coder.decodeString("website"), coder.decodeString("loginUrl"),
                coder.decodeString("favicon"), coder.decodeString("frameUrl")};
    auto common = readArchive(coder, VaultItemType::loginItem);
    if (!common) return nullptr;
    const Json kept = std::move(common->allPropertiesDict);
    auto made = std::make_shared<LoginItemMetadata>(Made{}, std::move(login), std::move(*common));
    made->keepProperties(kept);
    return made;
}

void LoginItemMetadata::encode(KeyedEncoder &coder) const {
    auto put = [&](const char *key, const std::optional<std::string> &v) {
        if (v) coder.encode(key, *v);
    };
    put("username", username_);
    put("loginUrl", loginUrl());
    put("website", website_);
    put("favicon", favicon());
    put("frameUrl", frameUrl());
    VaultItemMetadata::encode(coder);
}

// LoginItemContent

LoginItemContent::LoginItemContent(Json dict)
    : VaultItemContent(std::move(dict)),
      password_(model::textMember(allPropertiesDict(), "password")),
      otp_(migrateOTPIfNeeded(model::textMember(allPropertiesDict(), "otp"))),
      notes_(model::textMember(allPropertiesDict(), "notes")) {}

LoginItemContent::LoginItemContent(std::optional<std::string> password, std::optional<std::string> otp,
                                   std::optional<std::string> notes, Json kept)
    : VaultItemContent(std::move(kept)),
      password_(std::move(password)),
      otp_(migrateOTPIfNeeded(otp)),
      notes_(std::move(notes)) {}

LoginItemContent::~LoginItemContent() {
    model::wipeField(password_);
    model::wipeField(otp_);
    model::wipeField(notes_);
}

std::optional<std::string> LoginItemContent::migrateOTPIfNeeded(const std::optional<std::string> &value) {
    if (!value) return std::nullopt;
    if (auto decoded = OTP::decodeValue(value)) return decoded->value();
    return value;
}

Json LoginItemContent::toDictionary() const {
    Json out = allPropertiesDict();
    const Json &kept = allPropertiesDict();
    auto text = [](const std::optional<std::string> &v) { return v ? std::optional<Json>(*v) : std::nullopt; };
    model::writeField(out, kept, "password", text(password_), model::isText);
    model::writeField(out, kept, "otp", text(otp_), model::isText);
    model::writeField(out, kept, "notes", text(notes_), model::isText);
    return out;
}

std::shared_ptr<archive::Codable> LoginItemContent::decode(KeyedDecoder &coder) {
    auto password = coder.decodeString("password");
    auto otp = coder.decodeString("otp");
    auto notes = coder.decodeString("notes");
    auto kept = readArchive(coder);
    if (!kept) return nullptr;
    return std::shared_ptr<LoginItemContent>(
        new LoginItemContent(std::move(password), std::move(otp), std::move(notes), std::move(*kept)));
}

void LoginItemContent::encode(KeyedEncoder &coder) const {
    coder.encode("password", model::textOrNull(password_));
    coder.encode("otp", model::textOrNull(otp_));
    coder.encode("notes", model::textOrNull(notes_));
    VaultItemContent::encode(coder);
}

// LoginItem

LoginItem::LoginItem(std::string vaultUuid, std::string itemUuid, std::string keyGenerator, const VaultItem *previous,
                     std::shared_ptr<LoginItemMetadata> metadata, EncryptedContentPtr content, bool browser)
    : VaultItem(std::move(vaultUuid), std::move(itemUuid), std::move(keyGenerator), previous, std::move(metadata),
                std::move(content), browser) {}

LoginItem::LoginItem(const VaultItem &oldItem, std::shared_ptr<LoginItemMetadata> metadata, EncryptedContentPtr content)
    : VaultItem(oldItem, std::move(metadata), std::move(content)) {}

std::shared_ptr<LoginItem> LoginItem::fromResultSet(VaultItemMetadataPtr metadata, EncryptedContentPtr content,
                                                    const Json &row) {
    auto f = readResultSet(std::move(metadata), std::move(content), row);
    if (!f) return nullptr;
    return std::make_shared<LoginItem>(Made{}, std::move(*f));
}

std::shared_ptr<LoginItem> LoginItem::fromDictionary(VaultItemMetadataPtr metadata, EncryptedContentPtr content,
                                                     const Json &dict) {
    auto f = readDictionary(std::move(metadata), std::move(content), dict);
    if (!f) return nullptr;
    return std::make_shared<LoginItem>(Made{}, std::move(*f));
}

std::shared_ptr<archive::Codable> LoginItem::decode(KeyedDecoder &coder) {
    auto f = readArchive(coder);
    if (!f) return nullptr;
    return std::make_shared<LoginItem>(Made{}, std::move(*f));
}

int LoginItem::matches(std::string_view query) const {
    auto login = std::dynamic_pointer_cast<LoginItemMetadata>(metadata());
    if (!login) return 0;
    const std::string name = strings::lowercased(login->name());
    const std::optional<std::string> website =
        login->website() ? std::optional<std::string>(strings::lowercased(*login->website())) : std::nullopt;
    const std::optional<std::string> username =
        login->username() ? std::optional<std::string>(strings::lowercased(*login->username())) : std::nullopt;
    return matchesTexts(name, website ? std::string_view(*website) : std::string_view(),
                        username ? std::string_view(*username) : std::string_view(), query);
}

int LoginItem::matchesTexts(std::string_view name, std::string_view website, std::string_view username,
                            std::string_view query) {
    int total = 0;
    bool anyWord = false;
    size_t pos = 0;
    while (pos < query.size()) {
        size_t end = query.find(' ', pos);
        if (end == std::string_view::npos) end = query.size();
        std::string_view word = query.substr(pos, end - pos);
        pos = end + 1;
        if (word.empty()) continue;
        anyWord = true;
        int added = 0;
        if (model::containsText(name, word)) added += rank(MatchRankVaultItem::name);
        if (model::containsText(website, word)) added += rank(MatchRankLoginItem::website);
        if (model::containsText(username, word)) added += rank(MatchRankLoginItem::username);
        if (added == 0) return 0;
        total += added;
    }
    return anyWord ? total : 0;
}

std::shared_ptr<const HostMatch> LoginItem::matchesHost(const std::vector<std::string> &urls,
                                                        HostResolverService *hostResolver) const {
    auto none = [] { return std::make_shared<const HostMatch>(HostMatchType::no); };
    auto login = std::dynamic_pointer_cast<LoginItemMetadata>(metadata());
    if (!login) return none();
    std::vector<std::string> addresses;
    for (const auto &a : {login->frameUrl(), login->loginUrl(), login->website()})
        if (a) addresses.push_back(*a);
    if (hostResolver == nullptr) return none();
    for (const auto &url : urls) {
        for (const auto &address : addresses) {
            auto result = hostResolver->matchesHost(address, url);
            if (result && result->isMatch()) return result;
        }
    }
    return none();
}

}  // namespace hearthcore
