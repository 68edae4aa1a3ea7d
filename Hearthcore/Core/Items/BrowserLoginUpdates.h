// Logins submitted in a browser: built from the browser's dictionary with their addresses cleaned up, compared
// with the stored login they would replace, merged into it, and the verdict on whether and how to update.
// Nothing here stores anything.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Hearthcore/Core/Encryption/EncryptionService.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Core/Hosts/HostResolverService.h"
#include "Hearthcore/Core/Model/LoginItem.h"

namespace hearthcore {

enum class LoginItemDiff : int {
    username = 0,            // a new, non-empty username
    emptiedUsername = 1,     // the username was emptied
    password = 2,            // the password differs
    website = 3,             // the website moved to another site
    favicon = 4,             // the favicon differs
    loginUrl = 5,            // the login page moved within the same host
    loginUrlHostChange = 6,  // the login page moved to another host, or cannot be compared
};
HEARTHCORE_EXPORT std::optional<LoginItemDiff> loginItemDiffFromRawValue(int value);

enum class BrowserUpdate : int { no = 0, silent = 1, prompt = 2 };
HEARTHCORE_EXPORT std::optional<BrowserUpdate> browserUpdateFromRawValue(int value);

struct HEARTHCORE_EXPORT BrowserExtensionUpdateResponse {
    std::shared_ptr<LoginItem> oldItem;      // the stored login
    std::shared_ptr<LoginItem> browserItem;  // the login built from the browser's dictionary
    std::shared_ptr<LoginItem> updatedItem;  // the merged revision; none when there is nothing to merge into
    BrowserUpdate shouldUpdate = BrowserUpdate::no;
};

class HEARTHCORE_EXPORT BrowserLoginUpdates {
public:
    BrowserLoginUpdates(std::shared_ptr<EncryptionService> encryptionService,
                        std::shared_ptr<HostResolverService> hostResolver);

    Future<std::vector<LoginItemDiff>> getDiff(const std::shared_ptr<LoginItem> &original,
                                               const std::shared_ptr<LoginItem> &newItem);
    Future<BrowserUpdate> shouldUpdateFromBrowser(const std::shared_ptr<LoginItem> &original,
                                                  const std::shared_ptr<LoginItem> &newItem);
    // A login the extension had taken from the vault (the dictionary carries its identifiers).
    Future<std::shared_ptr<LoginItem>> instanceFromBrowserDictionary(const Json &dictionary);
    // A new login: new identifiers and key generator, its uuid marked as made from a browser.
    Future<std::shared_ptr<LoginItem>> newItemFromBrowserDictionary(const Json &dictionary);
    Future<BrowserExtensionUpdateResponse> getBrowserExtensionUpdateResponse(
        const std::shared_ptr<LoginItem> &browserItem, const std::shared_ptr<LoginItem> &oldItem);

    // The metadata with every address key ("website", "loginUrl", "frameUrl", "favicon", "originatingTabUrl")
    // dropped unless it holds a valid address.
    Json cleanupMetadataInvalidUrls(const Json &metadata);
    // The login page and website taken from the originating tab when it is on the same site as the login page.
    Json verifyOriginatingTabUrl(const Json &metadata);

private:
    Result<EncryptedContentPtr> encryptContent(const Json &content, const std::string &keyGenerator);
    Result<std::shared_ptr<LoginItemContent>> decryptContent(const VaultItem &item);
    Result<EncryptedContentPtr> browserContent(const Json &dictionary, const std::string &keyGenerator);
    std::vector<LoginItemDiff> diff(const LoginItem &original, const LoginItem &newItem);
    static BrowserUpdate verdict(const std::vector<LoginItemDiff> &diffs);

    const std::shared_ptr<EncryptionService> encryptionService_;
    const std::shared_ptr<HostResolverService> hostResolver_;
};

}  // namespace hearthcore
