// The system's only client of the web service. Every endpoint returns at once a future that completes later.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/Event.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Core/Foundation/SharedError.h"
#include "Hearthcore/Core/Items/ItemSharingService.h"
#include "Hearthcore/Core/Model/Vault.h"
#include "Hearthcore/Core/Model/VaultItem.h"
#include "Hearthcore/Core/WebService/SecretText.h"

namespace hearthcore {

// What the second login step yields: the server's reply, and the device id, cookie and transport key of the
// session.
struct HEARTHCORE_EXPORT LoginEvidence {
    Json response;
    std::string deviceId;
    std::string cookie;
    std::string transportKey;
};

// An uploaded item as the web service stored it, and the request identifier of the upload.
struct HEARTHCORE_EXPORT PostedVaultItem {
    VaultItemPtr item;
    std::string requestId;
};

// The identifiers of a deleted item.
struct HEARTHCORE_EXPORT DeletedVaultItem {
    std::string uuid;
    std::string vaultUuid;
};

// A vault's sync lists: the items the web service holds (and whether each is to be shown) and the items it
// deleted.
struct HEARTHCORE_EXPORT SyncVaultResponse {
    struct Item {
        std::string uuid;
        bool shouldBeRevealed = true;
    };
    struct Deleted {
        std::string uuid;
        std::string vaultUuid;
    };
    std::vector<Item> itemsList;
    std::vector<Deleted> deleteList;
};

// One item asked for in a batch download.
struct HEARTHCORE_EXPORT BatchItemRequest {
    std::string uuid;
    std::string vaultUuid;
};

// What a batch download yields: the items built, in reply order, and an error for every sub-response that could
// not be read or was refused (a sub-response refused because this client is too old is skipped without one).
struct HEARTHCORE_EXPORT VaultItemsBatch {
    std::vector<VaultItemPtr> items;
    std::vector<SharedError> errors;
};

class HEARTHCORE_EXPORT ApiClientService : public SecretMessagePoster {
public:
    ~ApiClientService() override;

    virtual std::string API_ROOT() const = 0;

    // --- Account and login ---

    // Sign-up; true on the web service's 201.
    virtual Future<bool> createAccount(const std::string &email, const Json &keypair, const Json &srpParameters) = 0;
    // The new key set and SRP parameters after a password or e-mail change.
    virtual Future<Unit> updateAccount(const std::string &email, const Json &keypair, const Json &srpParameters) = 0;
    // Succeeds when the session belongs to the e-mail (compared without regard to letter case).
    virtual Future<Unit> isAuthenticated(const std::string &email) = 0;
    // Whether the account's login changed on another device.
    virtual Future<bool> loginChanged() = 0;
    // The first SRP step: the server's reply object.
    virtual Future<Json> loginInit(const std::string &email, const std::string &a) = 0;
    // The second SRP step.
    virtual Future<LoginEvidence> loginEvidence(const std::string &m1, const std::string &deviceId,
                                                const std::string &transportKey) = 0;

    // --- Vaults and items (through the envelope) ---

    // Uploads an item (a new one or a revision); through the task queue.
    virtual Future<PostedVaultItem> postVaultItem(const VaultItemPtr &item) = 0;
    // Deletes an item; through the task queue.
    virtual Future<DeletedVaultItem> deleteVaultItem(const std::string &uuid, const std::string &vaultUuid) = 0;
    // The user's vaults.
    virtual Future<std::vector<std::shared_ptr<Vault>>> getVaults() = 0;
    // Every item of a vault.
    virtual Future<std::vector<VaultItemPtr>> getVaultItems(const Vault &vault) = 0;
    // Items by identifier, in one "/batch" request; through the task queue.
    virtual Future<VaultItemsBatch> getVaultItemsInBatch(const std::vector<BatchItemRequest> &items) = 0;
    // The exportable form of some items of one vault: a JSON array of objects; through the task queue.
    virtual Future<Json> getExportableItems(const std::string &vaultUuid, const std::vector<std::string> &items) = 0;
    // A vault's sync lists.
    virtual Future<SyncVaultResponse> syncVault(const std::string &vaultUuid) = 0;
    // An item object of the web service as an item of its kind.
    virtual Future<VaultItemPtr> vaultItemFromDictionary(const Json &dictionary) = 0;

    // --- Engagement, browser and token ---

    // The achievement objects the web service holds, a JSON array of objects.
    virtual Future<Json> getAchievements() = 0;
    virtual Future<Unit> postAchievementObtained(const std::string &achievementId) = 0;
    virtual Future<Unit> postAchievementRevealed(const std::string &achievementId) = 0;
    // Feedback of a logged-in user, and without a session; true on status 200.
    virtual Future<bool> submitFeedback(const std::string &feedback) = 0;
    virtual Future<bool> submitFeedbackUnauthenticated(const std::string &feedback) = 0;
    // Form-training data.
    virtual Future<Json> getExceptions() = 0;
    virtual Future<Unit> addException(const std::string &url, const Json &exceptions,
                                      const std::optional<std::string> &rawHtml) = 0;
    virtual Future<Json> getWeights() = 0;
    // The account's key set for this device (status 200 and an object with the key set's texts only).
    virtual Future<Json> getKeyPair(const std::string &deviceId) = 0;
    // Registers a paired browser's certificate hash.
    virtual Future<Unit> browserRegister(const std::string &publicCertHash) = 0;
    // A health event object ("CLIENT_EVENT"), with and without a session.
    virtual Future<Unit> postEvent(const Json &event) = 0;
    virtual Future<Unit> postUnauthenticatedEvent(const Json &event) = 0;
    // An analytics event object. A failure of the envelope itself fails with that tleError unchanged.
    virtual Future<Unit> postOrvenelEvent(const Json &event, bool authenticated) = 0;
    // Asks the web service to send the download link.
    virtual Future<Unit> sendDownloadABrom() = 0;
    // A one-time login token for the web site (status 200 and a JSON text).
    virtual Future<SecretText> getLoginToken() = 0;

    // --- Secret messages and the public suffix list ---

    // Stores a sealed message ({"ciphertext", "nonce"}) and completes with its share link:
    // site root + "/item-share?u=" + identifier + "&n=" + nonce (percent-encoded) + "#" + key.
    Future<std::string> postSecretMessage(const std::string &key, const Json &encryptedMessage,
                                          bool destroyOnView) override = 0;
    // The date of the published public suffix list (its "Last-Modified").
    virtual Future<Date> getPublicSuffixListLastModified() = 0;
    // The published public suffix list; only a reply of status 200 whose text looks like the list.
    virtual Future<std::vector<uint8_t>> getPublicSuffixList() = 0;

    // Closes the connections of the current account; the next call opens new ones. For a logout or a change of
    // account.
    virtual void invalidateSession() {}

    // Raised (on the completion queue) when the web service refuses the session of an authenticated call.
    virtual Event<Unit> &onApiForbidden() = 0;
    // Raised when a login step is refused with status 401.
    virtual Event<Unit> &onLoginForbidden() = 0;
};

}  // namespace hearthcore
