// The login item service over the item encryption helpers. No mutable state; any thread may call it. The futures
// complete as the encryption steps complete, on the default execution context.
#pragma once

#include <memory>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Hosts/HostResolverService.h"
#include "Hearthcore/Core/Items/LoginItemService.h"
#include "Hearthcore/Core/Items/VaultItemServiceImpl.h"

namespace hearthcore {

class HEARTHCORE_EXPORT LoginItemServiceImpl : public VaultItemServiceImpl, public InternalLoginItemService {
public:
    // The host resolver serves the comparisons with logins sent by browser extensions.
    LoginItemServiceImpl(std::shared_ptr<HostResolverService> hostResolver,
                         std::shared_ptr<EncryptionService> encryption);

    Future<LoginItemPtr> newLoginItem(const std::optional<std::string> &password, const std::optional<std::string> &otp,
                                      const std::optional<std::string> &notes, std::shared_ptr<LoginItemMetadata> meta,
                                      const std::string &vaultUuid, const LoginItemPtr &oldItem) override;
    Future<EncryptedContentPtr> createLoginContent(const std::optional<std::string> &password,
                                                   const std::optional<std::string> &otp,
                                                   const std::optional<std::string> &notes,
                                                   const std::string &keyGenerator,
                                                   const LoginItemPtr &oldItem) override;
    Future<std::shared_ptr<LoginItemContent>> getLoginContent(const LoginItemPtr &item) override;
    Future<LoginItemPtr> instanceFromResultSet(const Json &row) override;
    Future<LoginItemPtr> instanceFromResultSet(const Json &row, VaultItemMetadataPtr metadata) override;
    Future<LoginItemPtr> instanceFromDictionary(const Json &dictionary) override;
    Future<std::vector<LoginItemDiff>> getDiff(const LoginItemPtr &original, const LoginItemPtr &newItem) override {
        return browserUpdates_.getDiff(original, newItem);
    }
    Future<BrowserUpdate> shouldUpdateFromBrowser(const LoginItemPtr &original, const LoginItemPtr &newItem) override {
        return browserUpdates_.shouldUpdateFromBrowser(original, newItem);
    }
    Future<LoginItemPtr> instanceFromBrowserDictionary(const Json &dictionary) override {
        return browserUpdates_.instanceFromBrowserDictionary(dictionary);
    }
    Future<LoginItemPtr> newItemFromBrowserDictionary(const Json &dictionary) override {
        return browserUpdates_.newItemFromBrowserDictionary(dictionary);
    }
    Future<BrowserExtensionUpdateResponse> getBrowserExtensionUpdateResponse(const LoginItemPtr &browserItem,
                                                                             const LoginItemPtr &oldItem) override {
        return browserUpdates_.getBrowserExtensionUpdateResponse(browserItem, oldItem);
    }
    // The whole login with its content decrypted; a login without metadata is refused.
    virtual Future<Json> getJson(const LoginItemPtr &item);

protected:
    const std::shared_ptr<HostResolverService> &hostResolver() const { return hostResolver_; }

private:
    Future<LoginItemPtr> instanceFrom(const Json &source, bool fromRow);

    const std::shared_ptr<HostResolverService> hostResolver_;
    BrowserLoginUpdates browserUpdates_;
};

}  // namespace hearthcore
