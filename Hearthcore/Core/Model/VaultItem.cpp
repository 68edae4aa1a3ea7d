#include "Hearthcore/Core/Model/VaultItem.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "Hearthcore/Core/Foundation/Base64.h"
#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/Foundation/StringHelpers.h"
#include "Hearthcore/Core/Model/CreditCardItem.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Model/ModelSupport.h"
#include "Hearthcore/Core/Model/NoteItem.h"

namespace hearthcore {

std::atomic<uint64_t> VaultItemMetadata::changesInProcess_{0};

using archive::KeyedDecoder;
using archive::KeyedEncoder;
using archive::Null;
using archive::Value;

// EncryptedContent

namespace {

constexpr std::string_view kCipherOpen = R"({"ciphertext":")";
constexpr std::string_view kNonceOpen = R"(","nonce":")";
constexpr std::string_view kClose = R"("})";

// The bytes of a standard Base64 text that writes them back exactly as it stands (canonical Base64 only),
// appended to `out`.
bool appendBase64Bytes(std::string_view text, std::string &out) {
    if (text.empty()) return false;
    const std::size_t start = out.size();
    out.resize(start + text.size() / 4 * 3);
    std::size_t written = 0;
    if (!base64::decodeTo(text, out.data() + start, out.size() - start, written)) {
        out.resize(start);
        return false;
    }
    out.resize(start + written);
    return true;
}

void appendBase64(std::string_view bytes, std::string &out) {
    base64::encodeAppend(out, bytes.data(), bytes.size());
}

}  // namespace

namespace {

// The ciphertext's bytes followed by the nonce's, and the count of the ciphertext's, of a text in the form item
// encryption writes; false for any other text.
bool readWrittenForm(std::string_view text, std::string &bytes, std::size_t &cipherBytes) {
    if (text.size() < kCipherOpen.size() + kNonceOpen.size() + kClose.size() || !text.starts_with(kCipherOpen) ||
        !text.ends_with(kClose)) {
        return false;
    }
    const std::string_view inner = text.substr(kCipherOpen.size(), text.size() - kCipherOpen.size() - kClose.size());
    const std::size_t split = inner.find(kNonceOpen);
    if (split == std::string_view::npos || inner.find('"', split + kNonceOpen.size()) != std::string_view::npos)
        return false;
    bytes.reserve(inner.size() / 4 * 3);  // at most a few bytes more than both hold
    if (!appendBase64Bytes(inner.substr(0, split), bytes)) return false;
    cipherBytes = bytes.size();
    return appendBase64Bytes(inner.substr(split + kNonceOpen.size()), bytes);
}

}  // namespace

EncryptedContent::EncryptedContent(std::string content) {
    std::string bytes;
    std::size_t cipherBytes = 0;
    if (readWrittenForm(content, bytes, cipherBytes) && cipherBytes < kText) {
        keep(bytes);
        cipherBytes_ = static_cast<uint32_t>(cipherBytes);
    } else {
        keep(content);
    }
}

void EncryptedContent::keep(std::string_view bytes) {
    if (bytes.empty()) return;
    const std::size_t count = bytes.size();
    block_ = std::make_unique_for_overwrite<char[]>(sizeof count + count);
    std::memcpy(block_.get(), &count, sizeof count);
    std::memcpy(block_.get() + sizeof count, bytes.data(), count);
}

std::string_view EncryptedContent::kept() const {
    if (!block_) return {};
    std::size_t count = 0;
    std::memcpy(&count, block_.get(), sizeof count);
    return {block_.get() + sizeof count, count};
}

std::string EncryptedContent::content() const {
    const std::string_view bytes = kept();
    if (cipherBytes_ == kText) return std::string(bytes);
    std::string out;
    out.reserve(kCipherOpen.size() + kNonceOpen.size() + kClose.size() + (bytes.size() + 2) / 3 * 4 + 4);
    out.append(kCipherOpen);
    appendBase64(bytes.substr(0, cipherBytes_), out);
    out.append(kNonceOpen);
    appendBase64(bytes.substr(cipherBytes_), out);
    out.append(kClose);
    return out;
}

std::optional<Json> EncryptedContent::toDictionary() const {
    return JsonHelpers::jsonObjFrom(content());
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
    coder.encode("content", content());
}

// VaultItemMetadata

namespace {
const Date kNoDate{std::chrono::duration<double>(std::numeric_limits<double>::quiet_NaN())};
}  // namespace

VaultItemMetadata::VaultItemMetadata(std::string name, VaultItemType type, std::optional<Date> dateCreated,
                                     std::optional<Date> dateUpdated, std::optional<Date> dateFilled,
                                     std::optional<std::string> notesThatWillBeObsolete, std::optional<bool> trash)
    : type_(type),
      trash_(trash.value_or(false)),
      dateCreated_(dateCreated ? *dateCreated : model::now()),
      dateUpdated_(dateUpdated ? *dateUpdated : model::now()),
      dateFilled_(dateFilled.value_or(kNoDate)),
      name_(std::move(name)),
      notes_(SparseText(std::move(notesThatWillBeObsolete))) {}

VaultItemMetadata::VaultItemMetadata(Common common)
    : type_(common.type),
      trash_(common.trash),
      dateCreated_(common.dateCreated),
      dateUpdated_(common.dateUpdated),
      dateFilled_(common.dateFilled.value_or(kNoDate)),
      name_(std::move(common.name)),
      notes_(SparseText(std::move(common.notes))) {}

std::optional<Date> VaultItemMetadata::dateFilled() const {
    if (std::isnan(dateFilled_.time_since_epoch().count())) return std::nullopt;
    return dateFilled_;
}

std::optional<std::string> VaultItemMetadata::notesThatWillBeObsolete() const {
    return notes_.optional();
}

VaultItemMetadata::VaultItemMetadata(Made, Common common) : VaultItemMetadata(std::move(common)) {}

std::mutex &VaultItemMetadata::fieldMutex() const {
    static std::array<std::mutex, 64> locks;
    return locks[(reinterpret_cast<std::uintptr_t>(this) >> 6) % locks.size()];
}

void VaultItemMetadata::setTrash(bool trash) {
    std::lock_guard<std::mutex> lock(fieldMutex());
    keepWholeBeforeChange();
    markFieldSet(0);
    trash_.store(trash);
    noteChange();
}

const std::vector<std::string_view> &VaultItemMetadata::writtenKeys() const {
    static const std::vector<std::string_view> keys = writtenKeysAnd({});
    return keys;
}

std::vector<std::string_view> VaultItemMetadata::writtenKeysAnd(std::initializer_list<std::string_view> own) {
    std::vector<std::string_view> all;
    for (std::string_view key : {"name", "dateCreated", "dateUpdated", "type", "trash", "notes", "dateFilled"})
        all.push_back(key);
    all.insert(all.end(), own);
    return all;
}

std::optional<Json> VaultItemMetadata::heldValue(std::string_view key) const {
    auto date = [](const std::optional<Date> &d) { return d ? Json(model::millisFromDate(*d)) : Json(nullptr); };
    if (key == "name") return Json(name_);
    if (key == "dateCreated") return date(dateCreated_);
    if (key == "dateUpdated") return date(dateUpdated_);
    if (key == "type") return Json(vaultitemtype::serializable(type_));
    if (key == "trash") return Json(trash_.load());
    if (key == "notes") return model::textOrNullJson(notesThatWillBeObsolete());
    if (key == "dateFilled") return date(dateFilled());
    return std::nullopt;
}

void VaultItemMetadata::keepProperties(const Json &dict) {
    std::lock_guard<std::mutex> lock(fieldMutex());
    keptForm_ = KeptForm::whole;
    kept_.reset();
    if (!dict.is_object() || dict.empty()) return;
    const std::vector<std::string_view> &written = writtenKeys();
    bool asWritten = dict.size() == written.size();
    Json marked = Json::object();
    std::size_t i = 0;
    for (const auto &[key, value] : dict.items()) {
        const std::optional<Json> held = heldValue(key);
        const bool same = held && model::sameValue(*held, value);
        if (!same || i >= written.size() || written[i] != key) asWritten = false;
        ++i;
        marked[key] = same ? Json(Json::value_t::discarded) : value;
    }
    if (asWritten) {
        keptForm_ = KeptForm::written;
    } else {
        keptForm_ = KeptForm::marked;
        kept_ = std::make_unique<const Json>(std::move(marked));
    }
}

Json VaultItemMetadata::composeKept() const {
    switch (keptForm_) {
        case KeptForm::whole:
            return kept_ && kept_->is_object() ? *kept_ : Json::object();
        case KeptForm::marked: {
            Json out = Json::object();
            for (const auto &[key, value] : kept_->items())
                out[key] = value.is_discarded() ? heldValue(key).value_or(Json(nullptr)) : value;
            return out;
        }
        case KeptForm::written: {
            Json out = Json::object();
            for (std::string_view key : writtenKeys()) out[std::string(key)] = heldValue(key).value_or(Json(nullptr));
            return out;
        }
    }
    return Json::object();
}

void VaultItemMetadata::keepWholeBeforeChange() {
    if (keptForm_ == KeptForm::whole) return;
    kept_ = std::make_unique<const Json>(composeKept());
    keptForm_ = KeptForm::whole;
}

Json VaultItemMetadata::allPropertiesDict() const {
    std::lock_guard<std::mutex> lock(fieldMutex());
    return composeKept();
}

Json VaultItemMetadata::keptForWriting() const {
    std::lock_guard<std::mutex> lock(fieldMutex());
    return keptForm_ == KeptForm::written ? Json::object() : composeKept();
}

std::optional<VaultItemMetadata::Common> VaultItemMetadata::readDictionary(const Json &dict,
                                                                           std::optional<VaultItemType> kind) {
    if (!dict.is_object()) return std::nullopt;
    auto type = model::textMember(dict, "type");
    if (!type) return std::nullopt;
    const VaultItemType named = vaultitemtype::fromVaultItemModel(*type);
    if (kind && named != *kind) return std::nullopt;
    Common c;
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
    auto made = std::make_shared<VaultItemMetadata>(Made{}, std::move(*common));
    made->keepProperties(dict);
    return made;
}

Json VaultItemMetadata::toDictionary() const {
    return commonDictionary(keptForWriting());
}

Json VaultItemMetadata::commonDictionary(const Json &kept) const {
    auto keep = [&](const char *key, model::TypeCheck expected) { return model::keptUnreadable(kept, key, expected); };
    Json out = Json::object();
    out["name"] = keep("name", model::isText) && name_.empty() ? kept.at("name") : Json(name_);
    out["dateCreated"] =
        keep("dateCreated", model::isNumber) ? kept.at("dateCreated") : Json(model::millisFromDate(dateCreated_));
    out["dateUpdated"] =
        keep("dateUpdated", model::isNumber) ? kept.at("dateUpdated") : Json(model::millisFromDate(dateUpdated_));
    out["type"] = vaultitemtype::serializable(type_);
    const bool trash = trash_.load();
    out["trash"] = keep("trash", model::isBool) && !trash && !fieldWasSet(0) ? kept.at("trash") : Json(trash);
    if (notes_) {
        out["notes"] = *notes_;
    } else {
        out["notes"] = keep("notes", model::isText) ? kept.at("notes") : Json("");
    }
    model::writeField(out, kept, "dateFilled",
                      dateFilled() ? std::optional<Json>(model::millisFromDate(*dateFilled())) : std::nullopt,
                      model::isNumber);
    if (kept.is_object())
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
    const Json kept = std::move(common->allPropertiesDict);
    auto made = std::make_shared<VaultItemMetadata>(Made{}, std::move(*common));
    made->keepProperties(kept);
    return made;
}

void VaultItemMetadata::encode(KeyedEncoder &coder) const {
    coder.encode("allPropertiesDict", model::toArchiveDictionary(allPropertiesDict()));
    coder.encode("type", std::string(vaultitemtype::rawValue(type_)));
    coder.encode("dateCreated", dateCreated_);
    coder.encode("dateUpdated", dateUpdated_);
    coder.encode("dateFilled", dateFilled() ? Value(*dateFilled()) : Value(Null{}));
    coder.encode("name", name_);
    coder.encode("notes", model::textOrNull(notesThatWillBeObsolete()));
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
    if (previous->dateSynced()) return previous->uuid().str();
    return previous->previousUuid();
}

}  // namespace

VaultItem::VaultItem(std::string vaultUuid, std::string itemUuid, std::string keyGenerator, const VaultItem *previous,
                     VaultItemMetadataPtr metadata, EncryptedContentPtr content, bool browser)
    : uuid_(model::newUuid() + (browser ? "CC" : "")),
      itemUuid_(itemUuid),
      keyGenerator_(keyGenerator),
      previousUuid_(CompactText::fromOptional(previousLink(previous))),
      vaultUuid_(model::sharedText(std::move(vaultUuid))),
      metadata_(std::move(metadata)),
      content_(std::move(content)) {}

VaultItem::VaultItem(const VaultItem &oldItem, VaultItemMetadataPtr metadata, EncryptedContentPtr content)
    : uuid_(model::newUuid()),
      itemUuid_(oldItem.itemUuid_),
      keyGenerator_(oldItem.keyGenerator_),
      previousUuid_(CompactText::fromOptional(previousLink(&oldItem))),
      vaultUuid_(oldItem.vaultUuid_),
      metadata_(metadata ? std::move(metadata) : oldItem.metadata_),
      content_(content ? std::move(content) : oldItem.content_) {}

VaultItem::VaultItem(Fields f)
    : uuid_(f.uuid),
      itemUuid_(f.itemUuid),
      keyGenerator_(f.keyGenerator),
      previousUuid_(CompactText::fromOptional(f.previousUuid)),
      vaultUuid_(model::sharedText(std::move(f.vaultUuid))),
      dateSynced_(f.dateSynced.value_or(kNoDate)),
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
    coder.encode("uuid", uuid_.str());
    coder.encode("vaultUuid", *vaultUuid_);
    coder.encode("itemUuid", itemUuid_.str());
    coder.encode("keyGenerator", keyGenerator_.str());
    coder.encode("previousUuid", model::textOrNull(previousUuid()));
    coder.encode("dateSynced", dateSynced() ? Value(*dateSynced()) : Value(Null{}));
    coder.encodeObject("metadata", metadata_);
    coder.encodeObject("content", content_);
    if (metadata_) coder.encode("type", std::string(vaultitemtype::rawValue(metadata_->type())));
}

std::optional<Date> VaultItem::dateSynced() const {
    if (std::isnan(dateSynced_.time_since_epoch().count())) return std::nullopt;
    return dateSynced_;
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
