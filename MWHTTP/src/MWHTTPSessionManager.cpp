#include "MWHTTP/MWHTTPSessionManager.h"

#include <openssl/evp.h>

#include <cstdio>

namespace mwhttp {

MWHTTPSessionManager::MWHTTPSessionManager(const std::optional<std::string> &baseURL,
                                           const std::optional<URLSessionConfiguration> &configuration)
    : MWURLSessionManager(configuration),
      baseURL_(baseURL),
      parameterSerializer_(MWHTTPRequestSerializer::serializer()),
      bodySerializer_(MWJSONRequestSerializer::serializer()) {
    setResponseSerializer(MWJSONResponseSerializer::serializer());
}

std::shared_ptr<MWHTTPSessionManager> MWHTTPSessionManager::sessionManager() {
    return create();
}

std::shared_ptr<MWHTTPSessionManager> MWHTTPSessionManager::create(
    const std::optional<std::string> &baseURL, const std::optional<URLSessionConfiguration> &configuration) {
    std::shared_ptr<MWHTTPSessionManager> manager(new MWHTTPSessionManager(baseURL, configuration));
    attachSession(manager);
    manager->setChallengeHandler(MWChallengeHandler::create());
    return manager;
}

void MWHTTPSessionManager::setValueForSessionHeaderField(const std::optional<std::string> &value,
                                                         const std::string &field) {
    auto it = SessionHeaderFields_.find(field);
    if (it != SessionHeaderFields_.end()) SessionHeaderFields_.erase(it);
    if (value) SessionHeaderFields_.emplace(field, *value);
}

void MWHTTPSessionManager::authorizeRequestsWithUsername(const std::string &username, const std::string &password) {
    std::string plain = username + ":" + password;
    std::string encoded(4 * ((plain.size() + 2) / 3) + 1, '\0');
    int length = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(encoded.data()),
                                 reinterpret_cast<const unsigned char *>(plain.data()), static_cast<int>(plain.size()));
    encoded.resize(length > 0 ? static_cast<size_t>(length) : 0);
    setValueForSessionHeaderField("Basic " + encoded, "Authorization");
}

std::string MWHTTPSessionManager::requestURLWithPath(const std::string &path) const {
    if (!baseURL_) return path;
    std::string base = *baseURL_;
    if (path.empty()) return base;
    bool baseSlash = !base.empty() && base.back() == '/';
    bool pathSlash = path.front() == '/';
    if (baseSlash && pathSlash) return base + path.substr(1);
    if (baseSlash || pathSlash) return base + path;
    return base + "/" + path;
}

std::shared_ptr<URLSessionDataTask> MWHTTPSessionManager::GET(const std::string &path,
                                                              const std::optional<Parameters> &parameters,
                                                              TaskCompletion completion) {
    return GET(path, parameters, SessionHeaderFields_, std::move(completion));
}

std::shared_ptr<URLSessionDataTask> MWHTTPSessionManager::GET(const std::string &path,
                                                              const std::optional<Parameters> &parameters,
                                                              const std::optional<HeaderFields> &headers,
                                                              TaskCompletion completion) {
    return send("GET", path, parameters, headers, parameterSerializer_, std::move(completion));
}

std::shared_ptr<URLSessionDataTask> MWHTTPSessionManager::POST(const std::string &path,
                                                               const std::optional<Parameters> &parameters,
                                                               TaskCompletion completion) {
    return POST(path, parameters, SessionHeaderFields_, parameterSerializer_, std::move(completion));
}

std::shared_ptr<URLSessionDataTask> MWHTTPSessionManager::POSTBody(const std::string &path,
                                                                   const std::optional<Parameters> &body,
                                                                   TaskCompletion completion) {
    return POST(path, body, SessionHeaderFields_, bodySerializer_, std::move(completion));
}

std::shared_ptr<URLSessionDataTask> MWHTTPSessionManager::POST(
    const std::string &path, const std::optional<Parameters> &parameters, const std::optional<HeaderFields> &headers,
    const std::shared_ptr<MWURLRequestSerialization> &serializer, TaskCompletion completion) {
    return send("POST", path, parameters, headers, serializer, std::move(completion));
}

std::shared_ptr<URLSessionDataTask> MWHTTPSessionManager::send(
    const std::string &method, const std::string &path, const std::optional<Parameters> &parameters,
    const std::optional<HeaderFields> &headers, const std::shared_ptr<MWURLRequestSerialization> &serializer,
    TaskCompletion completion) {
    std::string url = requestURLWithPath(path);
    HeaderFields fields = headers.value_or(HeaderFields{});
    std::optional<Error> error;
    std::optional<URLRequest> request;
    if (serializer) request = serializer->requestWithURL(url, method, parameters, fields, error);
    if (error || !request) {
        std::fprintf(stderr, "%s Serialization error: %s\n", method.c_str(),
                     error ? error->description().c_str() : "no serializer");
        return nullptr;
    }
    return performRequest(*request, std::move(completion));
}

std::shared_ptr<URLSessionDataTask> MWHTTPSessionManager::performRequest(const URLRequest &request,
                                                                         TaskCompletion completion) {
    auto task = dataTaskWithRequest(request, std::move(completion));
    task->resume();
    return task;
}

}  // namespace mwhttp
