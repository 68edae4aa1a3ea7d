#include "Hearthcore/Core/WebService/ApiClientServiceImpl.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <thread>

#include "Hearthcore/Core/Foundation/Base64.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/WebService/EnvelopeReplySerializer.h"
#include "MWHTTP/Serialization.h"

namespace hearthcore {

ApiClientService::~ApiClientService() = default;

namespace {

SharedError api(ApiError e) {
    return SharedError::apiError(e);
}

bool is2xx(long status) {
    return status >= 200 && status <= 299;
}

std::string describe(const std::optional<CallError> &error) {
    if (!error) return "empty";
    if (const auto *transport = std::get_if<mwhttp::Error>(&*error)) return transport->description();
    const SharedError &shared = std::get<SharedError>(*error);
    return shared.toDescriptiveString().value_or(std::string("ErrorType: ") + shared.name());
}

// The failure of a call that got no HTTP response.
SharedError unreachable(const std::optional<CallError> &error) {
    QL_LOG_WARNING("failed api call{}", error ? ": " + describe(error) : std::string());
    return api(ApiError::cantReachApi);
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

const nlohmann::json *jsonObject(const std::optional<mwhttp::ResponseObject> &object) {
    if (!object) return nullptr;
    const auto *json = std::get_if<nlohmann::json>(&*object);
    return json != nullptr && json->is_object() ? json : nullptr;
}

// The SubjectPublicKeyInfo digest of a certificate, as the pins are written.
std::string spkiPin(const mwhttp::Certificate &certificate) {
    std::optional<mwhttp::PublicKey> key = mwhttp::PublicKey::fromCertificate(certificate);
    if (!key) return "";
    const auto &spki = key->subjectPublicKeyInfo();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, spki.data(), spki.size());
    return base64::encode(digest, sizeof digest);
}

}  // namespace

std::shared_ptr<ApiClientServiceImpl> ApiClientServiceImpl::create(
    ServiceSettings settings, std::shared_ptr<InternalAccountInfoService> accountInfo,
    std::shared_ptr<TLEApiService> tleApiService, std::shared_ptr<Queue> completionQueue) {
    return create(std::move(settings), std::move(accountInfo), std::move(tleApiService), ApiItemServices{},
                  std::move(completionQueue));
}

std::shared_ptr<ApiClientServiceImpl> ApiClientServiceImpl::create(
    ServiceSettings settings, std::shared_ptr<InternalAccountInfoService> accountInfo,
    std::shared_ptr<TLEApiService> tleApiService, ApiItemServices itemServices,
    std::shared_ptr<Queue> completionQueue) {
    return std::shared_ptr<ApiClientServiceImpl>(
        new ApiClientServiceImpl(std::move(settings), std::move(accountInfo), std::move(tleApiService),
                                 std::move(itemServices), std::move(completionQueue)));
}

ApiClientServiceImpl::ApiClientServiceImpl(ServiceSettings settings,
                                           std::shared_ptr<InternalAccountInfoService> accountInfo,
                                           std::shared_ptr<TLEApiService> tleApiService, ApiItemServices itemServices,
                                           std::shared_ptr<Queue> completionQueue)
    : settings_(std::move(settings)),
      accountInfoService_(std::move(accountInfo)),
      tleApiService_(std::move(tleApiService)),
      items_(std::move(itemServices)),
      completionQueue_(std::move(completionQueue)),
      concurrentQueue_(MaxConcurrentTasksQueue::create(4)) {}

ApiClientServiceImpl::~ApiClientServiceImpl() {
    invalidateSession();
}

// --- Managers and pinning ---

std::shared_ptr<mwhttp::MWHTTPSessionManager> ApiClientServiceImpl::accountSession() {
    const std::string account = accountInfoService_->getDeviceId().value_or("");
    std::shared_ptr<mwhttp::MWHTTPSessionManager> old, current;
    {
        std::lock_guard lock(sessionMutex_);
        if (!session_ || sessionAccount_ != account) {
            old = std::exchange(session_, nullptr);
            mwhttp::URLSessionConfiguration configuration =
                mwhttp::URLSessionConfiguration::defaultSessionConfiguration();
            configuration.caFile = settings_.caFile;
            session_ = mwhttp::MWHTTPSessionManager::create(settings_.apiRoot, configuration);
            session_->setResponseSerializer(EnvelopeReplySerializer::serializer());
            session_->setApiSPKIHashVerifyer(shared_from_this());
            // Every request and response has a line: those go to the debug level (a first upload makes tens of
            // thousands of them), the library's errors to the info level.
            session_->routeLogsToBlock(
                [](const std::string &line) {
                    if (line.rfind("MWHTTPError: ", 0) == 0) {
                        QL_LOG_INFO("{}", line);
                    } else {
                        QL_LOG_DEBUG("{}", line);
                    }
                },
                1);
            sessionAccount_ = account;
        }
        current = session_;
    }
    // The calls of the account that is gone end with it.
    if (old) old->invalidateSession();
    return current;
}

void ApiClientServiceImpl::invalidateSession() {
    std::shared_ptr<mwhttp::MWHTTPSessionManager> old;
    std::unordered_map<std::uint64_t, CancellationToken> queued;
    {
        std::lock_guard lock(sessionMutex_);
        old = std::exchange(session_, nullptr);
        queued.swap(queuedCalls_);
    }
    // Calls still waiting for their turn are never sent; those under way end with the session.
    for (auto &[id, token] : queued) token.cancel();
    if (old) old->invalidateSession();
}

bool ApiClientServiceImpl::endCalls(std::chrono::milliseconds limit, const std::function<void()> &pump) {
    invalidateSession();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (concurrentQueue_->runningCount() > 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            QL_LOG_WARNING("{} calls still under way after {} ms", concurrentQueue_->runningCount(), limit.count());
            return false;
        }
        if (pump) pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

ApiRequestPtr ApiClientServiceImpl::getManager(bool withJson) {
    auto request = std::make_shared<ApiRequest>(accountSession(), withJson);
    const std::string version = clientVersion();
    request->setValueForSessionHeaderField(version, "quenlock-client-version");
    request->setValueForSessionHeaderField(accountInfoService_->getDeviceName(), "quenlock-device-name");
    QL_LOG_DEBUG("Client Version: {}", version);
    return request;
}

ApiRequestPtr ApiClientServiceImpl::getManagerWithDeviceId(bool withJson) {
    auto request = getManager(withJson);
    request->setValueForSessionHeaderField(accountInfoService_->getDeviceId().value_or(""), "quenlock-device-id");
    return request;
}

bool ApiClientServiceImpl::credentialsChallenge(const mwhttp::AuthenticationChallenge &challenge,
                                                const mwhttp::ChallengeCompletionHandler &completionHandler) {
    const auto &space = challenge.protectionSpace;
    if (space.authenticationMethod != mwhttp::kAuthenticationMethodServerTrust) return false;
    if (!settings_.isPinnedHost(space.host)) return false;
    auto refuse = [&](const char *why) {
        QL_LOG_WARNING("refusing the certificate of {}: {}", space.host, why);
        completionHandler(mwhttp::ChallengeDisposition::cancelAuthenticationChallenge, std::nullopt);
        return true;
    };
    if (!space.serverTrust) return refuse("no server trust");
    // The standard verification with the host check comes first; the pins are matched over the verified chain.
    mwhttp::TrustEvaluation evaluation = space.serverTrust->evaluate(mwhttp::TrustPolicy::ssl(space.host));
    if (!mwhttp::trustSucceeded(evaluation.result)) return refuse("the chain does not verify");
    for (const mwhttp::Certificate &certificate : evaluation.chain) {
        const std::string pin = spkiPin(certificate);
        if (std::find(settings_.spkiPins.begin(), settings_.spkiPins.end(), pin) != settings_.spkiPins.end()) {
            completionHandler(mwhttp::ChallengeDisposition::useCredential,
                              mwhttp::Credential::forTrust(space.serverTrust));
            return true;
        }
    }
    return refuse("no key of the chain is pinned");
}

// --- Error mapping ---

std::optional<SharedError> ApiClientServiceImpl::handleErrorIfAny(
    const std::optional<CallError> &error, const std::optional<mwhttp::HTTPURLResponse> &response, bool enveloped) {
    if (!response) return unreachable(error);
    if (!error && is2xx(response->statusCode)) return std::nullopt;
    QL_LOG_WARNING("Failed api call {} {} with statusCode: {}", response->url, describe(error), response->statusCode);
    switch (response->statusCode) {
        case 401:
            if (enveloped) onApiForbidden_.raise(Unit{});
            return api(ApiError::forbidden);
        case 429:
            return api(ApiError::rateLimited);
        case 403:
            return api(ApiError::blacklisted);
        case 413:
            return api(ApiError::requestTooLarge);
        default:
            return api(ApiError::other);
    }
}

std::optional<SharedError> ApiClientServiceImpl::handleLoginErrorIfAny(
    const std::optional<CallError> &error, const std::optional<mwhttp::HTTPURLResponse> &response) {
    if (!response) return unreachable(error);
    switch (response->statusCode) {
        case 401:
            QL_LOG_WARNING("Failed api call {} {}", response->url, response->statusCode);
            onLoginForbidden_.raise(Unit{});
            return api(ApiError::forbidden);
        case 429:
            return api(ApiError::rateLimited);
        case 403:
            return api(ApiError::blacklisted);
        default:
            break;
    }
    if (!error && is2xx(response->statusCode)) return std::nullopt;
    QL_LOG_WARNING("Failed api call {} {} with statusCode: {}", response->url, describe(error), response->statusCode);
    return api(ApiError::other);
}

std::optional<SharedError> ApiClientServiceImpl::handleAccountErrorIfAny(
    const std::optional<CallError> &error, long expectedStatusCode,
    const std::optional<mwhttp::HTTPURLResponse> &response, bool enveloped) {
    if (!response) return unreachable(error);
    if (!error && response->statusCode == expectedStatusCode) return std::nullopt;
    QL_LOG_WARNING("Failed api call {} {} with statusCode: {} while expecting: {}", response->url, describe(error),
                   response->statusCode, expectedStatusCode);
    if (response->statusCode == 409) return api(ApiError::alreadyExists);
    if (response->statusCode == 401 && enveloped) {
        onApiForbidden_.raise(Unit{});
        return api(ApiError::forbidden);
    }
    return api(ApiError::other);
}

std::string ApiClientServiceImpl::queryValue(const std::string &value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.append({'%', kHex[c >> 4], kHex[c & 15]});
        }
    }
    return out;
}

// --- Sending ---

void ApiClientServiceImpl::sendDirect(const ApiRequestPtr &request, bool post, const std::string &path,
                                      const std::optional<Json> &parameters, Handler handler) {
    std::shared_ptr<Queue> queue = completionQueue_;
    auto shared = std::make_shared<Handler>(std::move(handler));
    auto completion = [queue, request, shared](const std::optional<mwhttp::HTTPURLResponse> &response,
                                               const std::optional<mwhttp::ResponseObject> &object,
                                               const std::optional<mwhttp::Error> &error) {
        queue->async([request, shared, response, object, error] {
            if (request->ownsSession && request->session()) request->session()->invalidateSession();
            std::optional<CallError> callError;
            if (error) callError = CallError(*error);
            (*shared)(response, object, callError);
        });
    };
    std::optional<mwhttp::Parameters> body;
    if (parameters) body = *parameters;
    if (!request->send(post ? "POST" : "GET", path, body, std::nullopt, request->maximumReplyBytes,
                       std::move(completion))) {
        // Never sent: the call fails as one without an HTTP response.
        queue->async(
            [shared] { (*shared)(std::nullopt, std::nullopt, CallError(SharedError::apiError(ApiError::other))); });
    }
}

// --- Account and login ---

Future<bool> ApiClientServiceImpl::createAccount(const std::string &email, const Json &keypair,
                                                 const Json &srpParameters) {
    QL_LOG_INFO("creating account: {}", email);
    Promise<bool> promise;
    auto manager = getManager(true);
    manager->setValueForSessionHeaderField(osVersion(), "os-version");
    auto self = shared_from_this();
    sendDirect(manager, true, "/user/create",
               Json{{"email", email}, {"keypair", keypair}, {"srp_parameters", srpParameters}},
               [self, promise](const auto &response, const auto &, const auto &error) mutable {
                   if (auto failure = self->handleAccountErrorIfAny(error, 201, response, false)) {
                       promise.failure(*failure);
                       return;
                   }
                   promise.success(true);
               });
    return promise.future();
}

Future<Unit> ApiClientServiceImpl::updateAccount(const std::string &email, const Json &keypair,
                                                 const Json &srpParameters) {
    QL_LOG_DEBUG("updating account: {}", email);
    Promise<Unit> promise;
    auto self = shared_from_this();
    tleApiService_->postEncrypted(getManager(true), "/user/update",
                                  Json{{"email", email}, {"keypair", keypair}, {"srp_parameters", srpParameters}},
                                  [self, promise](const auto &response, const auto &, const auto &error) mutable {
                                      if (auto failure = self->handleAccountErrorIfAny(error, 201, response, true)) {
                                          promise.failure(*failure);
                                          return;
                                      }
                                      promise.success(Unit{});
                                  });
    return promise.future();
}

Future<Unit> ApiClientServiceImpl::isAuthenticated(const std::string &email) {
    QL_LOG_DEBUG("isAuthenticated called for {}", email);
    Promise<Unit> promise;
    tleApiService_->getEncrypted(getManager(true), "/user/authenticated", std::nullopt,
                                 [promise, email](const auto &response, const auto &object, const auto &error) mutable {
                                     if (error || !response || response->statusCode != 200) {
                                         QL_LOG_ERROR("isAuthenticated: failed to get http response");
                                         promise.failure(api(ApiError::other));
                                         return;
                                     }
                                     const nlohmann::json *reply = jsonObject(object);
                                     auto it = reply ? reply->find("email") : nlohmann::json::const_iterator();
                                     if (reply == nullptr || it == reply->end() || !it->is_string()) {
                                         QL_LOG_ERROR("isAuthenticated: failed to parse response");
                                         promise.failure(api(ApiError::other));
                                         return;
                                     }
                                     // Both sides lower-cased: the web service keeps addresses in lower case, the user
                                     // types any case.
                                     if (lower(it->get<std::string>()) == lower(email)) {
                                         promise.success(Unit{});
                                     } else {
                                         promise.failure(api(ApiError::wrongEmail));
                                     }
                                 });
    return promise.future();
}

Future<bool> ApiClientServiceImpl::loginChanged() {
    QL_LOG_DEBUG("loginChanged called");
    Promise<bool> promise;
    auto manager = getManager(true);
    manager->setValueForSessionHeaderField(accountInfoService_->getDeviceId().value_or(""), "quenlock-device-id");
    auto self = shared_from_this();
    sendDirect(manager, false, "/user/loginChanged", std::nullopt,
               [self, promise](const auto &response, const auto &, const auto &error) mutable {
                   // Only a success status answers the question; a refusal is an error, never "unchanged".
                   if (auto failure = self->handleErrorIfAny(error, response, false)) {
                       promise.failure(*failure);
                       return;
                   }
                   promise.success(response->statusCode == 201);
               });
    return promise.future();
}

Future<Json> ApiClientServiceImpl::loginInit(const std::string &email, const std::string &a) {
    Promise<Json> promise;
    auto self = shared_from_this();
    sendDirect(getManager(true), true, "/user/login/initialise", Json{{"email", email}, {"A", a}},
               [self, promise](const auto &response, const auto &object, const auto &error) mutable {
                   if (auto failure = self->handleLoginErrorIfAny(error, response)) {
                       promise.failure(*failure);
                       return;
                   }
                   const nlohmann::json *reply = jsonObject(object);
                   if (reply == nullptr) {
                       promise.failure(api(ApiError::other));
                       return;
                   }
                   promise.success(Json(*reply));
               });
    return promise.future();
}

Future<LoginEvidence> ApiClientServiceImpl::loginEvidence(const std::string &m1, const std::string &deviceId,
                                                          const std::string &transportKey) {
    QL_LOG_DEBUG("getting login evidence for deviceId: {}", deviceId);
    Promise<LoginEvidence> promise;
    auto manager = getManager(true);
    manager->setValueForSessionHeaderField(deviceId, "quenlock-device-id");
    auto self = shared_from_this();
    sendDirect(
        manager, true, "/user/login/evidence", Json{{"m1", m1}},
        [self, promise, deviceId, transportKey](const auto &response, const auto &object, const auto &error) mutable {
            QL_LOG_INFO("finished evidence call with error: {}", error ? "true" : "false");
            if (auto failure = self->handleLoginErrorIfAny(error, response)) {
                QL_LOG_ERROR("loginEvidence error");
                promise.failure(*failure);
                return;
            }
            // Header names compare without regard to case, so the lower-case and the capitalised
            // spellings are the same field.
            std::optional<std::string> cookie;
            if (auto it = response->allHeaderFields.find("set-quenlock-cookie");
                it != response->allHeaderFields.end() && !it->second.empty()) {
                cookie = it->second;
            }
            const nlohmann::json *reply = jsonObject(object);
            if (reply != nullptr && cookie) {
                QL_LOG_INFO("evidence success");
                promise.success(LoginEvidence{Json(*reply), deviceId, *cookie, transportKey});
                return;
            }
            QL_LOG_ERROR(cookie ? "Could not deserialize json response" : "No cookie on loginEvidence");
            promise.failure(api(ApiError::other));
        });
    return promise.future();
}

}  // namespace hearthcore
