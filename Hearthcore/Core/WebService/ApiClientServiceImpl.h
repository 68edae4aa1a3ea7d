// The API client over MWHTTP: one session manager per account (its connections and their TLS sessions are kept
// between calls), with the client itself as the pinning verifier; every call carries its own headers; direct
// calls and calls through the envelope; the error-mapping steps.
//
// The session belongs to the account that the stored device id names: a call made after the device id changed
// (another login) or was removed (a logout) invalidates the old session and opens a new one, and
// invalidateSession() drops it at once. Each new connection is judged by the pinning below; a connection kept
// open was judged when it was made.
//
// Pinning: for the pinned host (the product's domain and its subdomains, or the API host of a service file), a
// server-trust challenge first gets the standard verification with the host check, against the configured CA
// file or the system's store, and then one of the certificates of the verified chain must have a SubjectPublicKeyInfo
// whose SHA-256 digest is one of the pins. Anything else cancels the challenge, which ends the exchange before a
// byte of the request is sent. Challenges for other hosts go on to the manager's own handler.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Items/CreditCardItemService.h"
#include "Hearthcore/Core/Items/InternalVaultItemService.h"
#include "Hearthcore/Core/Items/LoginItemService.h"
#include "Hearthcore/Core/Items/NoteItemService.h"
#include "Hearthcore/Core/WebService/AccountInfoService.h"
#include "Hearthcore/Core/WebService/ApiClientService.h"
#include "Hearthcore/Core/WebService/MaxConcurrentTasksQueue.h"
#include "Hearthcore/Core/WebService/ServiceSettings.h"
#include "Hearthcore/Core/WebService/TLEApiService.h"
#include "MWHTTP/MWHTTPSessionManager.h"

namespace hearthcore {

// The item services that turn items into the web service's objects and back.
struct HEARTHCORE_EXPORT ApiItemServices {
    std::shared_ptr<InternalVaultItemService> vaultItemService;
    std::shared_ptr<InternalLoginItemService> loginItemService;
    std::shared_ptr<InternalCreditCardItemService> creditCardItemService;
    std::shared_ptr<InternalNoteItemService> noteItemService;
};

class HEARTHCORE_EXPORT ApiClientServiceImpl final : public ApiClientService,
                                                     public mwhttp::ApiSPKIHashVerifyer,
                                                     public std::enable_shared_from_this<ApiClientServiceImpl> {
public:
    // Completions run on `completionQueue` (the main queue in the programs).
    static std::shared_ptr<ApiClientServiceImpl> create(ServiceSettings settings,
                                                        std::shared_ptr<InternalAccountInfoService> accountInfo,
                                                        std::shared_ptr<TLEApiService> tleApiService,
                                                        std::shared_ptr<Queue> completionQueue = Queue::main());
    // With the item services that the vault and item endpoints need.
    static std::shared_ptr<ApiClientServiceImpl> create(ServiceSettings settings,
                                                        std::shared_ptr<InternalAccountInfoService> accountInfo,
                                                        std::shared_ptr<TLEApiService> tleApiService,
                                                        ApiItemServices itemServices,
                                                        std::shared_ptr<Queue> completionQueue = Queue::main());

    // Closes the session's connections.
    ~ApiClientServiceImpl() override;

    std::string API_ROOT() const override { return settings_.apiRoot; }
    std::string SITE_ROOT() const { return settings_.siteRoot; }
    const ServiceSettings &settings() const { return settings_; }

    Future<bool> createAccount(const std::string &email, const Json &keypair, const Json &srpParameters) override;
    Future<Unit> updateAccount(const std::string &email, const Json &keypair, const Json &srpParameters) override;
    Future<Unit> isAuthenticated(const std::string &email) override;
    Future<bool> loginChanged() override;
    Future<Json> loginInit(const std::string &email, const std::string &a) override;
    Future<LoginEvidence> loginEvidence(const std::string &m1, const std::string &deviceId,
                                        const std::string &transportKey) override;

    Future<PostedVaultItem> postVaultItem(const VaultItemPtr &item) override;
    Future<DeletedVaultItem> deleteVaultItem(const std::string &uuid, const std::string &vaultUuid) override;
    Future<std::vector<std::shared_ptr<Vault>>> getVaults() override;
    Future<std::vector<VaultItemPtr>> getVaultItems(const Vault &vault) override;
    Future<VaultItemsBatch> getVaultItemsInBatch(const std::vector<BatchItemRequest> &items) override;
    Future<Json> getExportableItems(const std::string &vaultUuid, const std::vector<std::string> &items) override;
    Future<SyncVaultResponse> syncVault(const std::string &vaultUuid) override;
    Future<VaultItemPtr> vaultItemFromDictionary(const Json &dictionary) override;

    Future<Json> getAchievements() override;
    Future<Unit> postAchievementObtained(const std::string &achievementId) override;
    Future<Unit> postAchievementRevealed(const std::string &achievementId) override;
    Future<bool> submitFeedback(const std::string &feedback) override;
    Future<bool> submitFeedbackUnauthenticated(const std::string &feedback) override;
    Future<Json> getExceptions() override;
    Future<Unit> addException(const std::string &url, const Json &exceptions,
                              const std::optional<std::string> &rawHtml) override;
    Future<Json> getWeights() override;
    Future<Json> getKeyPair(const std::string &deviceId) override;
    Future<Unit> browserRegister(const std::string &publicCertHash) override;
    Future<Unit> postEvent(const Json &event) override;
    Future<Unit> postUnauthenticatedEvent(const Json &event) override;
    Future<Unit> postOrvenelEvent(const Json &event, bool authenticated) override;
    Future<Unit> sendDownloadABrom() override;
    Future<SecretText> getLoginToken() override;

    Future<std::string> postSecretMessage(const std::string &key, const Json &encryptedMessage,
                                          bool destroyOnView) override;
    Future<Date> getPublicSuffixListLastModified() override;
    Future<std::vector<uint8_t>> getPublicSuffixList() override;

    Event<Unit> &onApiForbidden() override { return onApiForbidden_; }
    Event<Unit> &onLoginForbidden() override { return onLoginForbidden_; }

    bool credentialsChallenge(const mwhttp::AuthenticationChallenge &challenge,
                              const mwhttp::ChallengeCompletionHandler &completionHandler) override;

    // The error-mapping steps: the failure to report, or nothing when the endpoint goes on to read the reply.
    // Every step refuses a reply without an HTTP response (cantReachApi) and one that came with an error.
    // General: a status outside 2xx is refused: 401 forbidden (raising onApiForbidden for a call through the
    // envelope, sealed or plain), 403 blacklisted, 413 requestTooLarge, 429 rateLimited, others other.
    std::optional<SharedError> handleErrorIfAny(const std::optional<CallError> &error,
                                                const std::optional<mwhttp::HTTPURLResponse> &response, bool enveloped);
    // Login: 401 forbidden (raising onLoginForbidden), 403 blacklisted, 429 rateLimited, any other status outside
    // 2xx other.
    std::optional<SharedError> handleLoginErrorIfAny(const std::optional<CallError> &error,
                                                     const std::optional<mwhttp::HTTPURLResponse> &response);
    // Account: only the expected status goes on; 409 alreadyExists; 401 through the envelope forbidden (raising
    // onApiForbidden); others other.
    std::optional<SharedError> handleAccountErrorIfAny(const std::optional<CallError> &error, long expectedStatusCode,
                                                       const std::optional<mwhttp::HTTPURLResponse> &response,
                                                       bool enveloped);

    // A query value percent-encoded with everything but the RFC 3986 unreserved characters, so that a Base64
    // "+" or "/" arrives as itself.
    static std::string queryValue(const std::string &value);

    // One request over the account's session, with the client's headers.
    ApiRequestPtr getManager(bool withJson);
    // The same with the "quenlock-device-id" header: the stored device id, or the empty text.
    ApiRequestPtr getManagerWithDeviceId(bool withJson);
    // The session manager of the current account, made when there is none or the account changed.
    std::shared_ptr<mwhttp::MWHTTPSessionManager> accountSession();
    void invalidateSession() override;
    // For a program that stops: invalidateSession(), then waits at most `limit` for the limited calls still under
    // way to end, running `pump` meanwhile (a program's completions pass through its main queue). Whether they
    // all ended; work of theirs left running would otherwise go on while the program is torn down.
    bool endCalls(std::chrono::milliseconds limit, const std::function<void()> &pump);

    // The longest lists read from a reply of the web service; a longer one is refused with apiError other.
    static constexpr std::size_t kMaxVaults = 1024;
    static constexpr std::size_t kMaxVaultItems = 100000;
    // The longest replies, in bytes, before they are read: a vault object in the vault list, an item object in a
    // batch reply (an item's encrypted content included).
    static constexpr std::size_t kMaxVaultBytes = 1024;
    static constexpr std::size_t kMaxBatchItemBytes = 512 * 1024;

    // What a downloaded public suffix list must look like before it replaces the held one: its size within
    // these bounds, both markers of the ICANN section, and at least this many rules.
    static constexpr std::size_t kMinPublicSuffixListBytes = 4 * 1024;
    static constexpr std::size_t kMaxPublicSuffixListBytes = 16u << 20;
    static constexpr std::size_t kMinPublicSuffixRules = 1000;
    static bool looksLikePublicSuffixList(std::string_view text);
    // An HTTP date (IMF-fixdate, RFC 850 or asctime form); nothing when the text is none of them.
    static std::optional<Date> parseHTTPDate(const std::string &text);

    const std::shared_ptr<MaxConcurrentTasksQueue> &concurrentQueue() const { return concurrentQueue_; }
    // Queues a call among the limited ones (uploads, deletions, batches): invalidateSession() ends those still
    // waiting for their turn, which then fail as cancelled without being sent.
    template <class T>
    Future<T> enqueueCall(std::function<Future<T>(const CancellationToken &)> task) {
        // A token of its own, known here until the call ends: nothing of a finished call (its reply above all)
        // is kept for a cancellation that can no longer concern it.
        CancellationToken token;
        std::uint64_t id = 0;
        {
            std::lock_guard lock(sessionMutex_);
            id = nextCallId_++;
            queuedCalls_.emplace(id, token);
        }
        Future<T> out = concurrentQueue_->enqueueFuture<T>(std::move(task), token);
        std::weak_ptr<ApiClientServiceImpl> weak = weak_from_this();
        out.onComplete(ExecutionContext::immediate(), [weak, id](const Result<T> &) {
            auto self = weak.lock();
            if (!self) return;
            std::lock_guard lock(self->sessionMutex_);
            self->queuedCalls_.erase(id);
        });
        return out;
    }

    using Handler =
        std::function<void(const std::optional<mwhttp::HTTPURLResponse> &,
                           const std::optional<mwhttp::ResponseObject> &, const std::optional<CallError> &)>;

    // A mapped completion: the general error-mapping step first, then `read(response, object)` gives the value,
    // or nothing for a reply the call cannot take (apiError other).
    template <class T, class Read>
    Handler mapped(Promise<T> promise, bool enveloped, Read read) {
        return [self = shared_from_this(), promise, enveloped, read](const auto &response, const auto &object,
                                                                     const auto &error) mutable {
            if (auto failure = self->handleErrorIfAny(error, response, enveloped)) {
                promise.failure(*failure);
                return;
            }
            std::optional<T> value = read(*response, object);
            if (!value) {
                promise.failure(SharedError::apiError(ApiError::other));
                return;
            }
            promise.success(std::move(*value));
        };
    }

private:
    ApiClientServiceImpl(ServiceSettings settings, std::shared_ptr<InternalAccountInfoService> accountInfo,
                         std::shared_ptr<TLEApiService> tleApiService, ApiItemServices itemServices,
                         std::shared_ptr<Queue> completionQueue);

    // Sends a direct call; the handler runs on the completion queue.
    void sendDirect(const ApiRequestPtr &request, bool post, const std::string &path,
                    const std::optional<Json> &parameters, Handler handler);

    // A direct GET of form-training data, whose reply object is the value.
    Future<Json> getTraining(const std::string &path);

    ServiceSettings settings_;
    std::shared_ptr<InternalAccountInfoService> accountInfoService_;
    std::shared_ptr<TLEApiService> tleApiService_;
    ApiItemServices items_;
    std::shared_ptr<Queue> completionQueue_;
    std::shared_ptr<MaxConcurrentTasksQueue> concurrentQueue_;
    Event<Unit> onApiForbidden_;
    Event<Unit> onLoginForbidden_;
    std::mutex sessionMutex_;
    std::shared_ptr<mwhttp::MWHTTPSessionManager> session_;
    std::string sessionAccount_;                                        // the device id the session was made for
    std::uint64_t nextCallId_ = 0;                                      // under sessionMutex_
    std::unordered_map<std::uint64_t, CancellationToken> queuedCalls_;  // the limited calls not ended yet
};

}  // namespace hearthcore
