#include "MWHTTP/MWURLSessionLogManager.h"

#include <algorithm>
#include <cctype>

namespace mwhttp {

bool isCredentialHeader(std::string_view name) {
    std::string lowered(name);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Covers Authorization, Proxy-Authorization, Cookie, Set-Cookie and the product's own cookie headers
    // ("quenlock-cookie", "set-quenlock-cookie" in any spelling).
    return lowered.find("authorization") != std::string::npos || lowered.find("cookie") != std::string::npos;
}

std::string logHeaders(const HeaderFields &headers) {
    std::string list;
    for (const auto &[name, value] : headers) {
        list += name + " : " + (isCredentialHeader(name) ? std::string() : value) + "\n";
    }
    auto lastEnd = list.rfind('\n');
    if (lastEnd != std::string::npos) list.erase(lastEnd, 1);
    return "\n\nHeaders: [\n" + list + " ]";
}

void MWURLSessionLogManager::logInfo(const std::string &line) const {
    if (enabled()) logger_(line);
}

void MWURLSessionLogManager::logVerbose(const std::string &line) const {
    if (enabled() && logLevel_ == 2) logger_(line);
}

void MWURLSessionLogManager::logErrorStr(const std::string &line) const {
    if (enabled()) logger_("MWHTTPError: " + line);
}

void MWURLSessionLogManager::logError(const std::optional<Error> &error) const {
    if (error && enabled()) logger_("MWHTTPError: " + error->description());
}

void MWURLSessionLogManager::logRequest(const std::optional<URLRequest> &request) const {
    if (request) logRequest(*request);
}

void MWURLSessionLogManager::logRequest(const URLRequest &request) const {
    if (!enabled()) return;
    std::string line = " Request: " + request.httpMethod + " " + request.url;
    if (logLevel_ == 2) line += logHeaders(request.allHTTPHeaderFields);
    logger_(line);
}

void MWURLSessionLogManager::logResponse(const std::optional<HTTPURLResponse> &response,
                                         const std::optional<ResponseObject> &responseObject) const {
    if (!response || !enabled()) return;
    std::string line = " Response: " + response->url + " Status: " + std::to_string(response->statusCode);
    if (logLevel_ == 2) {
        line += logHeaders(response->allHeaderFields);
        line += "\nResponse Object: " + describe(responseObject) + "\n";
    }
    logger_(line);
}

}  // namespace mwhttp
