// Certificates, public keys, server trusts and authentication challenges, over OpenSSL's X.509 verification.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MWHTTP/Export.h"
#include "MWHTTP/Types.h"

using X509 = struct x509_st;
using X509_STORE = struct x509_store_st;

namespace mwhttp {

// One X.509 certificate; equal when their DER bytes are.
class MWHTTP_EXPORT Certificate {
public:
    // From DER bytes; none when they are not one certificate.
    static std::optional<Certificate> fromDER(const Data &der);
    // Takes a reference of its own on the certificate.
    static Certificate fromX509(X509 *cert);

    const Data &der() const { return der_; }
    X509 *x509() const { return cert_.get(); }
    // The subject in one line, for logs.
    std::string description() const;

    bool operator==(const Certificate &other) const { return der_ == other.der_; }

private:
    std::shared_ptr<X509> cert_;
    Data der_;
};

// Whether the certificate is for the host: an IP address among its IP address names, a host name among its DNS
// names, a wildcard standing only for a whole leftmost label. The subject's common name never counts.
MWHTTP_EXPORT bool certificateNamesHost(X509 *certificate, const std::string &host);

// A public key as its DER SubjectPublicKeyInfo; equal when those bytes are.
class MWHTTP_EXPORT PublicKey {
public:
    static std::optional<PublicKey> fromCertificate(const Certificate &cert);
    const Data &subjectPublicKeyInfo() const { return spki_; }
    bool operator==(const PublicKey &other) const { return spki_ == other.spki_; }

private:
    Data spki_;
};

// What an evaluation ended in; proceed and unspecified are the two successes.
enum class TrustResult : unsigned {
    invalid = 0,
    proceed = 1,
    deny = 3,
    unspecified = 4,
    recoverableTrustFailure = 5,
    fatalTrustFailure = 6,
    otherError = 7,
};

inline bool trustSucceeded(TrustResult r) {
    return r == TrustResult::proceed || r == TrustResult::unspecified;
}

// The policy of an evaluation: basic X.509 path validation, or a TLS server certificate for a host.
struct MWHTTP_EXPORT TrustPolicy {
    static TrustPolicy basicX509() { return {}; }
    static TrustPolicy ssl(std::string host) { return {true, std::move(host)}; }
    bool sslServer = false;
    std::string host;
};

struct MWHTTP_EXPORT TrustEvaluation {
    TrustResult result = TrustResult::invalid;
    int verifyError = 0;             // OpenSSL's X509_V_ERR_* code; 0 on success
    std::vector<Certificate> chain;  // the chain verification built, leaf first, anchor last; empty on failure
};

// The certificates a server presented, with the trust store of the standard evaluation.
class MWHTTP_EXPORT ServerTrust {
public:
    // certificates: as presented, leaf first. store: the standard anchors (a reference is taken); none means
    // the system's default store.
    ServerTrust(std::vector<Certificate> certificates, X509_STORE *store = nullptr);

    const std::vector<Certificate> &certificates() const { return certificates_; }
    size_t certificateCount() const { return certificates_.size(); }

    // Builds and verifies a chain from the presented certificates. With anchors, only they may anchor it (and
    // any of them may, a non-root included); without, the standard store does.
    TrustEvaluation evaluate(const TrustPolicy &policy,
                             const std::optional<std::vector<Certificate>> &anchors = std::nullopt) const;

private:
    std::vector<Certificate> certificates_;
    std::shared_ptr<X509_STORE> store_;
};

inline constexpr const char *kAuthenticationMethodServerTrust = "NSURLAuthenticationMethodServerTrust";
inline constexpr const char *kAuthenticationMethodHTTPBasic = "NSURLAuthenticationMethodHTTPBasic";

struct MWHTTP_EXPORT ProtectionSpace {
    std::string host;
    int port = 0;
    std::string authenticationMethod = kAuthenticationMethodServerTrust;
    std::shared_ptr<const ServerTrust> serverTrust;
};

struct MWHTTP_EXPORT AuthenticationChallenge {
    ProtectionSpace protectionSpace;
    // "<host>:<port> <method>", for logs.
    std::string description() const;
};

// Accepts the server trust it was made for.
struct MWHTTP_EXPORT Credential {
    static std::optional<Credential> forTrust(const std::shared_ptr<const ServerTrust> &trust);
    std::shared_ptr<const ServerTrust> trust;
};

enum class ChallengeDisposition {
    useCredential,
    performDefaultHandling,
    cancelAuthenticationChallenge,
    rejectProtectionSpace,
};

// Answers a challenge once; later calls are ignored.
using ChallengeCompletionHandler = std::function<void(ChallengeDisposition, std::optional<Credential>)>;

}  // namespace mwhttp
