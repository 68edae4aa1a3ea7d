// The vault item model: one revision of an item, its decrypted descriptive part (metadata), its encrypted secret
// part and the decrypted form of that secret part.
//
// Each object travels three ways: as a keyed archive across the process link (lower camel case keys, dates as
// dates), as a row of the vault database (snake-case columns, the sync date as text) and as web-service or
// metadata JSON (lower camel case, dates as milliseconds since 1970, absent values as null).
//
// Metadata and content objects read from a dictionary keep that whole dictionary and write its other keys back,
// so keys of other clients or later versions survive a decrypt and re-encrypt. A known key whose value has a type
// this version cannot read is written back unchanged, never replaced by a default or by null.
//
// Construction from outside input that lacks a required value, or holds it with the wrong type, fails: the
// factories return nullptr (and an archive decoding fails with a message), never a partly filled object.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Core/Foundation/Export.h"
#include "Core/Foundation/KeyedArchive.h"
#include "Core/Foundation/DateHelpers.h"
#include "Core/Foundation/Json.h"
#include "Core/Model/VaultItemType.h"
#include "Core/Model/Queryable.h"

namespace hearthcore {

// The encrypted secret part of an item: the JSON text of item encryption, {"ciphertext", "nonce"}.
class HEARTHCORE_EXPORT EncryptedContent : public archive::Codable {
public:
    static constexpr const char *kClassName = "EncryptedContent";

    explicit EncryptedContent(std::string content);
    EncryptedContent(const EncryptedContent &) = delete;
    EncryptedContent &operator=(const EncryptedContent &) = delete;

    const std::string &content() const { return content_; }
    bool isContentEmpty() const { return content_.empty(); }
    // The JSON object the text holds; nothing when it holds no JSON object.
    std::optional<Json> toDictionary() const;

    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;

private:
    const std::string content_;
};

class HEARTHCORE_EXPORT VaultItemMetadata : public archive::Codable {
public:
    static constexpr const char *kClassName = "Hearthcore.VaultItemMetadata";

    // Absent dates become the current time, an absent trash flag false.
    VaultItemMetadata(std::string name, VaultItemType type, std::optional<Date> dateCreated = std::nullopt,
                      std::optional<Date> dateUpdated = std::nullopt, std::optional<Date> dateFilled = std::nullopt,
                      std::optional<std::string> notesThatWillBeObsolete = std::nullopt,
                      std::optional<bool> trash = std::nullopt);
    VaultItemMetadata(const VaultItemMetadata &) = delete;
    VaultItemMetadata &operator=(const VaultItemMetadata &) = delete;

    // From a decrypted metadata dictionary; nullptr unless it is an object with a text "type".
    static std::shared_ptr<VaultItemMetadata> fromDictionary(const Json &dict);

    VaultItemType type() const { return type_; }
    Date dateCreated() const { return dateCreated_; }
    Date dateUpdated() const { return dateUpdated_; }
    std::optional<Date> dateFilled() const { return dateFilled_; }
    const std::string &name() const { return name_; }
    const std::optional<std::string> &notesThatWillBeObsolete() const { return notes_; }
    // The one field changed in place (trashing and restoring).
    bool trash() const { return trash_.load(); }
    // Written as given from then on, also over a kept "trash" of a type this version cannot read.
    void setTrash(bool trash) {
        trashSet_.store(true);
        trash_.store(trash);
        noteChange();
    }
    // How many times a field was changed in place: what was sent of this metadata earlier still stands while
    // the count is the same.
    uint64_t changeCount() const { return changes_.load(std::memory_order_acquire); }
    // How many in-place changes every metadata in this process has had: while it stands, no change count moved.
    static uint64_t changesInProcess() { return changesInProcess_.load(std::memory_order_acquire); }

    // The dictionary that is written as JSON and encrypted.
    virtual Json toDictionary() const;

    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;

protected:
    struct Common {
        VaultItemType type = VaultItemType::other;
        Date dateCreated;
        Date dateUpdated;
        std::optional<Date> dateFilled;
        std::string name;
        std::optional<std::string> notes;
        bool trash = false;
        Json allPropertiesDict = Json::object();
    };
    explicit VaultItemMetadata(Common common);
    // Nothing unless `dict` is an object with a text "type", naming `kind` when one is given.
    static std::optional<Common> readDictionary(const Json &dict, std::optional<VaultItemType> kind = std::nullopt);
    // Fails the decoding (and gives nothing) when a required key is missing or of the wrong type, or when "type"
    // does not name `kind` when one is given.
    static std::optional<Common> readArchive(archive::KeyedDecoder &coder,
                                             std::optional<VaultItemType> kind = std::nullopt);
    const Json &allPropertiesDict() const { return allPropertiesDict_; }
    // Called by every setter after its change.
    void noteChange() {
        changes_.fetch_add(1, std::memory_order_acq_rel);
        changesInProcess_.fetch_add(1, std::memory_order_acq_rel);
    }

private:
    const VaultItemType type_;
    const Date dateCreated_;
    const Date dateUpdated_;
    const std::optional<Date> dateFilled_;
    const std::string name_;
    const std::optional<std::string> notes_;
    std::atomic<bool> trash_;
    std::atomic<bool> trashSet_{false};
    std::atomic<uint64_t> changes_{0};
    const Json allPropertiesDict_;
    static std::atomic<uint64_t> changesInProcess_;
};

// The decrypted secret part of an item; the per-type contents add typed fields.
class HEARTHCORE_EXPORT VaultItemContent : public archive::Codable {
public:
    static constexpr const char *kClassName = "Hearthcore.VaultItemContent";

    // Keeps the whole dictionary (an empty one when `dict` is not an object).
    explicit VaultItemContent(Json dict);
    VaultItemContent(const VaultItemContent &) = delete;
    VaultItemContent &operator=(const VaultItemContent &) = delete;
    // The kept dictionary holds the item's secrets: its texts are wiped when the content goes.
    ~VaultItemContent() override;

    virtual Json toDictionary() const;

    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;

protected:
    const Json &allPropertiesDict() const { return allPropertiesDict_; }
    // The kept dictionary of an archive: empty when the key is missing or holds no dictionary; nothing (and the
    // decoding fails) when the dictionary holds values without a JSON form.
    static std::optional<Json> readArchive(archive::KeyedDecoder &coder);

private:
    const Json allPropertiesDict_;
};

using VaultItemMetadataPtr = std::shared_ptr<VaultItemMetadata>;
using EncryptedContentPtr = std::shared_ptr<const EncryptedContent>;

// One revision of a vault item.
class HEARTHCORE_EXPORT VaultItem : public archive::Codable, public Queryable {
public:
    static constexpr const char *kClassName = "VaultItem";

    // A new revision from values: a new uuid (ending in "CC" for a login captured by a browser extension) and the
    // previous link taken from `previous`.
    VaultItem(std::string vaultUuid, std::string itemUuid, std::string keyGenerator, const VaultItem *previous,
              VaultItemMetadataPtr metadata, EncryptedContentPtr content, bool browser = false);
    // A new revision of an existing item; absent parts are the old item's.
    VaultItem(const VaultItem &oldItem, VaultItemMetadataPtr metadata, EncryptedContentPtr content);
    VaultItem(const VaultItem &) = delete;
    VaultItem &operator=(const VaultItem &) = delete;

    // A revision from a row of the vault_items table (a dictionary keyed by column name); nullptr unless "uuid",
    // "vault_uuid", "item_uuid" and "key_generator" are texts.
    static std::shared_ptr<VaultItem> fromResultSet(VaultItemMetadataPtr metadata, EncryptedContentPtr content,
                                                    const Json &row);
    // A revision from a web-service item object; nullptr unless "uuid", "vaultUuid", "itemUuid" and
    // "keyGenerator" are texts.
    static std::shared_ptr<VaultItem> fromDictionary(VaultItemMetadataPtr metadata, EncryptedContentPtr content,
                                                     const Json &dict);

    const std::string &uuid() const { return uuid_; }
    const std::string &vaultUuid() const { return vaultUuid_; }
    const std::string &itemUuid() const { return itemUuid_; }
    const std::string &keyGenerator() const { return keyGenerator_; }
    const std::optional<std::string> &previousUuid() const { return previousUuid_; }
    const std::optional<Date> &dateSynced() const { return dateSynced_; }
    const VaultItemMetadataPtr &metadata() const { return metadata_; }
    const EncryptedContentPtr &content() const { return content_; }

    // The secret part is there to be decrypted.
    bool isAvailable() const { return content_ && !content_->isContentEmpty(); }

    // 3 when the lower-cased name contains the query or the query contains it; 0 otherwise.
    int matches(std::string_view query) const override;

    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;

protected:
    struct Fields {
        std::string uuid;
        std::string vaultUuid;
        std::string itemUuid;
        std::string keyGenerator;
        std::optional<std::string> previousUuid;
        std::optional<Date> dateSynced;
        VaultItemMetadataPtr metadata;
        EncryptedContentPtr content;
    };
    explicit VaultItem(Fields fields);
    static std::optional<Fields> readResultSet(VaultItemMetadataPtr metadata, EncryptedContentPtr content,
                                               const Json &row);
    static std::optional<Fields> readDictionary(VaultItemMetadataPtr metadata, EncryptedContentPtr content,
                                                const Json &dict);
    static std::optional<Fields> readArchive(archive::KeyedDecoder &coder);
    // The name part of every score.
    int nameScore(std::string_view query) const;

private:
    const std::string uuid_;
    const std::string vaultUuid_;
    const std::string itemUuid_;
    const std::string keyGenerator_;
    const std::optional<std::string> previousUuid_;
    const std::optional<Date> dateSynced_;
    const VaultItemMetadataPtr metadata_;
    const EncryptedContentPtr content_;
};

}  // namespace hearthcore
