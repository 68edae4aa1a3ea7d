// The Chrome importer: the logins and cards that Chrome (and Chromium) keep in the default profile of the
// current user, offered as import rows and, after review, created in the main vault.
//
// On Linux a profile lives in $XDG_CONFIG_HOME/google-chrome/Default (Chromium: chromium/Default). Its encrypted
// values carry a version prefix: "v10" values are keyed with the fixed password "peanuts", "v11" values with
// the browser's password in the Secret Service ("Chrome Safe Storage", "Chromium Safe Storage"); both derive the
// key in one PBKDF2 round. The databases are only read, from private copies (with their write-ahead log and
// rollback journal).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Encryption/EncryptionService.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/SecretMemory.h"
#include "Hearthcore/Core/Hosts/HostResolverService.h"
#include "Hearthcore/Core/ImportExport/ImportService.h"
#include "Hearthcore/Core/Items/VaultItemStore.h"
#include "Hearthcore/Core/Platform/KeychainStatus.h"

namespace hearthcore {

class HEARTHCORE_EXPORT ChromeImportService : public ImportService {};

// A browser of the Chrome family whose profile the importer reads.
struct HEARTHCORE_EXPORT ChromeBrowser {
    std::string folder;                              // below $XDG_CONFIG_HOME
    std::string safeStorageLabel;                    // the label of its password in the Secret Service
    std::string application;                         // the "application" attribute of that item
    static const std::vector<ChromeBrowser> &all();  // Chrome, then Chromium
};

class HEARTHCORE_EXPORT ChromeImportServiceImpl final : public ChromeImportService {
public:
    // The browser's storage password: success with the password, itemNotFound when the browser keeps none (its
    // values are then "v10" alone), any other status when the Secret Service could not be asked.
    using SafeStorage = std::function<KeychainStatus(const ChromeBrowser &, SecretString &password)>;

    static constexpr const char *kLoginsDbPath = "Default/Login Data";
    static constexpr const char *kCreditCardsDbPath = "Default/Web Data";
    // The largest database file copied.
    static constexpr std::size_t kMaxDatabaseBytes = 512u * 1024u * 1024u;

    // `configRoot`: where the browsers' folders are (the XDG config folder unless a test gives its own);
    // `safeStorage`: the Secret Service lookup unless a test gives its own.
    ChromeImportServiceImpl(std::shared_ptr<VaultItemFactoryService> vaultItemFactoryService,
                            std::shared_ptr<VaultItemStore> vaultService,
                            std::shared_ptr<EncryptionService> encryptionService,
                            std::shared_ptr<HostResolverService> hostResolverService,
                            std::optional<std::string> configRoot = std::nullopt, SafeStorage safeStorage = {});

    using ImportService::getUnimportedItems;
    // The login rows, then the card rows, of every browser whose default profile exists.
    Future<std::vector<UnimportedItemPtr>> getUnimportedItems(const std::any &argument) override;
    Future<std::optional<std::vector<VaultItemPtr>>> importItems(const std::vector<UnimportedItemPtr> &rows) override;

    // The Secret Service lookup of a browser's storage password.
    static KeychainStatus secretServicePassword(const ChromeBrowser &browser, SecretString &password);

    // The request's work, done on the calling thread: the rows of every browser below `configRoot`, or the first
    // failure. A profile without a database has no rows of it; every other problem (a file that cannot be read,
    // a damaged or locked database, one of a form we do not know, values that do not decrypt) is a generalError
    // that names the database and the cause, so that "nothing saved" is never confused with "could not read".
    static Result<std::vector<UnimportedItemPtr>> readAll(const std::string &configRoot, const SafeStorage &safeStorage,
                                                          EncryptionService &encryption, HostResolverService &hosts);

private:
    std::shared_ptr<VaultItemFactoryService> vaultItemFactoryService_;
    std::shared_ptr<VaultItemStore> vaultService_;
    std::shared_ptr<EncryptionService> encryptionService_;
    std::shared_ptr<HostResolverService> hostResolverService_;
    std::string configRoot_;
    SafeStorage safeStorage_;
};

}  // namespace hearthcore
