// The row codec of the vault store over the encryption service: metadata dictionaries are encrypted as they
// are; a row's metadata is decrypted once, and its "type" picks the item class built from it and the row.
#pragma once

#include <memory>

#include "Hearthcore/Core/Encryption/EncryptionService.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Storage/VaultItemRowCodec.h"

namespace hearthcore {

class HEARTHCORE_EXPORT ItemRowCodec final : public VaultItemRowCodec {
public:
    explicit ItemRowCodec(std::shared_ptr<EncryptionService> encryptionService);

    Result<std::string> toEncryptedString(const Json &dictionary, const std::string &keyGenerator) override;
    Result<VaultItemPtr> itemFromRow(const Json &row) override;

private:
    std::shared_ptr<EncryptionService> encryptionService_;
};

}  // namespace hearthcore
