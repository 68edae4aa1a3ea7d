// Decides whether a server's certificate chain is accepted: standard evaluation, public-key or certificate
// pinning, trusted-host exclusion and a fingerprint fallback.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MWHTTP/Export.h"
#include "MWHTTP/Trust.h"

namespace mwhttp {

class MWURLSessionManager;
class MWURLSessionLogManager;

enum : unsigned {
    kSSLPinningModeNone = 0,
    kSSLPinningModePublicKey = 1,
    kSSLPinningModeCertificate = 2,
};

enum : unsigned {
    kSSLPinningExclusionModeSkip = 0,
    kSSLPinningExclusionModeSkipWhenTrusted = 1,
};

enum : unsigned {
    kFingerprintMD5 = 0,
    kFingerprintSHA256 = 1,
};

class MWHTTP_EXPORT MWChallengeHandler {
public:
    MWChallengeHandler();
    static std::shared_ptr<MWChallengeHandler> create() { return std::make_shared<MWChallengeHandler>(); }
    static std::shared_ptr<MWChallengeHandler> challengeHandlerWithSSLPinningMode(unsigned mode);
    static std::shared_ptr<MWChallengeHandler> challengeHandlerWithSSLPinningMode(
        unsigned mode, const std::vector<std::string> &pinnedCertificatePaths);

    static std::vector<std::string> validCertTypes();
    // The files of the bundle directory (top level) with extension "cer", then those with "der", by name.
    static std::vector<std::string> retrieveCertificatePathsInBundle(const std::string &bundlePath);

    unsigned SSLPinningMode() const { return SSLPinningMode_; }
    void setSSLPinningMode(unsigned mode) { SSLPinningMode_ = mode; }
    unsigned FallBackSSLPinningMode() const { return FallBackSSLPinningMode_; }
    void setFallBackSSLPinningMode(unsigned mode) { FallBackSSLPinningMode_ = mode; }
    unsigned SSLPinningExclusionMode() const { return SSLPinningExclusionMode_; }
    void setSSLPinningExclusionMode(unsigned mode) { SSLPinningExclusionMode_ = mode; }
    bool excludeTrustedHosts() const { return excludeTrustedHosts_; }
    void setExcludeTrustedHosts(bool exclude) { excludeTrustedHosts_ = exclude; }
    const std::vector<std::string> &trustedHosts() const { return trustedHosts_; }
    void setTrustedHosts(std::vector<std::string> hosts) { trustedHosts_ = std::move(hosts); }
    const std::vector<std::string> &fallBackResources() const { return fallBackResources_; }
    void setFallBackResources(std::vector<std::string> paths) { fallBackResources_ = std::move(paths); }
    bool validateDomain() const { return validateDomain_; }
    void setValidateDomain(bool validate) { validateDomain_ = validate; }
    const std::vector<std::string> &pinnedCertificatePaths() const { return pinnedCertificatePaths_; }
    const std::optional<std::vector<PublicKey>> &pinnedPublicKeys() const { return pinnedPublicKeys_; }

    std::shared_ptr<MWURLSessionManager> sessionManager() const { return sessionManager_.lock(); }
    void setSessionManager(const std::weak_ptr<MWURLSessionManager> &manager) { sessionManager_ = manager; }

    void setPinnedCertificatePaths(const std::vector<std::string> &paths);
    void validateFilePathForCert(const std::string &path) const;
    void extractPinnedPublicKeys();
    std::vector<Certificate> getPinnedCertificates() const;
    static std::optional<Certificate> certificateRefFromCertAtPath(const std::string &path);
    static std::vector<PublicKey> publicKeyFromCertificates(const std::vector<Certificate> &certificates);
    static std::vector<PublicKey> extractPublicKeysFromTrust(const std::vector<Certificate> &chain);

    void excludeTrustedHosts(const std::vector<std::string> &hosts, unsigned exclusionMode);
    void setFallBackSSLPinningMode(unsigned mode, const std::vector<std::string> &resources);

    bool shouldExcludeTrustedHostFor(const AuthenticationChallenge &challenge) const;
    bool authorizeCredentialsForChallenge(const AuthenticationChallenge &challenge) const;
    bool fallBackAuthorizedChallenge(const AuthenticationChallenge &challenge) const;

    // The digest of the DER bytes as upper-case hexadecimal without separators.
    static std::string certificateFingerprint(const Certificate &certificate, unsigned type);
    static size_t lengthWithType(unsigned type) { return type == kFingerprintMD5 ? 16 : 32; }

private:
    std::shared_ptr<MWURLSessionLogManager> log() const;
    // The standard evaluation: the session's trust store with the TLS server policy for the challenge's host.
    static TrustEvaluation standardEvaluation(const AuthenticationChallenge &challenge);
    bool fallBackAuthorizedChain(const std::vector<Certificate> &verifiedChain) const;

    unsigned SSLPinningMode_ = kSSLPinningModeNone;
    unsigned FallBackSSLPinningMode_ = 0;
    unsigned SSLPinningExclusionMode_ = kSSLPinningExclusionModeSkip;
    bool excludeTrustedHosts_ = false;
    std::vector<std::string> trustedHosts_;
    std::vector<std::string> fallBackResources_;
    std::weak_ptr<MWURLSessionManager> sessionManager_;
    bool validateDomain_ = false;
    std::vector<std::string> pinnedCertificatePaths_;
    std::optional<std::vector<PublicKey>> pinnedPublicKeys_;
};

}  // namespace mwhttp
