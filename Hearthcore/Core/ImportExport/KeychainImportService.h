// The keychain importer: the HTTPS network passwords that other programs keep in the default collection of the
// Secret Service, offered as rows without their passwords; the import reads each kept row's password and
// creates one login per row.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/SecretMemory.h"
#include "Hearthcore/Core/ImportExport/ImportService.h"
#include "Hearthcore/Core/Items/VaultItemStore.h"
#include "Hearthcore/Core/Platform/KeychainStatus.h"

namespace hearthcore {

class HEARTHCORE_EXPORT KeychainImportService : public ImportService {};

// What the importer reads of the keychain: network passwords as the Secret Service's network-password items
// describe them ("server", "user", "protocol", and "comment" where a program keeps one).
class HEARTHCORE_EXPORT NetworkPasswords {
public:
    struct Entry {
        std::string reference;  // the item, for reading its password later
        std::string label;
        std::map<std::string, std::string> attributes;
    };
    virtual ~NetworkPasswords();
    // The items of the default collection whose protocol is "https", in `out`: success (also when there are
    // none), or the status of a keychain that could not be read (locked, unreachable).
    virtual KeychainStatus listHttps(std::vector<Entry> &out) = 0;
    // The password of one listed item; any status but success leaves the row out.
    virtual KeychainStatus password(const Entry &entry, SecretString &out) = 0;

    // The Secret Service's form.
    static std::shared_ptr<NetworkPasswords> secretService();
};

class HEARTHCORE_EXPORT KeychainImportServiceImpl final
    : public KeychainImportService,
      public std::enable_shared_from_this<KeychainImportServiceImpl> {
public:
    // The services found in the container at each import.
    using VaultLookup = std::function<std::shared_ptr<VaultItemStore>()>;
    using FactoryLookup = std::function<std::shared_ptr<VaultItemFactoryService>()>;
    using Now = std::function<Date()>;

    static constexpr std::size_t kMaxItems = 10000;

    static std::shared_ptr<KeychainImportServiceImpl> create(std::shared_ptr<AccountService> accountService,
                                                             VaultLookup vaultLookup, FactoryLookup factoryLookup,
                                                             std::shared_ptr<NetworkPasswords> keychain = nullptr,
                                                             Now now = {});
    ~KeychainImportServiceImpl() override;

    using ImportService::getUnimportedItems;
    // A keychain that cannot be read (locked, unreachable) fails with keychainError and that status; one that
    // holds no network password gives no rows.
    Future<std::vector<UnimportedItemPtr>> getUnimportedItems(const std::any &argument) override;
    Future<std::optional<std::vector<VaultItemPtr>>> importItems(const std::vector<UnimportedItemPtr> &rows) override;

private:
    KeychainImportServiceImpl() = default;
    // The creation of one row's login, or none when its password cannot be read or there is no factory.
    std::optional<Future<LoginItemPtr>> addKeychainItem(const UnimportedItem &row, const std::string &vaultUuid);

    std::shared_ptr<Disposable> vaultLockEventHandler_;
    std::shared_ptr<AccountService> accountService_;
    VaultLookup vaultLookup_;
    FactoryLookup factoryLookup_;
    std::shared_ptr<NetworkPasswords> keychain_;
    Now now_;
};

}  // namespace hearthcore
