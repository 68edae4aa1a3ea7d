#include "Hearthcore/Core/Items/ItemServiceSupport.h"

#include "Hearthcore/Core/Foundation/DictionaryHelpers.h"

namespace hearthcore::itemservice {

namespace {
std::optional<std::string> text(const Json &dict, const char *key) {
    if (!dict.is_object()) return std::nullopt;
    auto it = dict.find(key);
    if (it == dict.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}
}  // namespace

Json mergedMetadata(const VaultItemMetadata &meta, const VaultItemMetadata &old) {
    Json merged = old.toDictionary();
    Json fresh = meta.toDictionary();
    // Metadata without a filled date writes the key as null; an edit does not clear the date of the last fill.
    if (auto filled = fresh.find("dateFilled"); filled != fresh.end() && filled->is_null()) fresh.erase(filled);
    merge(merged, fresh);
    return merged;
}

Json mergedContent(const Json &fresh, const Json &old) {
    Json merged = old.is_object() ? old : Json::object();
    merge(merged, fresh);
    return merged;
}

std::optional<StoredParts> rowParts(const Json &row) {
    auto metadata = text(row, "metadata");
    auto content = text(row, "content");
    auto keyGenerator = text(row, "key_generator");
    if (!metadata || !content || !keyGenerator) return std::nullopt;
    return StoredParts{std::move(*metadata), std::move(*content), std::move(*keyGenerator)};
}

std::optional<StoredParts> dictionaryParts(const Json &dictionary) {
    auto metadata = text(dictionary, "metadata");
    auto keyGenerator = text(dictionary, "keyGenerator");
    if (!metadata || !keyGenerator) return std::nullopt;
    return StoredParts{std::move(*metadata), text(dictionary, "encryptedContent").value_or(""),
                       std::move(*keyGenerator)};
}

Json itemJson(const VaultItem &item, Json content) {
    Json json = Json::object();
    json["uuid"] = item.uuid();
    json["vaultUuid"] = item.vaultUuid();
    json["itemUuid"] = item.itemUuid();
    json["keyGenerator"] = item.keyGenerator();
    json["previousUuid"] = item.previousUuid().value_or("");
    json["metadata"] = item.metadata() ? item.metadata()->toDictionary() : Json::object();
    json["content"] = std::move(content);
    return json;
}

}  // namespace hearthcore::itemservice
