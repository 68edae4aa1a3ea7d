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

std::string printableLogText(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

std::string redactedURL(std::string_view url) {
    const auto scheme = url.find("://");
    const size_t authorityStart = scheme == std::string_view::npos ? 0 : scheme + 3;
    size_t authorityEnd = url.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string_view::npos) authorityEnd = url.size();
    std::string out(url.substr(0, authorityStart));
    std::string_view authority = url.substr(authorityStart, authorityEnd - authorityStart);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    out += authority;
    std::string_view rest = url.substr(authorityEnd);
    out += rest.substr(0, rest.find_first_of("?#"));
    return out;
}

std::string logHeaders(const HeaderFields &headers) {
    std::string list;
    for (const auto &[name, value] : headers) {
        list += printableLogText(name) + " : " + (isCredentialHeader(name) ? std::string() : printableLogText(value)) +
                "\n";
    }
    auto lastEnd = list.rfind('\n');
    if (lastEnd != std::string::npos) list.erase(lastEnd, 1);
    return "\n\nHeaders: [\n" + list + " ]";
}

std::string MWURLSessionLogManager::loggedURL(const std::string &url) const {
    return printableLogText(logLevel_ == 2 ? std::string_view(url) : std::string_view(redactedURL(url)));
}

// Lines often carry what a server sent (a certificate's names, a reader's error, a media type): every one is
// escaped, at every level.
void MWURLSessionLogManager::logInfo(const std::string &line) const {
    if (enabled()) logger_(printableLogText(line));
}

void MWURLSessionLogManager::logVerbose(const std::string &line) const {
    if (enabled() && logLevel_ == 2) logger_(printableLogText(line));
}

void MWURLSessionLogManager::logErrorStr(const std::string &line) const {
    if (enabled()) logger_("MWHTTPError: " + printableLogText(line));
}

void MWURLSessionLogManager::logError(const std::optional<Error> &error) const {
    if (error && enabled()) logger_("MWHTTPError: " + printableLogText(error->description()));
}

void MWURLSessionLogManager::logRequest(const std::optional<URLRequest> &request) const {
    if (request) logRequest(*request);
}

void MWURLSessionLogManager::logRequest(const URLRequest &request) const {
    if (!enabled()) return;
    std::string line = " Request: " + printableLogText(request.httpMethod) + " " + loggedURL(request.url);
    if (logLevel_ == 2) line += logHeaders(request.allHTTPHeaderFields);
    logger_(line);
}

void MWURLSessionLogManager::logResponse(const std::optional<HTTPURLResponse> &response,
                                         const std::optional<ResponseObject> &responseObject) const {
    if (!response || !enabled()) return;
    std::string line = " Response: " + loggedURL(response->url) + " Status: " + std::to_string(response->statusCode);
    if (logLevel_ == 2) {
        line += logHeaders(response->allHeaderFields);
        line += "\nResponse Object: " + printableLogText(describe(responseObject)) + "\n";
    }
    logger_(line);
}

}  // namespace mwhttp
