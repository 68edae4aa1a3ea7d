// Payment cards: new revisions with their secret fields encrypted, those fields decrypted, and cards rebuilt
// from a database row or a web-service dictionary. Every operation returns a future that completes once with
// the value or a SharedError.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Core/Model/CreditCardItem.h"

namespace hearthcore {

using CreditCardItemPtr = std::shared_ptr<CreditCardItem>;

class HEARTHCORE_EXPORT CreditCardItemService {
public:
    virtual ~CreditCardItemService();

    // A new, unsaved revision: of `oldItem` when given (same item and key generator, old metadata keys that
    // `meta` does not carry kept), else of a new card. The number is stored as its decimal digits only.
    virtual Future<CreditCardItemPtr> newCreditCardItem(const std::string &cardholder, const std::string &number,
                                                        const std::string &verification, int64_t expiryMonth,
                                                        int64_t expiryYear, const std::string &pin,
                                                        const std::string &zipCode, const std::string &notes,
                                                        std::shared_ptr<CreditCardItemMetadata> meta,
                                                        const std::string &vaultUuid,
                                                        const CreditCardItemPtr &oldItem) = 0;
    // The eight card fields encrypted under the key generator, over the other keys of the old item's content.
    virtual Future<EncryptedContentPtr> createCreditCardContent(
        const std::string &cardholder, const std::string &number, const std::string &verification, int64_t expiryMonth,
        int64_t expiryYear, const std::string &pin, const std::string &zipCode, const std::string &notes,
        const std::string &keyGenerator, const CreditCardItemPtr &oldItem) = 0;
    // The decrypted content: expectedError without content, encryptionError(.other) when it does not decrypt.
    virtual Future<std::shared_ptr<CreditCardItemContent>> getCreditCardItemContent(const CreditCardItemPtr &item) = 0;
};

class HEARTHCORE_EXPORT InternalCreditCardItemService : public CreditCardItemService {
public:
    ~InternalCreditCardItemService() override;

    virtual Future<CreditCardItemPtr> instanceFromResultSet(const Json &row) = 0;
    // The same, with the row's metadata already decrypted and read (an object of this kind's metadata class).
    virtual Future<CreditCardItemPtr> instanceFromResultSet(const Json &row, VaultItemMetadataPtr metadata) = 0;
    virtual Future<CreditCardItemPtr> instanceFromDictionary(const Json &dictionary) = 0;
};

}  // namespace hearthcore
