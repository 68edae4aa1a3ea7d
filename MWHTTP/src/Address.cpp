// Addresses and dates read by libcurl (its URL parser and curl_getdate); what is ours is only what the session
// asks of an address on top: an http or https scheme, a host, a port from 1 to 65535, no space or control byte,
// and the parts written again in the forms a request sends.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "MWHTTP/Wire.h"
#include "MWHTTP/src/CurlLibrary.h"

namespace mwhttp {

namespace {

struct URLHandleFree {
    void operator()(CURLU *handle) const { curl_url_cleanup(handle); }
};
using URLHandle = std::unique_ptr<CURLU, URLHandleFree>;

// One part of a parsed address; none when it has none.
std::optional<std::string> part(CURLU *handle, CURLUPart which, unsigned flags = 0) {
    char *text = nullptr;
    if (curl_url_get(handle, which, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
}

bool hasSpaceOrControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c <= 0x20 || c == 0x7F;
    });
}

std::optional<URLParts> partsOf(CURLU *handle) {
    URLParts parts;
    auto scheme = part(handle, CURLUPART_SCHEME);
    auto host = part(handle, CURLUPART_HOST);
    auto port = part(handle, CURLUPART_PORT, CURLU_DEFAULT_PORT);
    auto path = part(handle, CURLUPART_PATH);
    if (!scheme || !host || !port || !path || host->empty()) return std::nullopt;
    parts.scheme = *scheme;
    std::transform(parts.scheme.begin(), parts.scheme.end(), parts.scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (parts.scheme != "http" && parts.scheme != "https") return std::nullopt;
    std::string name = *host;
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);
        parts.ipv6 = true;
    }
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    parts.host = std::move(name);
    const int number = std::atoi(port->c_str());
    if (number < 1 || number > 65535) return std::nullopt;
    parts.port = number;
    parts.target = path->empty() ? "/" : *path;
    if (auto query = part(handle, CURLUPART_QUERY)) parts.target += "?" + *query;
    return parts;
}

}  // namespace

std::string URLParts::authority(bool withDefaultPort) const {
    std::string text = ipv6 ? "[" + host + "]" : host;
    if (withDefaultPort || port != (tls() ? 443 : 80)) text += ":" + std::to_string(port);
    return text;
}

std::string URLParts::origin() const {
    return scheme + "://" + authority(true);
}

std::string URLParts::hostHeader() const {
    return authority(false);
}

std::string URLParts::text() const {
    return scheme + "://" + hostHeader() + target;
}

namespace {

std::optional<URLParts> parseOnce(std::string_view url) {
    if (hasSpaceOrControl(url)) return std::nullopt;
    // libcurl takes "https:///x" as the host "x"; an address names its host right after the two slashes.
    const auto separator = url.find("://");
    if (separator == std::string_view::npos || url.substr(separator + 3, 1) == "/") return std::nullopt;
    detail::initialiseCurl();
    URLHandle handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    return partsOf(handle.get());
}

}  // namespace

std::optional<URLParts> parseURL(std::string_view url) {
    auto parts = parseOnce(url);
    if (!parts) return std::nullopt;
    // A host written in escapes (or as a short numeric form) reads as another text once written again ("4%2e3"
    // is "4.3", which is 4.0.0.3): the parts are those of the address as written again, so that they name the
    // host the connection goes to and compare equal however the address spelled it.
    auto again = parseOnce(parts->text());
    if (!again || again->host == parts->host) return again ? parts : std::nullopt;
    auto settled = parseOnce(again->text());
    if (!settled || settled->host != again->host) return std::nullopt;
    return again;
}

std::optional<std::string> resolveReference(std::string_view base, std::string_view reference) {
    if (!parseURL(base) || hasSpaceOrControl(reference)) return std::nullopt;
    detail::initialiseCurl();
    URLHandle handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, std::string(base).c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    // An empty reference is the base itself (libcurl would drop its last segment).
    if (!reference.empty() && curl_url_set(handle.get(), CURLUPART_URL, std::string(reference).c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    auto full = part(handle.get(), CURLUPART_URL);
    auto parts = full ? parseURL(*full) : std::nullopt;
    if (!parts) return std::nullopt;
    return parts->text();
}

std::optional<std::string> redirectLocation(const HTTPURLResponse &response) {
    const long status = response.statusCode;
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) return std::nullopt;
    auto location = response.allHeaderFields.find(std::string_view("Location"));
    if (location == response.allHeaderFields.end()) return std::nullopt;
    return resolveReference(response.url, location->second);
}

std::optional<std::int64_t> parseHTTPDate(std::string_view text) {
    // A date is some thirty characters; a text much longer, or with a NUL that would end it early, is none.
    if (text.empty() || text.size() > 128 || text.find('\0') != std::string_view::npos) return std::nullopt;
    detail::initialiseCurl();
    const time_t seconds = curl_getdate(std::string(text).c_str(), nullptr);
    if (seconds == -1) return std::nullopt;
    return static_cast<std::int64_t>(seconds);
}

}  // namespace mwhttp
