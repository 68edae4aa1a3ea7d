// The row codec of the vault store over the item services: the metadata is encrypted by the item encryption
// helpers, a row's metadata is decrypted once by them, its kind read from it, and the item built from it by the
// item service of that kind. The services' futures complete at once; a call waits for them on the calling
// thread.
#pragma once

#include <memory>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Items/CreditCardItemService.h"
#include "Hearthcore/Core/Items/InternalVaultItemService.h"
#include "Hearthcore/Core/Items/LoginItemService.h"
#include "Hearthcore/Core/Items/NoteItemService.h"
#include "Hearthcore/Core/Storage/VaultItemRowCodec.h"

namespace hearthcore {

class HEARTHCORE_EXPORT ItemServicesRowCodec final : public VaultItemRowCodec {
public:
    ItemServicesRowCodec(std::shared_ptr<InternalVaultItemService> vaultItemService,
                         std::shared_ptr<InternalLoginItemService> loginItemService,
                         std::shared_ptr<InternalCreditCardItemService> creditCardItemService,
                         std::shared_ptr<InternalNoteItemService> noteItemService);

    Result<std::string> toEncryptedString(const Json &dictionary, const std::string &keyGenerator) override;
    Result<VaultItemPtr> itemFromRow(const Json &row) override;

private:
    std::shared_ptr<InternalVaultItemService> vaultItemService_;
    std::shared_ptr<InternalLoginItemService> loginItemService_;
    std::shared_ptr<InternalCreditCardItemService> creditCardItemService_;
    std::shared_ptr<InternalNoteItemService> noteItemService_;
};

}  // namespace hearthcore
