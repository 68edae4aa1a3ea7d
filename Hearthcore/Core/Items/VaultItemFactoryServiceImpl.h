// The item factory over the vault store and the three item services. It keeps no state of its own; its futures
// go on as the earlier futures complete, on the threads where they complete.
#pragma once

#include <functional>
#include <memory>

#include "Hearthcore/Core/Foundation/DateHelpers.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Items/VaultItemFactoryService.h"

namespace hearthcore {

class HEARTHCORE_EXPORT VaultItemFactoryServiceImpl : public VaultItemFactoryService {
public:
    using Now = std::function<Date()>;

    // `now` tells the current time (the system clock unless a test gives its own).
    VaultItemFactoryServiceImpl(std::shared_ptr<VaultItemStore> vaultService,
                                std::shared_ptr<LoginItemService> loginItemService,
                                std::shared_ptr<CreditCardItemService> creditCardItemService,
                                std::shared_ptr<NoteItemService> noteItemService, Now now = {});

    Future<LoginItemPtr> newLoginItem(const std::optional<std::string> &password, const std::optional<std::string> &otp,
                                      const std::string &notes, std::shared_ptr<LoginItemMetadata> meta,
                                      const std::optional<std::string> &vaultUuid, const LoginItemPtr &oldItem,
                                      bool notifyChange) override;
    Future<LoginItemPtr> updateFilledDate(const LoginItemPtr &loginItem,
                                          const std::optional<std::string> &vaultUuid) override;
    Future<CreditCardItemPtr> newCreditCardItem(const std::string &cardholder, const std::string &number,
                                                const std::string &verification, int64_t expiryMonth,
                                                int64_t expiryYear, const std::string &pin, const std::string &zipCode,
                                                const std::string &notes, std::shared_ptr<CreditCardItemMetadata> meta,
                                                const std::optional<std::string> &vaultUuid,
                                                const CreditCardItemPtr &oldItem, bool notifyChange) override;
    Future<CreditCardItemPtr> updateFilledDate(const CreditCardItemPtr &creditCardItem,
                                               const std::optional<std::string> &vaultUuid) override;
    Future<NoteItemPtr> newNoteItem(const std::string &notes, std::shared_ptr<NoteItemMetadata> meta,
                                    const std::optional<std::string> &vaultUuid, const NoteItemPtr &oldItem,
                                    bool notifyChange) override;
    Future<std::vector<VaultItemPtr>> bulkImportItems(const std::vector<UnimportedItemRowPtr> &rows,
                                                      const std::string &vaultUuid) override;

    // The longest preview an imported note keeps, in UTF-16 code units.
    static constexpr std::size_t kNoteHintLimit = 100;
    // A filled date younger than this is not stamped again.
    static constexpr double kFilledDateInterval = 10;

    // The services and the save chains; pending steps hold it, so they may outlive the factory.
    struct Chains;

private:
    const std::shared_ptr<const Chains> chains_;
    const Now now_;
};

}  // namespace hearthcore
