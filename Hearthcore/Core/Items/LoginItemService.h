// Logins: new revisions with their secret fields encrypted, those fields decrypted, and logins rebuilt from a
// database row or a web-service dictionary. Every operation returns a future that completes once with the value
// or a SharedError.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Core/Items/BrowserLoginUpdates.h"
#include "Hearthcore/Core/Model/LoginItem.h"

namespace hearthcore {

using LoginItemPtr = std::shared_ptr<LoginItem>;

class HEARTHCORE_EXPORT LoginItemService {
public:
    virtual ~LoginItemService();

    // A new, unsaved revision: of `oldItem` when given (same item and key generator, old metadata keys that
    // `meta` does not carry kept), else of a new login. An absent text is encrypted as the empty text.
    virtual Future<LoginItemPtr> newLoginItem(const std::optional<std::string> &password,
                                              const std::optional<std::string> &otp,
                                              const std::optional<std::string> &notes,
                                              std::shared_ptr<LoginItemMetadata> meta, const std::string &vaultUuid,
                                              const LoginItemPtr &oldItem) = 0;
    // The content {"password", "otp", "notes"} encrypted under the key generator, over the other keys of the old
    // item's content.
    virtual Future<EncryptedContentPtr> createLoginContent(const std::optional<std::string> &password,
                                                           const std::optional<std::string> &otp,
                                                           const std::optional<std::string> &notes,
                                                           const std::string &keyGenerator,
                                                           const LoginItemPtr &oldItem) = 0;
    // The decrypted content: expectedError without content, encryptionError(.other) when it does not decrypt.
    virtual Future<std::shared_ptr<LoginItemContent>> getLoginContent(const LoginItemPtr &item) = 0;
};

class HEARTHCORE_EXPORT InternalLoginItemService : public LoginItemService {
public:
    ~InternalLoginItemService() override;

    // From a vault_items row ("metadata", "content", "key_generator" and the item's columns); the content stays
    // encrypted.
    virtual Future<LoginItemPtr> instanceFromResultSet(const Json &row) = 0;
    // The same, with the row's metadata already decrypted and read (an object of this kind's metadata class).
    virtual Future<LoginItemPtr> instanceFromResultSet(const Json &row, VaultItemMetadataPtr metadata) = 0;
    // From a web-service item ("metadata", "encryptedContent", "keyGenerator" and the item's keys).
    virtual Future<LoginItemPtr> instanceFromDictionary(const Json &dictionary) = 0;

    // The browser half: logins submitted in a browser extension, compared with and merged into the stored ones.
    virtual Future<std::vector<LoginItemDiff>> getDiff(const LoginItemPtr &original, const LoginItemPtr &newItem) = 0;
    virtual Future<BrowserUpdate> shouldUpdateFromBrowser(const LoginItemPtr &original,
                                                          const LoginItemPtr &newItem) = 0;
    virtual Future<LoginItemPtr> instanceFromBrowserDictionary(const Json &dictionary) = 0;
    virtual Future<LoginItemPtr> newItemFromBrowserDictionary(const Json &dictionary) = 0;
    virtual Future<BrowserExtensionUpdateResponse> getBrowserExtensionUpdateResponse(const LoginItemPtr &browserItem,
                                                                                     const LoginItemPtr &oldItem) = 0;
};

}  // namespace hearthcore
