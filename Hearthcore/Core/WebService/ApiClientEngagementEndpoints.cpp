// The engagement, browser and token endpoints. "Mapped" calls run the general error-mapping step first; the
// others accept only status 200 and report every failure as apiError other (the analytics call passes a failure
// of the envelope itself through unchanged).
#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/WebService/AccountReplies.h"
#include "Hearthcore/Core/WebService/ApiClientServiceImpl.h"
#include "Hearthcore/Core/WebService/ApiClientSupport.h"

namespace hearthcore {

using apiclient::api;
using apiclient::describeError;
using apiclient::excerpt;
using apiclient::jsonOf;

namespace {

// The longest achievement list read from the web service.
constexpr std::size_t kMaxAchievements = 256;

bool isStatus200(const std::optional<mwhttp::HTTPURLResponse> &response) {
    return response && response->statusCode == 200;
}

}  // namespace

// --- Achievements ---

Future<Json> ApiClientServiceImpl::getAchievements() {
    Promise<Json> promise;
    tleApiService_->getEncrypted(
        getManagerWithDeviceId(false), "/achievements", Json::object(),
        mapped(promise, true, [](const mwhttp::HTTPURLResponse &, const auto &object) -> std::optional<Json> {
            const nlohmann::json *reply = jsonOf(object);
            bool readable =
                reply != nullptr && reply->is_array() && !reply->empty() && reply->size() <= kMaxAchievements;
            for (std::size_t i = 0; readable && i < reply->size(); ++i) readable = (*reply)[i].is_object();
            if (!readable) {
                QL_LOG_ERROR("Error: Achievement response is not in the expected JSON format? {}", excerpt(object));
                return std::nullopt;
            }
            return Json(*reply);
        }));
    return promise.future();
}

namespace {

Future<Unit> postAchievement(const std::shared_ptr<ApiClientServiceImpl> &self,
                             const std::shared_ptr<TLEApiService> &tle, const std::string &path,
                             const std::string &id) {
    QL_LOG_DEBUG("posting achievement ID: {}", id);
    Promise<Unit> promise;
    auto read =
        self->mapped(promise, true, [](const mwhttp::HTTPURLResponse &response, const auto &) -> std::optional<Unit> {
            if (response.statusCode == 200) return Unit{};
            QL_LOG_WARNING("Failed posting achievement");
            return std::nullopt;
        });
    tle->postEncrypted(self->getManagerWithDeviceId(false), path + ApiClientServiceImpl::queryValue(id), std::nullopt,
                       [read, id](const auto &response, const auto &object, const auto &error) {
                           QL_LOG_DEBUG("posted achievement ID: {}", id);
                           read(response, object, error);
                       });
    return promise.future();
}

}  // namespace

Future<Unit> ApiClientServiceImpl::postAchievementObtained(const std::string &achievementId) {
    return postAchievement(shared_from_this(), tleApiService_, "/achievements/update?id=", achievementId);
}

Future<Unit> ApiClientServiceImpl::postAchievementRevealed(const std::string &achievementId) {
    return postAchievement(shared_from_this(), tleApiService_, "/achievements/seen?id=", achievementId);
}

// --- Feedback ---

namespace {

std::optional<bool> feedbackTaken(const mwhttp::HTTPURLResponse &response,
                                  const std::optional<mwhttp::ResponseObject> &) {
    if (response.statusCode == 200) return true;
    QL_LOG_WARNING("Failed Submitting report");
    return std::nullopt;
}

std::optional<Json> replyObject(const mwhttp::HTTPURLResponse &, const std::optional<mwhttp::ResponseObject> &object) {
    const nlohmann::json *reply = jsonOf(object);
    if (reply == nullptr || !reply->is_object()) return std::nullopt;
    return Json(*reply);
}

}  // namespace

Future<bool> ApiClientServiceImpl::submitFeedback(const std::string &feedback) {
    QL_LOG_INFO("Submitting report");
    Promise<bool> promise;
    tleApiService_->postEncrypted(getManagerWithDeviceId(true), "/feedback", Json{{"feedback", feedback}},
                                  mapped(promise, true, feedbackTaken));
    return promise.future();
}

Future<bool> ApiClientServiceImpl::submitFeedbackUnauthenticated(const std::string &feedback) {
    QL_LOG_INFO("Submitting report unauthenticated");
    Promise<bool> promise;
    sendDirect(getManagerWithDeviceId(true), true, "/feedback/limited", Json{{"feedback", feedback}},
               mapped(promise, false, feedbackTaken));
    return promise.future();
}

// --- Form training ---

Future<Json> ApiClientServiceImpl::getExceptions() {
    QL_LOG_DEBUG("getExceptions");
    return getTraining("/training/exceptions");
}

Future<Json> ApiClientServiceImpl::getWeights() {
    QL_LOG_DEBUG("getWeights");
    return getTraining("/training/weights");
}

Future<Json> ApiClientServiceImpl::getTraining(const std::string &path) {
    Promise<Json> promise;
    sendDirect(getManagerWithDeviceId(false), false, path, Json::object(), mapped(promise, false, replyObject));
    return promise.future();
}

Future<Unit> ApiClientServiceImpl::addException(const std::string &url, const Json &exceptions,
                                                const std::optional<std::string> &rawHtml) {
    QL_LOG_DEBUG("addException: {}", url);
    Promise<Unit> promise;
    Json body{{"exceptions", exceptions}};
    if (rawHtml) body["raw_html"] = *rawHtml;
    sendDirect(getManager(true), true, "/training/add?url=" + queryValue(url), body,
               mapped(promise, false, [](const mwhttp::HTTPURLResponse &response, const auto &) -> std::optional<Unit> {
                   if (response.statusCode != 200 && response.statusCode != 201) return std::nullopt;
                   return Unit{};
               }));
    return promise.future();
}

// --- Key set, browser, events, onboarding, login token ---

namespace {

// A plain completion: any error is a failure with the call's text; otherwise `accept` decides.
template <class T, class Accept>
CallCompletion plain(Promise<T> promise, const char *failureText, Accept accept) {
    return [promise, failureText, accept](const std::optional<mwhttp::HTTPURLResponse> &response,
                                          const std::optional<mwhttp::ResponseObject> &object,
                                          const std::optional<CallError> &error) mutable {
        if (error) {
            QL_LOG_WARNING("{}{}", failureText, describeError(error));
            promise.failure(api(ApiError::other));
            return;
        }
        std::optional<T> value = accept(response, object);
        if (!value) {
            promise.failure(api(ApiError::other));
            return;
        }
        promise.success(std::move(*value));
    };
}

std::optional<Unit> ok200(const std::optional<mwhttp::HTTPURLResponse> &response,
                          const std::optional<mwhttp::ResponseObject> &) {
    if (!isStatus200(response)) return std::nullopt;
    return Unit{};
}

}  // namespace

Future<Json> ApiClientServiceImpl::getKeyPair(const std::string &deviceId) {
    QL_LOG_DEBUG("getting keypair");
    Promise<Json> promise;
    auto manager = getManager(false);
    manager->setValueForSessionHeaderField(deviceId, "quenlock-device-id");
    // Only a 200 with a whole key set is the account's key set: an error page is no key set to open.
    tleApiService_->getEncrypted(
        manager, "/user/keypair", std::nullopt,
        plain(promise, "Failed getting keypair: ", [](const auto &response, const auto &object) -> std::optional<Json> {
            const nlohmann::json *reply = jsonOf(object);
            if (!isStatus200(response) || reply == nullptr) return std::nullopt;
            return readKeySet(*reply);
        }));
    return promise.future();
}

Future<Unit> ApiClientServiceImpl::browserRegister(const std::string &publicCertHash) {
    QL_LOG_DEBUG("browserRegister");
    Promise<Unit> promise;
    tleApiService_->postEncrypted(getManagerWithDeviceId(false),
                                  "/extension/pk/register?pk_hash=" + queryValue(publicCertHash), std::nullopt,
                                  plain(promise, "Failed register browser: ", ok200));
    return promise.future();
}

Future<Unit> ApiClientServiceImpl::postEvent(const Json &event) {
    QL_LOG_DEBUG("postEvent");
    Promise<Unit> promise;
    tleApiService_->postEncrypted(getManagerWithDeviceId(true), "/events/add", event,
                                  plain(promise, "Failed to post event: ", ok200));
    return promise.future();
}

Future<Unit> ApiClientServiceImpl::postUnauthenticatedEvent(const Json &event) {
    QL_LOG_DEBUG("postEvent");
    Promise<Unit> promise;
    sendDirect(getManagerWithDeviceId(true), true, "/events/add_unauth", event,
               plain(promise, "Failed to post event: ", ok200));
    return promise.future();
}

Future<Unit> ApiClientServiceImpl::postOrvenelEvent(const Json &event, bool authenticated) {
    const char *channel = authenticated ? "authenticated" : "unauthenticated";
    QL_LOG_DEBUG("postOrvenelEvent [{}]", channel);
    Promise<Unit> promise;
    CallCompletion completion = [promise, channel](const auto &response, const auto &, const auto &error) mutable {
        if (error) {
            const SharedError *shared = sharedErrorOf(error);
            // An envelope that could not be sealed (no session yet) sends the event on the other channel.
            if (shared != nullptr && shared->errorCase() == SharedErrorCase::tleError) {
                QL_LOG_INFO("Failed to post {} event: {}", channel, describeError(error));
            } else {
                QL_LOG_WARNING("Failed to post {} event: {}", channel, describeError(error));
            }
            if (shared != nullptr && shared->errorCase() == SharedErrorCase::tleError) {
                promise.failure(*shared);
            } else {
                promise.failure(api(ApiError::other));
            }
            return;
        }
        if (!isStatus200(response)) {
            promise.failure(api(ApiError::other));
            return;
        }
        promise.success(Unit{});
    };
    auto manager = getManagerWithDeviceId(true);
    if (authenticated) {
        tleApiService_->postEncrypted(manager, "/analytics", event, std::move(completion));
    } else {
        sendDirect(manager, true, "/analytics/noauth", event, std::move(completion));
    }
    return promise.future();
}

Future<Unit> ApiClientServiceImpl::sendDownloadABrom() {
    QL_LOG_DEBUG("sendDownloadABrom");
    Promise<Unit> promise;
    tleApiService_->getEncrypted(getManagerWithDeviceId(false), "/onboarding/sendDownloadABrom", std::nullopt,
                                 plain(promise, "Failed to GET sendDownloadABrom: ", ok200));
    return promise.future();
}

Future<SecretText> ApiClientServiceImpl::getLoginToken() {
    QL_LOG_DEBUG("getting loginToken");
    Promise<SecretText> promise;
    tleApiService_->getEncrypted(getManagerWithDeviceId(false), "/account/loginToken", std::nullopt,
                                 plain(promise, "Failed getting loginToken: ",
                                       [](const auto &response, const auto &object) -> std::optional<SecretText> {
                                           const nlohmann::json *reply = jsonOf(object);
                                           if (!isStatus200(response) || reply == nullptr) return std::nullopt;
                                           return readLoginToken(*reply);
                                       }));
    return promise.future();
}

}  // namespace hearthcore
