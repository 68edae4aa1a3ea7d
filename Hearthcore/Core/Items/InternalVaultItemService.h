// The item encryption helpers: items and their parts in the encrypted forms that are stored and sent, and back.
// No item key passes through here: every call hands the item's key-generator text to the encryption service,
// which derives the key inside the crypto core.
#pragma once

#include <string>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Core/Model/VaultItem.h"
#include "Hearthcore/Core/Model/VaultItemType.h"

namespace hearthcore {

class HEARTHCORE_EXPORT InternalVaultItemService {
public:
    virtual ~InternalVaultItemService();

    // The web-service item dictionary: "uuid", "vaultUuid", "itemUuid", "previousUuid" (only when the item has
    // one), "keyGenerator", "encryptedContent" (only for content whose text is not empty) and "metadata" (the
    // metadata encrypted, only when the item has metadata). Fails with encryptionError(.other) when the metadata
    // cannot be encrypted or the content text is no JSON object.
    virtual Future<Json> toDictionary(const VaultItem &item) = 0;
    // The kind that the encrypted "metadata" of a web-service dictionary names, under its "keyGenerator".
    virtual Future<VaultItemType> typeFromDictionary(const Json &dictionary) = 0;
    // The kind that an encrypted metadata text names (`other` for metadata without a text "type").
    virtual Future<VaultItemType> typeFromStringMeta(const std::string &text, const std::string &keyGenerator) = 0;
    // The metadata object of an encrypted metadata text, of the class its "type" names, so that its kind and its
    // item are read from one decryption. Fails as typeFromStringMeta does when the text does not decrypt to a
    // JSON object, with vaultError(.unknownVaultItem) for a kind this version does not know and with
    // vaultError(.other) for a dictionary that forms no metadata of its kind.
    virtual Future<VaultItemMetadataPtr> metadataFromStringMeta(const std::string &text,
                                                                const std::string &keyGenerator) = 0;
    // The kind a plain metadata dictionary names (`other` for one without a text "type").
    static VaultItemType typeOfMetadata(const Json &metadata);
    // The dictionary encrypted under the key generator, as the compact JSON text of {"ciphertext", "nonce"}.
    virtual Future<std::string> toEncryptedString(const Json &dictionary, const std::string &keyGenerator) = 0;
    // The item with its metadata's plain dictionary under "metadata" and its decrypted content under "content".
    // Fails with encryptionError(.other) for an item whose content is missing, empty or does not decrypt.
    virtual Future<Json> toDecryptedDictionary(const VaultItem &item) = 0;
};

}  // namespace hearthcore
