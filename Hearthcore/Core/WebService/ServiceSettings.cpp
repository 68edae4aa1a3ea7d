#include "Hearthcore/Core/WebService/ServiceSettings.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>

#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Core/Platform/AppInfo.h"

namespace hearthcore {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// An https origin with a host and no path.
bool isHTTPSOrigin(const std::string &text) {
    static const std::regex origin(R"(https://[A-Za-z0-9.\-\[\]:]+)");
    return std::regex_match(text, origin);
}

// The standard Base64 of 32 bytes: an SPKI pin or an Ed25519 public key.
bool isPin(const std::string &text) {
    static const std::regex pin(R"([A-Za-z0-9+/]{43}=)");
    return std::regex_match(text, pin);
}

SharedError unusable(const std::string &why) {
    return SharedError::generalError("service file: " + why);
}

}  // namespace

// --- The product's own service: settings of the build ---
ServiceSettings ServiceSettings::builtIn() {
    ServiceSettings s;
    s.apiRoot = "https://api.quenlock.com";
    s.siteRoot = "https://www.quenlock.com";
    s.publicSuffixListURL = "https://publicsuffix.org/list/public_suffix_list.dat";
    s.faviconArchiveURL = "https://static.quenlock.com/favicons/v1.4/favicons.zip";
    s.pinnedDomain = "quenlock.com";
    s.includeSubdomains = true;
    // The SPKI SHA-256 digests of the product service's current and backup keys. These two are stand-ins of the
    // right form until the service's keys are issued; a build for the real service sets them.
    s.spkiPins = {"cXVlbmxvY2sgcHJvZHVjdCBrZXkgcGluOiBjdXJyZW4=", "cXVlbmxvY2sgcHJvZHVjdCBrZXkgcGluOiBiYWNrdXA="};
    s.updateFeedURL = "https://www.quenlock.com/update/feed";
    // The public half of the product's feed-signing key; a build for the real service sets the issued one.
    s.updateFeedPublicKey = "Fwz+FsJrNV+N0HwKkQBG3yVNPW0volMQkLYgl5GJqOs=";
    return s;
}

Result<ServiceSettings> ServiceSettings::fromFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return unusable("cannot open " + path);
    std::string text;
    text.resize(kMaxFileBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxFileBytes) return unusable("larger than 64 KiB");
    Json file = Json::parse(text, nullptr, false);
    if (!file.is_object()) return unusable("not a JSON object");
    auto textOf = [&](const char *name) -> std::optional<std::string> {
        auto it = file.find(name);
        if (it == file.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    ServiceSettings s;
    auto api = textOf("api_root");
    if (!api || !isHTTPSOrigin(*api)) return unusable("\"api_root\" is not an https origin");
    s.apiRoot = *api;
    s.siteRoot = textOf("site_root").value_or(*api);
    s.publicSuffixListURL = textOf("public_suffix_list_url").value_or("");
    s.faviconArchiveURL = textOf("favicon_archive_url").value_or("");
    s.caFile = textOf("ca_file").value_or("");
    auto pins = file.find("spki_pins");
    if (pins == file.end() || !pins->is_array() || pins->empty()) return unusable("no \"spki_pins\"");
    for (const auto &pin : *pins) {
        if (!pin.is_string() || !isPin(pin.get<std::string>())) return unusable("a pin is not Base64 of 32 bytes");
        s.spkiPins.push_back(pin.get<std::string>());
    }
    s.pinnedDomain = s.apiHost();
    s.includeSubdomains = false;
    s.updateFeedURL = textOf("update_feed_url").value_or(s.siteRoot + "/update/feed");
    if (s.updateFeedURL.rfind("https://", 0) != 0) return unusable("\"update_feed_url\" is not an https address");
    s.updateFeedPublicKey = textOf("update_feed_public_key").value_or(builtIn().updateFeedPublicKey);
    if (!isPin(s.updateFeedPublicKey)) return unusable("\"update_feed_public_key\" is not Base64 of 32 bytes");
    return s;
}

Result<ServiceSettings> ServiceSettings::fromEnvironment() {
    const char *path = std::getenv(kEnvironmentVariable);
    if (path == nullptr || *path == '\0') return builtIn();
    return fromFile(path);
}

std::string ServiceSettings::apiHost() const {
    const std::string prefix = "https://";
    if (apiRoot.compare(0, prefix.size(), prefix) != 0) return "";
    std::string rest = apiRoot.substr(prefix.size());
    rest = rest.substr(0, rest.find('/'));
    if (!rest.empty() && rest.front() == '[') return lower(rest.substr(1, rest.find(']') - 1));
    return lower(rest.substr(0, rest.find(':')));
}

bool ServiceSettings::isPinnedHost(const std::string &host) const {
    const std::string h = lower(host);
    const std::string d = lower(pinnedDomain);
    if (d.empty()) return false;
    if (h == d) return true;
    return includeSubdomains && h.size() > d.size() && h.compare(h.size() - d.size(), d.size(), d) == 0 &&
           h[h.size() - d.size() - 1] == '.';
}

std::string osVersion() {
    return AppInfo::getOSVersion();
}

std::string clientVersion() {
    return AppInfo::getClientVersion();
}

}  // namespace hearthcore
