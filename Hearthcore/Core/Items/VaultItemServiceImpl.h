// The item encryption helpers over the encryption service, and the base of the login, note and card services.
// The class keeps no state besides the encryption service; any thread may call it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Hearthcore/Core/Encryption/EncryptionService.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Items/InternalVaultItemService.h"

namespace hearthcore {

class HEARTHCORE_EXPORT VaultItemServiceImpl : public InternalVaultItemService {
public:
    explicit VaultItemServiceImpl(std::shared_ptr<EncryptionService> encryption);

    Future<Json> toDictionary(const VaultItem &item) override;
    Future<Json> toDecryptedDictionary(const VaultItem &item) override;
    Future<VaultItemType> typeFromDictionary(const Json &dictionary) override;
    Future<VaultItemType> typeFromStringMeta(const std::string &text, const std::string &keyGenerator) override;
    Future<VaultItemMetadataPtr> metadataFromStringMeta(const std::string &text,
                                                        const std::string &keyGenerator) override;
    // The plaintext dictionary of an encrypted text; nothing when the text is no ciphertext object, does not
    // decrypt under the key generator or its plaintext is no JSON object. Reports no error.
    virtual std::optional<Json> decrypt(const std::string &text, const std::string &keyGenerator) const;
    Future<std::string> toEncryptedString(const Json &dictionary, const std::string &keyGenerator) override;

protected:
    const std::shared_ptr<EncryptionService> &encryptionService() const { return encryptionService_; }
    // The identifying keys that both dictionary forms of an item start with.
    static Json identityDictionary(const VaultItem &item);

private:
    const std::shared_ptr<EncryptionService> encryptionService_;
};

}  // namespace hearthcore
