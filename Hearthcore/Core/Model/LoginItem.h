// Logins: the item, its descriptive part (username and addresses), its secret part (password, one-time-password
// setting, notes) and the typed one-time-password value a browser extension sends.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Hosts/HostResolverService.h"
#include "Hearthcore/Core/Model/VaultItem.h"

namespace hearthcore {

enum class OTPType { url, secret };

namespace otptype {
HEARTHCORE_EXPORT std::string_view rawValue(OTPType type);                     // "url", "secret"
HEARTHCORE_EXPORT std::optional<OTPType> fromRawValue(std::string_view text);  // exact match only
}  // namespace otptype

// A one-time-password setting with its kind; its JSON form is {"type": "url"|"secret", "value": text}.
class HEARTHCORE_EXPORT OTP {
public:
    OTP(OTPType type, std::string value) : type_(type), value_(std::move(value)) {}
    OTPType type() const { return type_; }
    const std::string &value() const { return value_; }

    // The compact JSON text.
    std::optional<std::string> encodedValue() const;
    // The value a JSON text describes; nothing for an absent text or anything but an object with a known "type"
    // text and a "value" text.
    static std::optional<OTP> decodeValue(const std::optional<std::string> &text);

private:
    OTPType type_;
    std::string value_;
};

class HEARTHCORE_EXPORT LoginItemMetadata : public VaultItemMetadata {
public:
    static constexpr const char *kClassName = "Hearthcore.LoginItemMetadata";

    // The login fields are stored unchanged (an empty text stays an empty text); the kind is loginItem.
    explicit LoginItemMetadata(
        std::string name, std::optional<std::string> username = std::nullopt,
        std::optional<std::string> website = std::nullopt, std::optional<std::string> loginUrl = std::nullopt,
        std::optional<Date> dateCreated = std::nullopt, std::optional<Date> dateUpdated = std::nullopt,
        std::optional<Date> dateFilled = std::nullopt, std::optional<std::string> favicon = std::nullopt,
        std::optional<std::string> notesThatWillBeObsolete = std::nullopt, std::optional<bool> trash = std::nullopt,
        std::optional<std::string> frameUrl = std::nullopt);

    // nullptr unless `dict` is an object with a text "type" that names a login.
    static std::shared_ptr<LoginItemMetadata> fromDictionary(const Json &dict);
    // For fromWrittenText: the kind's own values read from written text; nullptr unless there are as many as its
    // own written keys.
    static std::shared_ptr<LoginItemMetadata> fromWritten(Common common, WrittenOwn own);
    // The keys this class writes, in their order (what writtenKeys() gives).
    static const std::vector<std::string_view> &keysWritten();

private:
    struct Login {
        std::optional<std::string> username, website, loginUrl, favicon, frameUrl;
    };

public:
    // For the factories, which make the object and its count in one block; the tag cannot be named elsewhere.
    LoginItemMetadata(Made, Login login, Common common);

    const std::optional<std::string> &username() const { return username_; }
    const std::optional<std::string> &website() const { return website_; }
    std::optional<std::string> loginUrl() const;
    void setLoginUrl(std::optional<std::string> url);
    std::optional<std::string> favicon() const;
    void setFavicon(std::optional<std::string> favicon);
    std::optional<std::string> frameUrl() const;
    void setFrameUrl(std::optional<std::string> url);

    Json toDictionary() const override;

    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;

protected:
    const std::vector<std::string_view> &writtenKeys() const override;
    std::optional<Json> heldValue(std::string_view key) const override;

private:
    // The three changeable addresses are guarded by fieldMutex(). A value set after construction is written as
    // set (null for none), also over a kept value of a type this version cannot read: these bits say which were.
    static constexpr unsigned kLoginUrlSet = 1, kFaviconSet = 2, kFrameUrlSet = 3;
    const std::optional<std::string> username_;
    const std::optional<std::string> website_;
    // Most logins have none of these: each takes a pointer's room while absent.
    SparseText loginUrl_;
    SparseText favicon_;
    SparseText frameUrl_;
};

class HEARTHCORE_EXPORT LoginItemContent : public VaultItemContent {
public:
    static constexpr const char *kClassName = "LoginItemContent";

    // Text entries "password", "otp" (reduced to the plain setting) and "notes"; the whole dictionary is kept.
    explicit LoginItemContent(Json dict);
    // The password, the one-time secret and the notes are wiped when the content goes.
    ~LoginItemContent() override;

    const std::optional<std::string> &password() const { return password_; }
    const std::optional<std::string> &otp() const { return otp_; }
    const std::optional<std::string> &notes() const { return notes_; }

    // The plain setting of an "otp" text: the "value" of an OTP JSON text, otherwise the text unchanged.
    static std::optional<std::string> migrateOTPIfNeeded(const std::optional<std::string> &value);

    Json toDictionary() const override;

    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;

private:
    LoginItemContent(std::optional<std::string> password, std::optional<std::string> otp,
                     std::optional<std::string> notes, Json kept);

    const std::optional<std::string> password_;
    const std::optional<std::string> otp_;
    const std::optional<std::string> notes_;
};

class HEARTHCORE_EXPORT LoginItem : public VaultItem {
public:
    static constexpr const char *kClassName = "LoginItem";

    LoginItem(std::string vaultUuid, std::string itemUuid, std::string keyGenerator, const VaultItem *previous,
              std::shared_ptr<LoginItemMetadata> metadata, EncryptedContentPtr content, bool browser = false);
    LoginItem(const VaultItem &oldItem, std::shared_ptr<LoginItemMetadata> metadata, EncryptedContentPtr content);

    static std::shared_ptr<LoginItem> fromResultSet(VaultItemMetadataPtr metadata, EncryptedContentPtr content,
                                                    const Json &row);
    static std::shared_ptr<LoginItem> fromDictionary(VaultItemMetadataPtr metadata, EncryptedContentPtr content,
                                                     const Json &dict);
    // For the factories (the tag cannot be named elsewhere).
    LoginItem(Made, Fields fields) : VaultItem(std::move(fields)) {}

    // The query split at spaces; every word must occur in the name (3), website (2) or username (1).
    int matches(std::string_view query) const override;
    // The score of a login's lower-cased name, website and username (empty when absent) for a lower-cased query:
    // per word of the query, 3 for the name, 2 for the website and 1 for the username holding it; 0 when a word
    // is in none of them or the query has no word.
    static int matchesTexts(std::string_view name, std::string_view website, std::string_view username,
                            std::string_view query);

    // The first match of one of the item's addresses (frame, login page, website) with one of the page
    // addresses, page addresses in the outer loop; a match of kind `no` when none matches.
    virtual std::shared_ptr<const HostMatch> matchesHost(const std::vector<std::string> &urls,
                                                         HostResolverService *hostResolver) const;

    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    std::string archiveClassName() const override { return kClassName; }
};

}  // namespace hearthcore
