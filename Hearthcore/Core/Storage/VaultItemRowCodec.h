// What the vault store needs of the item services to turn items into rows and rows back into items: the
// encryption of a metadata dictionary, and the decoding of a stored row into an item of its kind. Both run
// synchronously on the calling thread (the store calls them on its work queue, and a whole read decodes its rows
// on several threads at once: a codec keeps no state that calls share unguarded).
#pragma once

#include <string>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Core/Foundation/Result.h"
#include "Hearthcore/Core/Model/Vault.h"

namespace hearthcore {

class HEARTHCORE_EXPORT VaultItemRowCodec {
public:
    virtual ~VaultItemRowCodec();

    // The compact JSON text of the ciphertext object of `dictionary`, encrypted under the item key of
    // `keyGenerator`.
    virtual Result<std::string> toEncryptedString(const Json &dictionary, const std::string &keyGenerator) = 0;

    // The item a row of vault_items holds (a dictionary from column name to value), of the class its encrypted
    // metadata names; its content stays encrypted. vaultError(.unknownVaultItem) for a kind this version does not
    // know, vaultError(.other) for a row whose values cannot form an item, the encryption's error when the
    // metadata cannot be decrypted.
    virtual Result<VaultItemPtr> itemFromRow(const Json &row) = 0;
};

}  // namespace hearthcore
