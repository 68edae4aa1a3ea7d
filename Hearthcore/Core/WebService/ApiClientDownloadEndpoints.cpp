// The secret-message endpoint, and the public suffix list fetched from its publisher on a plain session
// (no pinning, no session headers).

#include <algorithm>
#include <chrono>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/WebService/ApiClientServiceImpl.h"
#include "Hearthcore/Core/WebService/ApiClientSupport.h"
#include "MWHTTP/MWChallengeHandler.h"
#include "MWHTTP/MWURLSessionManager.h"
#include "MWHTTP/Wire.h"

namespace hearthcore {

using apiclient::api;
using apiclient::describeError;
using apiclient::jsonOf;

namespace {

// The identifier of a stored message goes into the link as it is, so it must be a plain token: anything that
// could end the query value or start the fragment would change where the link points.
bool isPlainToken(const std::string &text) {
    return !text.empty() && text.size() <= 128 && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
    });
}

// A body kept as its bytes, whatever its type.
class BytesResponseSerializer final : public mwhttp::MWURLResponseSerialization {
public:
    std::optional<mwhttp::ResponseObject> serializedResponseFromURLResponse(
        const std::optional<mwhttp::HTTPURLResponse> &, const mwhttp::Data &data,
        std::optional<mwhttp::Error> &) const override {
        return mwhttp::ResponseObject(std::string(data.begin(), data.end()));
    }
};

// One request on a new plain session, which is let go inside the completion.
void fetchPlain(const ServiceSettings &settings, const std::string &method, double timeoutSeconds,
                mwhttp::TaskCompletion completion) {
    mwhttp::URLSessionConfiguration configuration = mwhttp::URLSessionConfiguration::defaultSessionConfiguration();
    configuration.caFile = settings.caFile;
    configuration.timeoutIntervalForRequest = timeoutSeconds;
    // A download: longer than the few minutes an API call gets, still not for ever.
    configuration.timeoutIntervalForResource = 15 * 60;
    configuration.maximumResponseSize = ApiClientServiceImpl::kMaxPublicSuffixListBytes;
    auto session = mwhttp::MWURLSessionManager::create(configuration);
    session->setResponseSerializer(std::make_shared<BytesResponseSerializer>());
    // The standard verification of the chain and host, and no pins: the list is not the product's service.
    session->setChallengeHandler(mwhttp::MWChallengeHandler::create());
    mwhttp::URLRequest request;
    request.url = settings.publicSuffixListURL;
    request.httpMethod = method;
    auto task =
        session->dataTaskWithRequest(request, [session, completion = std::move(completion)](
                                                  const auto &response, const auto &object, const auto &error) mutable {
            completion(response, object, error);
            session->invalidateSession();
        });
    task->resume();
}

bool isListURL(const std::string &url) {
    return url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
}

}  // namespace

// --- Secret messages ---

Future<std::string> ApiClientServiceImpl::postSecretMessage(const std::string &key, const Json &encryptedMessage,
                                                            bool destroyOnView) {
    QL_LOG_DEBUG("postSecretMessage");
    Promise<std::string> promise;
    auto textOf = [&](const char *name) -> const std::string * {
        if (!encryptedMessage.is_object()) return nullptr;
        auto it = encryptedMessage.find(name);
        return it != encryptedMessage.end() && it->is_string() ? it->get_ptr<const std::string *>() : nullptr;
    };
    const std::string *nonce = textOf("nonce"), *ciphertext = textOf("ciphertext");
    if (nonce == nullptr || ciphertext == nullptr) {
        QL_LOG_WARNING("Invalid encryptedMessage in postSecretMessage");
        promise.failure(api(ApiError::other));
        return promise.future();
    }
    // The key is the secret of the link: it stays in a wiped buffer until the link is handed over.
    auto secret = std::make_shared<SecretText>(key);
    const std::string link = SITE_ROOT() + "/item-share?u=";
    const std::string nonceQuery = "&n=" + queryValue(*nonce) + "#";
    sendDirect(
        getManagerWithDeviceId(true), true, "/secretmessage",
        Json{{"encryptedContent", *ciphertext}, {"destroyOnView", destroyOnView}},
        [promise, secret, link, nonceQuery](const auto &response, const auto &object, const auto &error) mutable {
            std::optional<std::string> id;
            if (const nlohmann::json *reply = jsonOf(object); reply != nullptr && reply->is_string()) {
                id = reply->get<std::string>();
            } else if (object && std::holds_alternative<std::string>(*object)) {
                id = std::get<std::string>(*object);
            }
            const bool stored = !error && response && (response->statusCode == 200 || response->statusCode == 201);
            if (!stored || !id || !isPlainToken(*id)) {
                if (error) QL_LOG_WARNING("postSecretMessage failed: {}", describeError(error));
                promise.failure(api(ApiError::other));
                return;
            }
            promise.success(link + *id + nonceQuery + secret->str());
        });
    return promise.future();
}

// --- The public suffix list ---

bool ApiClientServiceImpl::looksLikePublicSuffixList(std::string_view text) {
    if (text.size() < kMinPublicSuffixListBytes || text.size() > kMaxPublicSuffixListBytes) return false;
    if (text.find("===BEGIN ICANN DOMAINS===") == std::string_view::npos ||
        text.find("===END ICANN DOMAINS===") == std::string_view::npos)
        return false;
    std::size_t rules = 0;
    std::size_t start = 0;
    while (start < text.size() && rules < kMinPublicSuffixRules) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (!line.empty() && line.rfind("//", 0) != 0) ++rules;
        start = end + 1;
    }
    return rules >= kMinPublicSuffixRules;
}

std::optional<Date> ApiClientServiceImpl::parseHTTPDate(const std::string &text) {
    // The IMF-fixdate and both obsolete HTTP forms, in English whatever the locale.
    const std::optional<std::int64_t> seconds = mwhttp::parseHTTPDate(text);
    if (!seconds) return std::nullopt;
    return Date(std::chrono::duration<double>(static_cast<double>(*seconds)));
}

Future<Date> ApiClientServiceImpl::getPublicSuffixListLastModified() {
    Promise<Date> promise;
    if (!isListURL(settings_.publicSuffixListURL)) {
        QL_LOG_ERROR("Invalid public suffix list url");
        promise.failure(api(ApiError::other));
        return promise.future();
    }
    fetchPlain(settings_, "HEAD", 60, [promise](const auto &response, const auto &, const auto &error) mutable {
        if (error || !response || response->statusCode != 200) {
            promise.failure(api(ApiError::other));
            return;
        }
        auto it = response->allHeaderFields.find("Last-Modified");
        if (it == response->allHeaderFields.end()) {
            promise.failure(api(ApiError::other));
            return;
        }
        std::optional<Date> date = parseHTTPDate(it->second);
        if (!date) {
            QL_LOG_ERROR("Couldn't format date for PSL last modified date: {}", it->second.substr(0, 128));
            promise.failure(api(ApiError::other));
            return;
        }
        promise.success(*date);
    });
    return promise.future();
}

Future<std::vector<uint8_t>> ApiClientServiceImpl::getPublicSuffixList() {
    Promise<std::vector<uint8_t>> promise;
    if (!isListURL(settings_.publicSuffixListURL)) {
        QL_LOG_ERROR("Invalid public suffix list url");
        promise.failure(api(ApiError::other));
        return promise.future();
    }
    fetchPlain(settings_, "GET", 60, [promise](const auto &response, const auto &object, const auto &error) mutable {
        const std::string *body = object ? std::get_if<std::string>(&*object) : nullptr;
        if (error || !response || body == nullptr) {
            QL_LOG_ERROR("Couldn't retrieve data for PSL {}", error ? error->localizedDescription : std::string());
            promise.failure(api(ApiError::other));
            return;
        }
        // Only the list itself replaces the held one: an error page or a cut-off body is no list.
        if (response->statusCode != 200 || !looksLikePublicSuffixList(*body)) {
            QL_LOG_ERROR("Couldn't retrieve data for PSL: status {} and {} bytes that are not the list",
                         response->statusCode, body->size());
            promise.failure(api(ApiError::other));
            return;
        }
        promise.success(std::vector<uint8_t>(body->begin(), body->end()));
    });
    return promise.future();
}

}  // namespace hearthcore
