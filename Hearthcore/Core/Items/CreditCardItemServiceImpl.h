// The credit card item service over the item encryption helpers. No mutable state; any thread may call it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Items/CreditCardItemService.h"
#include "Hearthcore/Core/Items/VaultItemServiceImpl.h"

namespace hearthcore {

class HEARTHCORE_EXPORT CreditCardItemServiceImpl : public VaultItemServiceImpl, public InternalCreditCardItemService {
public:
    explicit CreditCardItemServiceImpl(std::shared_ptr<EncryptionService> encryption);

    Future<CreditCardItemPtr> newCreditCardItem(const std::string &cardholder, const std::string &number,
                                                const std::string &verification, int64_t expiryMonth,
                                                int64_t expiryYear, const std::string &pin, const std::string &zipCode,
                                                const std::string &notes, std::shared_ptr<CreditCardItemMetadata> meta,
                                                const std::string &vaultUuid,
                                                const CreditCardItemPtr &oldItem) override;
    Future<EncryptedContentPtr> createCreditCardContent(const std::string &cardholder, const std::string &number,
                                                        const std::string &verification, int64_t expiryMonth,
                                                        int64_t expiryYear, const std::string &pin,
                                                        const std::string &zipCode, const std::string &notes,
                                                        const std::string &keyGenerator,
                                                        const CreditCardItemPtr &oldItem) override;
    Future<std::shared_ptr<CreditCardItemContent>> getCreditCardItemContent(const CreditCardItemPtr &item) override;
    Future<CreditCardItemPtr> instanceFromResultSet(const Json &row) override;
    Future<CreditCardItemPtr> instanceFromResultSet(const Json &row, VaultItemMetadataPtr metadata) override;
    Future<CreditCardItemPtr> instanceFromDictionary(const Json &dictionary) override;
    // The whole card with its content decrypted; a card without metadata is refused.
    virtual Future<Json> getJson(const CreditCardItemPtr &item);

    // The decimal digits 0 to 9 of a number as typed, everything else removed.
    static std::string digitsOnly(std::string_view number);

private:
    Future<CreditCardItemPtr> instanceFrom(const Json &source, bool fromRow);
};

}  // namespace hearthcore
