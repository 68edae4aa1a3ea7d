// The service's own certificate authority and its leaf for 127.0.0.1 and ::1, both RSA-2048, kept in the data
// folder and made on first start. The leaf's key is 0600, made so again on every start; the authority's key
// signs the leaf and is then dropped, never written.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace localservice {

struct ServiceCertificates {
    std::string ca_file;    // PEM of the authority: what a client trusts
    std::string leaf_file;  // PEM of the leaf, then the authority
    std::string key_file;   // PEM of the leaf's private key
    // Base64 of the SHA-256 of the SubjectPublicKeyInfo of the leaf and of the authority.
    std::vector<std::string> spki_pins;
};

// Loads the certificates of `folder`, making them afresh when any file is missing, the leaf no longer verifies
// under the authority, or either ends within 30 days of `now`. Throws std::runtime_error.
ServiceCertificates load_or_make_certificates(const std::string &folder, std::time_t now = std::time(nullptr));

}  // namespace localservice
