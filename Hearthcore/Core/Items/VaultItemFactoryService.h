// The one entry through which a whole vault item is created or changed: the target vault is resolved, the item
// service of the kind builds a new encrypted revision and the vault store keeps it. Also stamps the filled date
// after an autofill and turns import rows into stored items. Every operation returns at once a future that
// completes once with the value or a SharedError; a failed step ends the chain and nothing partial is stored.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Items/CreditCardItemService.h"
#include "Hearthcore/Core/Items/LoginItemService.h"
#include "Hearthcore/Core/Items/NoteItemService.h"
#include "Hearthcore/Core/Items/VaultItemStore.h"

namespace hearthcore {

using UnimportedItemRowPtr = std::shared_ptr<const UnimportedItemRow>;

class HEARTHCORE_EXPORT VaultItemFactoryService {
public:
    virtual ~VaultItemFactoryService();

    // `oldItem` given: an edit of it; none: a new item. Without `vaultUuid` the old item's vault, else the main
    // vault. `notifyChange` decides whether the store announces the change.
    virtual Future<LoginItemPtr> newLoginItem(const std::optional<std::string> &password,
                                              const std::optional<std::string> &otp, const std::string &notes,
                                              std::shared_ptr<LoginItemMetadata> meta,
                                              const std::optional<std::string> &vaultUuid, const LoginItemPtr &oldItem,
                                              bool notifyChange) = 0;
    // A revision whose filled date is now; the same item, untouched, when it was filled less than 10 s ago.
    virtual Future<LoginItemPtr> updateFilledDate(const LoginItemPtr &loginItem,
                                                  const std::optional<std::string> &vaultUuid) = 0;
    virtual Future<CreditCardItemPtr> newCreditCardItem(const std::string &cardholder, const std::string &number,
                                                        const std::string &verification, int64_t expiryMonth,
                                                        int64_t expiryYear, const std::string &pin,
                                                        const std::string &zipCode, const std::string &notes,
                                                        std::shared_ptr<CreditCardItemMetadata> meta,
                                                        const std::optional<std::string> &vaultUuid,
                                                        const CreditCardItemPtr &oldItem, bool notifyChange) = 0;
    virtual Future<CreditCardItemPtr> updateFilledDate(const CreditCardItemPtr &creditCardItem,
                                                       const std::optional<std::string> &vaultUuid) = 0;
    virtual Future<NoteItemPtr> newNoteItem(const std::string &notes, std::shared_ptr<NoteItemMetadata> meta,
                                            const std::optional<std::string> &vaultUuid, const NoteItemPtr &oldItem,
                                            bool notifyChange) = 0;
    // Each row becomes a card (it has a card number), else a login (a password), else a note (notes); other rows
    // are skipped. One failed build fails the batch before anything is stored.
    virtual Future<std::vector<VaultItemPtr>> bulkImportItems(const std::vector<UnimportedItemRowPtr> &rows,
                                                              const std::string &vaultUuid) = 0;
};

}  // namespace hearthcore
