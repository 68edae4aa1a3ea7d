// Steps shared by the login, note and card services; not part of the library's interface.
#pragma once

#include <optional>
#include <string>

#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Core/Foundation/SharedError.h"
#include "Hearthcore/Core/Model/ModelSupport.h"
#include "Hearthcore/Core/Model/VaultItem.h"

namespace hearthcore::itemservice {

// The metadata dictionary of a revision: `meta`'s dictionary over the old metadata's, so that keys the new
// metadata does not carry (a filled date, keys of later versions) survive.
Json mergedMetadata(const VaultItemMetadata &meta, const VaultItemMetadata &old);

// `fresh` over `old`: the content's own keys take the new values, every other old key survives.
Json mergedContent(const Json &fresh, const Json &old);

// The encrypted parts and key generator of a stored row or web-service dictionary.
struct StoredParts {
    std::string metadata;
    std::string content;
    std::string keyGenerator;
};
// From a row: "metadata", "content" and "key_generator" must all be texts.
std::optional<StoredParts> rowParts(const Json &row);
// From a web-service item: "metadata" and "keyGenerator" must be texts; content that is absent or not text is
// the empty text.
std::optional<StoredParts> dictionaryParts(const Json &dictionary);

// The whole item with its decrypted content, as the screens show it: seven entries, "previousUuid" the empty
// text when absent.
Json itemJson(const VaultItem &item, Json content);

inline SharedError encryptionFailure() {
    return SharedError::encryptionError(EncryptionError::other);
}
inline SharedError unreadableItem() {
    return SharedError::vaultError(VaultError::other);
}
inline SharedError noMetadata() {
    return SharedError::generalError(std::string("no metadata for vaultitem"));
}

// An item of one kind from a stored row (`fromRow`) or a web-service dictionary, with its metadata read already
// (an object of the kind's metadata class) and its content kept encrypted.
template <class Item, class Metadata>
Future<std::shared_ptr<Item>> instanceWith(const Json &source, bool fromRow, VaultItemMetadataPtr metadata,
                                           std::string content) {
    using Out = Future<std::shared_ptr<Item>>;
    if (!dynamic_cast<const Metadata *>(metadata.get())) return Out::failed(unreadableItem());
    auto encrypted = std::make_shared<EncryptedContent>(std::move(content));
    std::shared_ptr<Item> item = fromRow ? Item::fromResultSet(std::move(metadata), encrypted, source)
                                         : Item::fromDictionary(std::move(metadata), encrypted, source);
    if (!item) return Out::failed(unreadableItem());
    return Out::succeeded(std::move(item));
}

// An item of one kind from a stored row (`fromRow`) or a web-service dictionary: its metadata opened with
// `decrypt(text, keyGenerator)`, its content kept encrypted.
template <class Item, class Metadata, class Decrypt>
Future<std::shared_ptr<Item>> instanceFrom(const Json &source, bool fromRow, Decrypt &&decrypt) {
    using Out = Future<std::shared_ptr<Item>>;
    std::optional<StoredParts> parts = fromRow ? rowParts(source) : dictionaryParts(source);
    if (!parts) return Out::failed(unreadableItem());
    std::optional<Json> dict = decrypt(parts->metadata, parts->keyGenerator);
    if (!dict) return Out::failed(encryptionFailure());
    auto metadata = Metadata::fromDictionary(*dict);
    if (!metadata) return Out::failed(unreadableItem());
    return instanceWith<Item, Metadata>(source, fromRow, std::move(metadata), std::move(parts->content));
}

// An item of one kind from a stored row whose metadata was read already; the row must hold its "metadata",
// "content" and "key_generator" texts all the same, as for a row read whole.
template <class Item, class Metadata>
Future<std::shared_ptr<Item>> instanceFromRow(const Json &row, VaultItemMetadataPtr metadata) {
    const Json *metadataText = row.is_object() ? model::member(row, "metadata") : nullptr;
    const Json *keyGenerator = row.is_object() ? model::member(row, "key_generator") : nullptr;
    std::optional<std::string> content = row.is_object() ? model::textMember(row, "content") : std::nullopt;
    if (!metadataText || !metadataText->is_string() || !keyGenerator || !keyGenerator->is_string() || !content)
        return Future<std::shared_ptr<Item>>::failed(unreadableItem());
    return instanceWith<Item, Metadata>(row, true, std::move(metadata), std::move(*content));
}

}  // namespace hearthcore::itemservice
