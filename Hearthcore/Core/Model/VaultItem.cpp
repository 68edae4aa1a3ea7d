#include "Core/Model/VaultItem.h"

#include "Core/Foundation/JsonHelpers.h"
#include "Core/Foundation/StringHelpers.h"
#include "Core/Model/CreditCardItem.h"
#include "Core/Model/LoginItem.h"
#include "Core/Model/ModelSupport.h"
#include "Core/Model/NoteItem.h"

namespace hearthcore {

std::atomic<uint64_t> VaultItemMetadata::changesInProcess_{0};

using archive::KeyedDecoder;
using archive::KeyedEncoder;
using archive::Null;
using archive::Value;

// EncryptedContent

EncryptedContent::EncryptedContent(std::string content) : content_(std::move(content)) {}

std::optional<Json> EncryptedContent::toDictionary() const {
    return JsonHelpers::jsonObjFrom(content_);
}

std::shared_ptr<archive::Codable> EncryptedContent::decode(KeyedDecoder &coder) {
    auto content = coder.decodeString("content");
    if (!content) {
        coder.failWith("EncryptedContent needs a text \"content\"");
        return nullptr;
    }
    return std::make_shared<EncryptedContent>(std::move(*content));
}

void EncryptedContent::encode(KeyedEncoder &coder) const {
    coder.encode("content", content_);
}

// VaultItemMetadata

VaultItemMetadata::VaultItemMetadata(std::string name, VaultItemType type, std::optional<Date> dateCreated,
                                     std::optional<Date> dateUpdated, std::optional<Date> dateFilled,
                                     std::optional<std::string> notesThatWillBeObsolete, std::optional<bool> trash)
    : type_(type),
      dateCreated_(dateCreated ? *dateCreated : model::now()),
      dateUpdated_(dateUpdated ? *dateUpdated : model::now()),
      dateFilled_(dateFilled),
      name_(std::move(name)),
      notes_(std::move(notesThatWillBeObsolete)),
      trash_(trash.value_or(false)),
      allPropertiesDict_(Json::object()) {}

VaultItemMetadata::VaultItemMetadata(Common common)
    : type_(common.type),
      dateCreated_(common.dateCreated),
      dateUpdated_(common.dateUpdated),
      dateFilled_(common.dateFilled),
      name_(std::move(common.name)),
      notes_(std::move(common.notes)),
      trash_(common.trash),
      allPropertiesDict_(std::move(common.allPropertiesDict)) {}

std::optional<VaultItemMetadata::Common> VaultItemMetadata::readDictionary(const Json &dict,
                                                                           std::optional<VaultItemType> kind) {
    if (!dict.is_object()) return std::nullopt;
    auto type = model::textMember(dict, "type");
    if (!type) return std::nullopt;
    const VaultItemType named = vaultitemtype::fromVaultItemModel(*type);
    if (kind && named != *kind) return std::nullopt;
    Common c;
    c.allPropertiesDict = dict;
    c.type = named;
    c.name = model::textMember(dict, "name").value_or("");
    c.notes = model::textMember(dict, "notes");
    c.dateCreated = model::dateFromMillis(model::member(dict, "dateCreated")).value_or(model::now());
    c.dateUpdated = model::dateFromMillis(model::member(dict, "dateUpdated")).value_or(c.dateCreated);
    c.dateFilled = model::dateFromMillis(model::member(dict, "dateFilled"));
    const Json *trash = model::member(dict, "trash");
    c.trash = trash != nullptr && trash->is_boolean() && trash->get<bool>();
    return c;
}

std::shared_ptr<VaultItemMetadata> VaultItemMetadata::fromDictionary(const Json &dict) {
    auto common = readDictionary(dict);
    if (!common) return nullptr;
    return std::shared_ptr<VaultItemMetadata>(new VaultItemMetadata(std::move(*common)));
}

Json VaultItemMetadata::toDictionary() const {
    const Json &kept = allPropertiesDict_;
    auto keep = [&](const char *key, model::TypeCheck expected) { return model::keptUnreadable(kept, key, expected); };
    Json out = Json::object();
    out["name"] = keep("name", model::isText) && name_.empty() ? kept.at("name") : Json(name_);
    out["dateCreated"] =
        keep("dateCreated", model::isNumber) ? kept.at("dateCreated") : Json(model::millisFromDate(dateCreated_));
    out["dateUpdated"] =
        keep("dateUpdated", model::isNumber) ? kept.at("dateUpdated") : Json(model::millisFromDate(dateUpdated_));
    out["type"] = vaultitemtype::serializable(type_);
    const bool trash = trash_.load();
    out["trash"] = keep("trash", model::isBool) && !trash && !trashSet_.load() ? kept.at("trash") : Json(trash);
    if (notes_) {
        out["notes"] = *notes_;
    } else {
        out["notes"] = keep("notes", model::isText) ? kept.at("notes") : Json("");
    }
    model::writeField(out, kept, "dateFilled",
                      dateFilled_ ? std::optional<Json>(model::millisFromDate(*dateFilled_)) : std::nullopt,
                      model::isNumber);
    for (const auto &[key, value] : kept.items())
        if (!out.contains(key)) out[key] = value;
    return out;
}

std::optional<VaultItemMetadata::Common> VaultItemMetadata::readArchive(KeyedDecoder &coder,
                                                                        std::optional<VaultItemType> kind) {
    auto dict = coder.decodeDictionary("allPropertiesDict");
    if (!dict) {
        coder.failWith("metadata needs a dictionary \"allPropertiesDict\"");
        return std::nullopt;
    }
    auto kept = model::fromArchiveDictionary(*dict);
    if (!kept) {
        coder.failWith("metadata \"allPropertiesDict\" holds a value that is not JSON");
        return std::nullopt;
    }
    auto type = coder.decodeString("type");
    auto name = coder.decodeString("name");
    auto trash = coder.decodeBool("trash");
    if (!type || !name || !trash) {
        coder.failWith("metadata needs a text \"type\", a text \"name\" and a Boolean \"trash\"");
        return std::nullopt;
    }
    Common c;
    c.allPropertiesDict = std::move(*kept);
    c.type = vaultitemtype::fromRawValue(*type).value_or(VaultItemType::other);
    if (kind && c.type != *kind) {
        coder.failWith("metadata of kind \"" + std::string(vaultitemtype::rawValue(*kind)) + "\" says \"type\" " +
                       *type);
        return std::nullopt;
    }
    c.dateCreated = coder.decodeDate("dateCreated").value_or(model::now());
    c.dateUpdated = coder.decodeDate("dateUpdated").value_or(c.dateCreated);
    c.dateFilled = coder.decodeDate("dateFilled");
    c.name = std::move(*name);
    c.notes = coder.decodeString("notes");
    c.trash = *trash;
    return c;
}

std::shared_ptr<archive::Codable> VaultItemMetadata::decode(KeyedDecoder &coder) {
    auto common = readArchive(coder);
    if (!common) return nullptr;
    return std::shared_ptr<VaultItemMetadata>(new VaultItemMetadata(std::move(*common)));
}

void VaultItemMetadata::encode(KeyedEncoder &coder) const {
    coder.encode("allPropertiesDict", model::toArchiveDictionary(allPropertiesDict_));
    coder.encode("type", std::string(vaultitemtype::rawValue(type_)));
    coder.encode("dateCreated", dateCreated_);
    coder.encode("dateUpdated", dateUpdated_);
    coder.encode("dateFilled", dateFilled_ ? Value(*dateFilled_) : Value(Null{}));
    coder.encode("name", name_);
    coder.encode("notes", model::textOrNull(notes_));
    coder.encode("trash", trash_.load());
}

// VaultItemContent

VaultItemContent::VaultItemContent(Json dict)
    : allPropertiesDict_(dict.is_object() ? std::move(dict) : Json::object()) {}

VaultItemContent::~VaultItemContent() {
    model::wipeField(allPropertiesDict_);
}

Json VaultItemContent::toDictionary() const {
    return allPropertiesDict_;
}

std::optional<Json> VaultItemContent::readArchive(KeyedDecoder &coder) {
    auto dict = coder.decodeDictionary("allPropertiesDict");
    if (!dict) return Json::object();
    auto kept = model::fromArchiveDictionary(*dict);
    if (!kept) coder.failWith("content \"allPropertiesDict\" holds a value that is not JSON");
    return kept;
}

std::shared_ptr<archive::Codable> VaultItemContent::decode(KeyedDecoder &coder) {
    auto kept = readArchive(coder);
    if (!kept) return nullptr;
    return std::make_shared<VaultItemContent>(std::move(*kept));
}

void VaultItemContent::encode(KeyedEncoder &coder) const {
    coder.encode("allPropertiesDict", model::toArchiveDictionary(allPropertiesDict_));
}

// VaultItem

namespace {

// The previous link of a revision made from `previous`: the last revision that carried a sync date.
std::optional<std::string> previousLink(const VaultItem *previous) {
    if (previous == nullptr) return std::nullopt;
    if (previous->dateSynced()) return previous->uuid();
    return previous->previousUuid();
}

}  // namespace

VaultItem::VaultItem(std::string vaultUuid, std::string itemUuid, std::string keyGenerator, const VaultItem *previous,
                     VaultItemMetadataPtr metadata, EncryptedContentPtr content, bool browser)
    : uuid_(model::newUuid() + (browser ? "CC" : "")),
      vaultUuid_(std::move(vaultUuid)),
      itemUuid_(std::move(itemUuid)),
      keyGenerator_(std::move(keyGenerator)),
      previousUuid_(previousLink(previous)),
      metadata_(std::move(metadata)),
      content_(std::move(content)) {}

VaultItem::VaultItem(const VaultItem &oldItem, VaultItemMetadataPtr metadata, EncryptedContentPtr content)
    : uuid_(model::newUuid()),
      vaultUuid_(oldItem.vaultUuid_),
      itemUuid_(oldItem.itemUuid_),
      keyGenerator_(oldItem.keyGenerator_),
      previousUuid_(previousLink(&oldItem)),
      metadata_(metadata ? std::move(metadata) : oldItem.metadata_),
      content_(content ? std::move(content) : oldItem.content_) {}

VaultItem::VaultItem(Fields f)
    : uuid_(std::move(f.uuid)),
      vaultUuid_(std::move(f.vaultUuid)),
      itemUuid_(std::move(f.itemUuid)),
      keyGenerator_(std::move(f.keyGenerator)),
      previousUuid_(std::move(f.previousUuid)),
      dateSynced_(f.dateSynced),
      metadata_(std::move(f.metadata)),
      content_(std::move(f.content)) {}

std::optional<VaultItem::Fields> VaultItem::readResultSet(VaultItemMetadataPtr metadata, EncryptedContentPtr content,
                                                          const Json &row) {
    auto uuid = model::textMember(row, "uuid");
    auto vaultUuid = model::textMember(row, "vault_uuid");
    auto itemUuid = model::textMember(row, "item_uuid");
    auto keyGenerator = model::textMember(row, "key_generator");
    if (!uuid || !vaultUuid || !itemUuid || !keyGenerator) return std::nullopt;
    Fields f{std::move(*uuid),
             std::move(*vaultUuid),
             std::move(*itemUuid),
             std::move(*keyGenerator),
             model::textMember(row, "previous_uuid"),
             std::nullopt,
             std::move(metadata),
             std::move(content)};
    if (f.previousUuid && f.previousUuid->empty()) f.previousUuid.reset();
    if (auto synced = model::textMember(row, "date_synced")) f.dateSynced = DateHelpers::dateFromString(*synced);
    return f;
}

std::optional<VaultItem::Fields> VaultItem::readDictionary(VaultItemMetadataPtr metadata, EncryptedContentPtr content,
                                                           const Json &dict) {
    auto uuid = model::textMember(dict, "uuid");
    auto vaultUuid = model::textMember(dict, "vaultUuid");
    auto itemUuid = model::textMember(dict, "itemUuid");
    auto keyGenerator = model::textMember(dict, "keyGenerator");
    if (!uuid || !vaultUuid || !itemUuid || !keyGenerator) return std::nullopt;
    // An optional field of the wrong type is an item this version cannot read, never one without that field: a
    // mistyped sync date read as "never synced" would upload the item again as a new one.
    const Json *previous = model::member(dict, "previousUuid");
    const Json *synced = model::member(dict, "dateSynced");
    const Json *encrypted = model::member(dict, "encryptedContent");
    auto absent = [](const Json *v) { return v == nullptr || v->is_null(); };
    if (!absent(previous) && !previous->is_string()) return std::nullopt;
    if (!absent(encrypted) && !encrypted->is_string()) return std::nullopt;
    std::optional<Date> dateSynced;
    if (!absent(synced)) {
        // Milliseconds since 1970, at most in the year 10000.
        if (!synced->is_number() || !(synced->get<double>() >= 0.0) || synced->get<double>() > 253402300800000.0)
            return std::nullopt;
        dateSynced = model::dateFromMillis(synced);
    }
    return Fields{std::move(*uuid),
                  std::move(*vaultUuid),
                  std::move(*itemUuid),
                  std::move(*keyGenerator),
                  model::textMember(dict, "previousUuid"),
                  dateSynced,
                  std::move(metadata),
                  std::move(content)};
}

std::optional<VaultItem::Fields> VaultItem::readArchive(KeyedDecoder &coder) {
    auto uuid = coder.decodeString("uuid");
    auto vaultUuid = coder.decodeString("vaultUuid");
    auto itemUuid = coder.decodeString("itemUuid");
    auto keyGenerator = coder.decodeString("keyGenerator");
    if (!uuid || !vaultUuid || !itemUuid || !keyGenerator) {
        coder.failWith("an item needs texts \"uuid\", \"vaultUuid\", \"itemUuid\" and \"keyGenerator\"");
        return std::nullopt;
    }
    Fields f{std::move(*uuid),
             std::move(*vaultUuid),
             std::move(*itemUuid),
             std::move(*keyGenerator),
             coder.decodeString("previousUuid"),
             coder.decodeDate("dateSynced"),
             nullptr,
             nullptr};
    const char *metadataClass = nullptr;
    if (auto type = coder.decodeString("type")) {
        if (*type == vaultitemtype::rawValue(VaultItemType::creditCardItem)) {
            metadataClass = CreditCardItemMetadata::kClassName;
        } else if (*type == vaultitemtype::rawValue(VaultItemType::loginItem)) {
            metadataClass = LoginItemMetadata::kClassName;
        } else if (*type == vaultitemtype::rawValue(VaultItemType::noteItem)) {
            metadataClass = NoteItemMetadata::kClassName;
        }
    }
    if (metadataClass != nullptr) {
        f.metadata = coder.decodeObject<VaultItemMetadata>("metadata", {metadataClass});
        if (coder.failed()) return std::nullopt;
        f.content = coder.decodeObject<EncryptedContent>("content", {EncryptedContent::kClassName});
        if (coder.failed()) return std::nullopt;
    }
    return f;
}

std::shared_ptr<VaultItem> VaultItem::fromResultSet(VaultItemMetadataPtr metadata, EncryptedContentPtr content,
                                                    const Json &row) {
    auto f = readResultSet(std::move(metadata), std::move(content), row);
    if (!f) return nullptr;
    return std::shared_ptr<VaultItem>(new VaultItem(std::move(*f)));
}

std::shared_ptr<VaultItem> VaultItem::fromDictionary(VaultItemMetadataPtr metadata, EncryptedContentPtr content,
                                                     const Json &dict) {
    auto f = readDictionary(std::move(metadata), std::move(content), dict);
    if (!f) return nullptr;
    return std::shared_ptr<VaultItem>(new VaultItem(std::move(*f)));
}

std::shared_ptr<archive::Codable> VaultItem::decode(KeyedDecoder &coder) {
    auto f = readArchive(coder);
    if (!f) return nullptr;
    return std::shared_ptr<VaultItem>(new VaultItem(std::move(*f)));
}

void VaultItem::encode(KeyedEncoder &coder) const {
    coder.encode("uuid", uuid_);
    coder.encode("vaultUuid", vaultUuid_);
    coder.encode("itemUuid", itemUuid_);
    coder.encode("keyGenerator", keyGenerator_);
    coder.encode("previousUuid", model::textOrNull(previousUuid_));
    coder.encode("dateSynced", dateSynced_ ? Value(*dateSynced_) : Value(Null{}));
    coder.encodeObject("metadata", metadata_);
    coder.encodeObject("content", content_);
    if (metadata_) coder.encode("type", std::string(vaultitemtype::rawValue(metadata_->type())));
}

int VaultItem::nameScore(std::string_view query) const {
    if (!metadata_) return 0;
    const std::string name = strings::lowercased(metadata_->name());
    if (model::containsText(name, query) || model::containsText(query, name)) return rank(MatchRankVaultItem::name);
    return 0;
}

int VaultItem::matches(std::string_view query) const {
    return nameScore(query);
}

}  // namespace hearthcore
