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
#include <initializer_list>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Hearthcore/Core/Foundation/DateHelpers.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Core/Foundation/KeyedArchive.h"
#include "Hearthcore/Core/Model/CompactText.h"
#include "Hearthcore/Core/Model/Queryable.h"
#include "Hearthcore/Core/Model/VaultItemType.h"

namespace hearthcore {

// The encrypted secret part of an item: the JSON text of item encryption, {"ciphertext", "nonce"}.
//
// The text item encryption writes, {"ciphertext":"…","nonce":"…"} with both in standard Base64, is kept as the
// bytes it encodes and written out again when asked for; any other text is kept as it is.
class HEARTHCORE_EXPORT EncryptedContent : public archive::Codable {
public:
    static constexpr const char *kClassName = "EncryptedContent";

    explicit EncryptedContent(std::string content);
    EncryptedContent(const EncryptedContent &) = delete;
    EncryptedContent &operator=(const EncryptedContent &) = delete;

    // The text, exactly as it was given.
    std::string content() const;
    bool isContentEmpty() const { return cipherBytes_ == kText && !block_; }
    // The JSON object the text holds; nothing when it holds no JSON object.
    std::optional<Json> toDictionary() const;

    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;

private:
    static constexpr uint32_t kText = UINT32_MAX;
    void keep(std::string_view bytes);
    std::string_view kept() const;
    // One block of the kept bytes' count followed by the bytes (none when there are none): the text, or the
    // ciphertext's bytes followed by the nonce's.
    std::unique_ptr<char[]> block_;
    // How many of the bytes are the ciphertext's; kText when the block holds the text itself.
    uint32_t cipherBytes_ = kText;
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
    // From decrypted metadata text in the form toDictionary writes for an object made from values: the keys of a
    // login, note or card in the order writtenKeys() gives, each value as the typed fields give it back. Read in
    // one pass straight into the fields of the kind's class, with no JSON value in between. nullptr for text in
    // any other form (other keys, another order, values kept as they came, escapes beyond the plain ones), which
    // the kind's fromDictionary reads, or refuses, as before.
    static std::shared_ptr<VaultItemMetadata> fromWrittenText(std::string_view text);

protected:
    struct Made {
        explicit Made() = default;
    };
    struct Common;

public:
    // For the factories, which make the object and its count in one block; the tag cannot be named elsewhere.
    VaultItemMetadata(Made, Common common);

    VaultItemType type() const { return type_; }
    Date dateCreated() const { return dateCreated_; }
    Date dateUpdated() const { return dateUpdated_; }
    std::optional<Date> dateFilled() const;
    const std::string &name() const { return name_; }
    std::optional<std::string> notesThatWillBeObsolete() const;
    // The one field changed in place (trashing and restoring).
    bool trash() const { return trash_.load(); }
    // Written as given from then on, also over a kept "trash" of a type this version cannot read.
    void setTrash(bool trash);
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
        Json allPropertiesDict;  // the archive's kept dictionary; a dictionary read as JSON is kept by the factory
    };
    explicit VaultItemMetadata(Common common);
    // Nothing unless `dict` is an object with a text "type", naming `kind` when one is given.
    static std::optional<Common> readDictionary(const Json &dict, std::optional<VaultItemType> kind = std::nullopt);
    // Fails the decoding (and gives nothing) when a required key is missing or of the wrong type, or when "type"
    // does not name `kind` when one is given.
    static std::optional<Common> readArchive(archive::KeyedDecoder &coder,
                                             std::optional<VaultItemType> kind = std::nullopt);

    // What fromWrittenText read of a kind's own keys, in the order writtenKeys() names them after the common
    // ones: a non-empty text, or nothing for null.
    using WrittenOwn = std::span<std::optional<std::string>>;

    // The dictionary the object was read from is kept whole in meaning, but not in memory: a value the typed
    // fields hold unchanged is not stored twice. The factories keep it once the object is made (the typed fields
    // must be set, as they stand for what is left out).
    void keepProperties(const Json &dict);
    // The kept dictionary as it was read (an empty object for an object made from values).
    Json allPropertiesDict() const;
    // What toDictionary needs of the kept dictionary: the same as allPropertiesDict(), or an empty object when
    // the two give the same result (every kept key held by a typed field, in the order toDictionary writes them).
    Json keptForWriting() const;
    // The dictionary toDictionary writes over the given kept dictionary, without the fields of subclasses.
    Json commonDictionary(const Json &kept) const;

    // The keys this class writes, in the order toDictionary writes them when nothing else is kept.
    virtual const std::vector<std::string_view> &writtenKeys() const;
    // The keys of this class followed by those a subclass writes after them.
    static std::vector<std::string_view> writtenKeysAnd(std::initializer_list<std::string_view> own);
    // The value a typed field gives `key`, as toDictionary's input had it when the field holds it unchanged;
    // nothing for a key no typed field holds. Called with fieldMutex() held.
    virtual std::optional<Json> heldValue(std::string_view key) const;
    // Guards the fields changed in place and the kept dictionary. One of a small shared set, so that an object
    // carries no lock of its own: hold it only briefly, and never together with that of another object.
    std::mutex &fieldMutex() const;
    // Called with fieldMutex() held before a field changes in place: from then on the kept dictionary holds its
    // values itself, no longer through the typed fields.
    void keepWholeBeforeChange();
    // Which fields were changed in place, one bit each: bit 0 is the trash flag's, the others the subclasses'.
    bool fieldWasSet(unsigned bit) const { return ((setFields_.load() >> bit) & 1u) != 0; }
    void markFieldSet(unsigned bit) { setFields_.fetch_or(static_cast<uint8_t>(1u << bit)); }
    // Called by every setter after its change.
    void noteChange() {
        changes_.fetch_add(1, std::memory_order_acq_rel);
        changesInProcess_.fetch_add(1, std::memory_order_acq_rel);
    }

private:
    // How the kept dictionary is stored: whole (or empty, as none); as its keys in order with the values held by
    // typed fields marked as discarded; or not at all, when it is exactly what the typed fields give, in the
    // order of writtenKeys().
    enum class KeptForm : uint8_t { whole, marked, written };
    Json composeKept() const;  // with fieldMutex() held

    // The small fields first, the texts after them: a large vault holds many of these.
    const VaultItemType type_;
    std::atomic<bool> trash_;
    std::atomic<uint8_t> setFields_{0};
    KeptForm keptForm_ = KeptForm::whole;
    std::atomic<uint32_t> changes_{0};
    const Date dateCreated_;
    const Date dateUpdated_;
    const Date dateFilled_;  // not a number when there is none
    const std::string name_;
    const SparseText notes_;            // nearly always none or empty
    std::unique_ptr<const Json> kept_;  // none for an empty dictionary, or when the typed fields give it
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

    const CompactText &uuid() const { return uuid_; }
    const std::string &vaultUuid() const { return *vaultUuid_; }
    const CompactText &itemUuid() const { return itemUuid_; }
    const CompactText &keyGenerator() const { return keyGenerator_; }
    std::optional<std::string> previousUuid() const { return previousUuid_.optional(); }
    std::optional<Date> dateSynced() const;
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
    // The tag of the kinds' constructors that the factories call through std::make_shared, which makes the object
    // and its count in one block; it cannot be named elsewhere.
    struct Made {
        explicit Made() = default;
    };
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
    // The identifiers are held inline: a large vault holds many items.
    const CompactText uuid_;
    const CompactText itemUuid_;
    const CompactText keyGenerator_;
    const CompactText previousUuid_;                      // absent for none
    const std::shared_ptr<const std::string> vaultUuid_;  // one text for the items of a vault read together
    const Date dateSynced_{std::chrono::duration<double>(std::numeric_limits<double>::quiet_NaN())};  // or none
    const VaultItemMetadataPtr metadata_;
    const EncryptedContentPtr content_;
};

}  // namespace hearthcore
