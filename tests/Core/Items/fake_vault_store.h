// A vault store for the item factory tests: one main vault, items kept in a list, announcements recorded.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Hearthcore/Core/Items/VaultItemStore.h"

namespace hearthcore::fakes {

class FakeVaultStore : public VaultItemStore {
public:
    Future<std::string> getMainVaultUuid(const std::optional<std::string> &vaultUuid) override {
        std::lock_guard lock(mutex);
        askedVaults.push_back(vaultUuid);
        if (vaultUuid) return Future<std::string>::succeeded(*vaultUuid);
        if (mainVault.empty()) return Future<std::string>::failed(SharedError::vaultError(VaultError::vaultNotFound));
        return Future<std::string>::succeeded(mainVault);
    }

    Future<VaultItemPtr> updateVaultItem(const VaultItemPtr &item, const VaultItemPtr &oldItem,
                                         bool notifyChange) override {
        std::lock_guard lock(mutex);
        if (failStore) return Future<VaultItemPtr>::failed(SharedError::vaultError(VaultError::sqlQuery));
        stored.push_back(item);
        if (notifyChange) announced.emplace_back(oldItem, item);
        return Future<VaultItemPtr>::succeeded(item);
    }

    Future<std::vector<VaultItemPtr>> bulkInsertVaultItems(const std::vector<VaultItemPtr> &items) override {
        std::lock_guard lock(mutex);
        ++bulkInserts;
        bulkInserted = items;
        return Future<std::vector<VaultItemPtr>>::succeeded(items);
    }

    std::mutex mutex;
    std::string mainVault = "MAIN";
    bool failStore = false;
    std::vector<std::optional<std::string>> askedVaults;
    std::vector<VaultItemPtr> stored;
    std::vector<std::pair<VaultItemPtr, VaultItemPtr>> announced;  // (old, new); old is null for a new item
    int bulkInserts = 0;
    std::vector<VaultItemPtr> bulkInserted;
};

// An import row with public fields.
struct FakeImportRow : UnimportedItemRow {
    std::string nameValue = "Row";
    std::optional<std::string> usernameValue, websiteValue, loginUrlValue, passwordValue, otpValue, notesValue,
        cardholderValue, cardNumberValue, verificationValue, pinValue, zipCodeValue, hintValue;
    int64_t expiryMonthValue = 0, expiryYearValue = 0;

    const std::string &name() const override { return nameValue; }
    const std::optional<std::string> &username() const override { return usernameValue; }
    const std::optional<std::string> &website() const override { return websiteValue; }
    const std::optional<std::string> &loginUrl() const override { return loginUrlValue; }
    const std::optional<std::string> &password() const override { return passwordValue; }
    const std::optional<std::string> &otp() const override { return otpValue; }
    const std::optional<std::string> &notes() const override { return notesValue; }
    const std::optional<std::string> &cardholder() const override { return cardholderValue; }
    const std::optional<std::string> &cardNumber() const override { return cardNumberValue; }
    const std::optional<std::string> &verification() const override { return verificationValue; }
    const std::optional<std::string> &pin() const override { return pinValue; }
    const std::optional<std::string> &zipCode() const override { return zipCodeValue; }
    const std::optional<std::string> &hint() const override { return hintValue; }
    int64_t expiryMonth() const override { return expiryMonthValue; }
    int64_t expiryYear() const override { return expiryYearValue; }
};

}  // namespace hearthcore::fakes
