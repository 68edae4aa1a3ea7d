#include "Hearthcore/Core/Model/NoteItem.h"

#include "Hearthcore/Core/Foundation/DictionaryHelpers.h"
#include "Hearthcore/Core/Foundation/StringHelpers.h"
#include "Hearthcore/Core/Model/ModelSupport.h"

namespace hearthcore {

using archive::KeyedDecoder;
using archive::KeyedEncoder;

namespace {
std::optional<Json> textJson(const std::optional<std::string> &v) {
    return v ? std::optional<Json>(*v) : std::nullopt;
}
}  // namespace

// NoteItemMetadata

NoteItemMetadata::NoteItemMetadata(std::string name, std::optional<Date> dateCreated, std::optional<Date> dateUpdated,
                                   std::string hint, std::optional<bool> trash)
    : VaultItemMetadata(std::move(name), VaultItemType::noteItem, dateCreated, dateUpdated, std::nullopt, std::nullopt,
                        trash),
      hint_(std::move(hint)) {}

NoteItemMetadata::NoteItemMetadata(Made, std::optional<std::string> hint, Common common)
    : VaultItemMetadata(std::move(common)), hint_(std::move(hint)) {}

std::shared_ptr<NoteItemMetadata> NoteItemMetadata::fromDictionary(const Json &dict) {
    auto common = readDictionary(dict, VaultItemType::noteItem);
    if (!common) return nullptr;
    auto made = std::make_shared<NoteItemMetadata>(Made{}, strings::asOptionalString(dict, "hint"), std::move(*common));
    made->keepProperties(dict);
    return made;
}

std::shared_ptr<NoteItemMetadata> NoteItemMetadata::fromWritten(Common common, WrittenOwn own) {
    if (own.size() != 1) return nullptr;
    return std::make_shared<NoteItemMetadata>(Made{}, std::move(own[0]), std::move(common));
}

const std::vector<std::string_view> &NoteItemMetadata::keysWritten() {
    static const std::vector<std::string_view> keys = writtenKeysAnd({"hint"});
    return keys;
}

const std::vector<std::string_view> &NoteItemMetadata::writtenKeys() const {
    return keysWritten();
}

std::optional<Json> NoteItemMetadata::heldValue(std::string_view key) const {
    if (key == "hint") return model::textOrNullJson(hint_);
    return VaultItemMetadata::heldValue(key);
}

Json NoteItemMetadata::toDictionary() const {
    const Json kept = keptForWriting();
    Json out = commonDictionary(kept);
    Json own = Json::object();
    model::writeField(own, kept, "hint", textJson(hint_), model::isText);
    return merge(out, own);
}

std::shared_ptr<archive::Codable> NoteItemMetadata::decode(KeyedDecoder &coder) {
    auto hint = coder.decodeString("hint");
    auto common = readArchive(coder, VaultItemType::noteItem);
    if (!common) return nullptr;
    const Json kept = std::move(common->allPropertiesDict);
    auto made = std::make_shared<NoteItemMetadata>(Made{}, std::move(hint), std::move(*common));
    made->keepProperties(kept);
    return made;
}

void NoteItemMetadata::encode(KeyedEncoder &coder) const {
    if (hint_) coder.encode("hint", *hint_);
    VaultItemMetadata::encode(coder);
}

// NoteItemContent

NoteItemContent::NoteItemContent(Json dict)
    : VaultItemContent(std::move(dict)), notes_(model::textMember(allPropertiesDict(), "notes")) {}

NoteItemContent::NoteItemContent(std::optional<std::string> notes, Json kept)
    : VaultItemContent(std::move(kept)), notes_(std::move(notes)) {}

NoteItemContent::~NoteItemContent() {
    model::wipeField(notes_);
}

Json NoteItemContent::toDictionary() const {
    Json out = allPropertiesDict();
    model::writeField(out, allPropertiesDict(), "notes", textJson(notes_), model::isText);
    return out;
}

std::shared_ptr<archive::Codable> NoteItemContent::decode(KeyedDecoder &coder) {
    auto notes = coder.decodeString("notes");
    auto kept = readArchive(coder);
    if (!kept) return nullptr;
    return std::shared_ptr<NoteItemContent>(new NoteItemContent(std::move(notes), std::move(*kept)));
}

void NoteItemContent::encode(KeyedEncoder &coder) const {
    coder.encode("notes", model::textOrNull(notes_));
    VaultItemContent::encode(coder);
}

// NoteItem

NoteItem::NoteItem(std::string vaultUuid, std::string itemUuid, std::string keyGenerator, const VaultItem *previous,
                   std::shared_ptr<NoteItemMetadata> metadata, EncryptedContentPtr content, bool browser)
    : VaultItem(std::move(vaultUuid), std::move(itemUuid), std::move(keyGenerator), previous, std::move(metadata),
                std::move(content), browser) {}

NoteItem::NoteItem(const VaultItem &oldItem, std::shared_ptr<NoteItemMetadata> metadata, EncryptedContentPtr content)
    : VaultItem(oldItem, std::move(metadata), std::move(content)) {}

std::shared_ptr<NoteItem> NoteItem::fromResultSet(VaultItemMetadataPtr metadata, EncryptedContentPtr content,
                                                  const Json &row) {
    auto f = readResultSet(std::move(metadata), std::move(content), row);
    if (!f) return nullptr;
    return std::make_shared<NoteItem>(Made{}, std::move(*f));
}

std::shared_ptr<NoteItem> NoteItem::fromDictionary(VaultItemMetadataPtr metadata, EncryptedContentPtr content,
                                                   const Json &dict) {
    auto f = readDictionary(std::move(metadata), std::move(content), dict);
    if (!f) return nullptr;
    return std::make_shared<NoteItem>(Made{}, std::move(*f));
}

std::shared_ptr<archive::Codable> NoteItem::decode(KeyedDecoder &coder) {
    auto f = readArchive(coder);
    if (!f) return nullptr;
    return std::make_shared<NoteItem>(Made{}, std::move(*f));
}

int NoteItem::matches(std::string_view query) const {
    if (!metadata()) return 0;
    int score = nameScore(query);
    auto note = std::dynamic_pointer_cast<NoteItemMetadata>(metadata());
    if (note && note->hint() && model::containsText(strings::lowercased(*note->hint()), query))
        score += rank(MatchRankNoteItem::hint);
    return score;
}

}  // namespace hearthcore
