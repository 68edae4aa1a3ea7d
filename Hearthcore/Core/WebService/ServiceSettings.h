// Where the web service client connects and what it trusts there: the API and site roots, the download
// addresses, the CA file of the standard verification, the SPKI pins of the API host, and the update feed's
// address with the public key its signature must verify under.
//
// The built-in values are the product's own service (settings of the build). Only the service file named by the
// environment variable QUENLOCK_SERVICE (which the local web service writes) points a client elsewhere; a named
// file that cannot be read is an error, never a silent fall-back to the product's service.
#pragma once

#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Result.h"

namespace hearthcore {

struct HEARTHCORE_EXPORT ServiceSettings {
    std::string apiRoot;  // https scheme and host (and port), no path
    std::string siteRoot;
    std::string publicSuffixListURL;
    std::string faviconArchiveURL;
    std::string caFile;                 // empty: the system's trust store
    std::vector<std::string> spkiPins;  // standard Base64 of SHA-256 digests of SubjectPublicKeyInfo
    std::string pinnedDomain;  // the host whose name (and, when includeSubdomains, whose subdomains) are pinned
    bool includeSubdomains = true;
    std::string updateFeedURL;        // https
    std::string updateFeedPublicKey;  // standard Base64 of the 32-byte Ed25519 key that signs the update feed

    static constexpr const char *kEnvironmentVariable = "QUENLOCK_SERVICE";
    // The largest service file read.
    static constexpr size_t kMaxFileBytes = 64 * 1024;

    static ServiceSettings builtIn();
    // The service file: {"api_root","site_root","public_suffix_list_url","favicon_archive_url","ca_file",
    // "spki_pins", "update_feed_url", "update_feed_public_key"}. The API host is pinned by name alone. Without a
    // feed address the feed is the site root's "/update/feed"; without a feed key the built-in key stands.
    // generalError with a reason when it is unusable.
    static Result<ServiceSettings> fromFile(const std::string &path);
    // The file named by QUENLOCK_SERVICE when it is set, else the built-in values.
    static Result<ServiceSettings> fromEnvironment();

    // The host of the API root ("" when it has none).
    std::string apiHost() const;
    // Whether a host falls under the pins.
    bool isPinnedHost(const std::string &host) const;
};

// "m" + the client's version + "/" + the operating system's version.
HEARTHCORE_EXPORT std::string clientVersion();
// The kernel's version as "major.minor", with ".patch" when it is above 0.
HEARTHCORE_EXPORT std::string osVersion();

}  // namespace hearthcore
