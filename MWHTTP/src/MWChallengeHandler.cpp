#include "MWHTTP/MWChallengeHandler.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "MWHTTP/MWURLSessionManager.h"

namespace mwhttp {

namespace {

std::optional<Data> readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return Data(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string extensionOf(const std::string &path) {
    std::string name = std::filesystem::path(path).filename().string();
    auto dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

}  // namespace

MWChallengeHandler::MWChallengeHandler() {
    setPinnedCertificatePaths({});
}

std::shared_ptr<MWChallengeHandler> MWChallengeHandler::challengeHandlerWithSSLPinningMode(unsigned mode) {
    auto handler = create();
    handler->setSSLPinningMode(mode);
    return handler;
}

std::shared_ptr<MWChallengeHandler> MWChallengeHandler::challengeHandlerWithSSLPinningMode(
    unsigned mode, const std::vector<std::string> &pinnedCertificatePaths) {
    auto handler = challengeHandlerWithSSLPinningMode(mode);
    handler->setPinnedCertificatePaths(pinnedCertificatePaths);
    return handler;
}

std::vector<std::string> MWChallengeHandler::validCertTypes() {
    return {"cer", "der"};
}

std::vector<std::string> MWChallengeHandler::retrieveCertificatePathsInBundle(const std::string &bundlePath) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto &type : validCertTypes()) {
        std::vector<std::string> ofType;
        for (const auto &entry : std::filesystem::directory_iterator(bundlePath, ec)) {
            if (entry.is_regular_file(ec) && extensionOf(entry.path().string()) == type) {
                ofType.push_back(entry.path().string());
            }
        }
        std::sort(ofType.begin(), ofType.end());
        out.insert(out.end(), ofType.begin(), ofType.end());
    }
    return out;
}

std::shared_ptr<MWURLSessionLogManager> MWChallengeHandler::log() const {
    auto manager = sessionManager_.lock();
    if (manager) return manager->logManager();
    // Not attached to a manager: the lines reach no log.
    static const auto *silent = new std::shared_ptr<MWURLSessionLogManager>(std::make_shared<MWURLSessionLogManager>());
    return *silent;
}

void MWChallengeHandler::setPinnedCertificatePaths(const std::vector<std::string> &paths) {
    for (const auto &path : paths) validateFilePathForCert(path);
    pinnedCertificatePaths_ = paths;
    extractPinnedPublicKeys();
}

void MWChallengeHandler::validateFilePathForCert(const std::string &path) const {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) log()->logErrorStr(path + " is not a valid file path");
    auto types = validCertTypes();
    if (std::find(types.begin(), types.end(), extensionOf(path)) == types.end()) {
        log()->logErrorStr(std::filesystem::path(path).filename().string() + " is not a valid certificate type.");
    }
}

void MWChallengeHandler::extractPinnedPublicKeys() {
    if (pinnedCertificatePaths_.empty()) {
        pinnedPublicKeys_.reset();
        return;
    }
    std::vector<PublicKey> keys;
    for (const auto &cert : getPinnedCertificates()) {
        for (auto &key : publicKeyFromCertificates({cert})) keys.push_back(std::move(key));
    }
    pinnedPublicKeys_ = std::move(keys);
}

std::vector<Certificate> MWChallengeHandler::getPinnedCertificates() const {
    std::vector<Certificate> out;
    for (const auto &path : pinnedCertificatePaths_) {
        if (auto cert = certificateRefFromCertAtPath(path)) out.push_back(std::move(*cert));
    }
    return out;
}

std::optional<Certificate> MWChallengeHandler::certificateRefFromCertAtPath(const std::string &path) {
    auto bytes = readFile(path);
    if (!bytes) return std::nullopt;
    return Certificate::fromDER(*bytes);
}

std::vector<PublicKey> MWChallengeHandler::publicKeyFromCertificates(const std::vector<Certificate> &certificates) {
    std::vector<PublicKey> out;
    if (certificates.empty()) return out;
    if (auto key = PublicKey::fromCertificate(certificates.front())) out.push_back(std::move(*key));
    return out;
}

std::vector<PublicKey> MWChallengeHandler::extractPublicKeysFromTrust(const std::vector<Certificate> &chain) {
    std::vector<PublicKey> out;
    for (const auto &cert : chain) {
        for (auto &key : publicKeyFromCertificates({cert})) out.push_back(std::move(key));
    }
    return out;
}

void MWChallengeHandler::excludeTrustedHosts(const std::vector<std::string> &hosts, unsigned exclusionMode) {
    SSLPinningExclusionMode_ = exclusionMode;
    trustedHosts_ = hosts;
    excludeTrustedHosts_ = !hosts.empty();
}

void MWChallengeHandler::setFallBackSSLPinningMode(unsigned mode, const std::vector<std::string> &resources) {
    FallBackSSLPinningMode_ = mode;
    fallBackResources_ = resources;
}

TrustEvaluation MWChallengeHandler::standardEvaluation(const AuthenticationChallenge &challenge) {
    const auto &trust = challenge.protectionSpace.serverTrust;
    if (!trust) return {};
    return trust->evaluate(TrustPolicy::ssl(challenge.protectionSpace.host));
}

bool MWChallengeHandler::shouldExcludeTrustedHostFor(const AuthenticationChallenge &challenge) const {
    if (!excludeTrustedHosts_) return false;
    for (const auto &entry : trustedHosts_) {
        if (challenge.protectionSpace.host.find(entry) == std::string::npos) continue;
        switch (SSLPinningExclusionMode_) {
            case kSSLPinningExclusionModeSkip:
                return true;
            case kSSLPinningExclusionModeSkipWhenTrusted:
                return trustSucceeded(standardEvaluation(challenge).result);
            default:
                return false;
        }
    }
    return false;
}

bool MWChallengeHandler::authorizeCredentialsForChallenge(const AuthenticationChallenge &challenge) const {
    auto logger = log();
    if (SSLPinningMode_ == kSSLPinningModeNone) {
        logger->logInfo("Skipping ssl pinning, mode is set to none");
        return trustSucceeded(standardEvaluation(challenge).result);
    }
    if (shouldExcludeTrustedHostFor(challenge)) {
        logger->logInfo("Skipping ssl pinning, excluding trusted host");
        return trustSucceeded(standardEvaluation(challenge).result);
    }
    logger->logVerbose("Running SSL pinning...");
    const auto &trust = challenge.protectionSpace.serverTrust;
    if (!trust || trust->certificateCount() == 0) {
        logger->logErrorStr("No remote certificates");
        return false;
    }
    std::vector<Certificate> pinned = getPinnedCertificates();
    logger->logVerbose("Pinned certificate count: " + std::to_string(pinned.size()));
    for (const auto &cert : trust->certificates()) logger->logVerbose("Remote Certificate: " + cert.description());

    TrustPolicy policy = validateDomain_ ? TrustPolicy::ssl(challenge.protectionSpace.host) : TrustPolicy::basicX509();
    std::optional<std::vector<Certificate>> anchors;
    if (SSLPinningMode_ == kSSLPinningModeCertificate) anchors = pinned;
    TrustEvaluation evaluation = trust->evaluate(policy, anchors);
    if (!trustSucceeded(evaluation.result)) {
        logger->logErrorStr("Failed to validate certificate, result: " +
                            std::to_string(static_cast<unsigned>(evaluation.result)));
        return fallBackAuthorizedChallenge(challenge);
    }

    // Only the chain that verification built counts: a peer may append any certificate to what it sends.
    if (SSLPinningMode_ == kSSLPinningModePublicKey && pinnedPublicKeys_) {
        for (const auto &key : extractPublicKeysFromTrust(evaluation.chain)) {
            if (std::find(pinnedPublicKeys_->begin(), pinnedPublicKeys_->end(), key) != pinnedPublicKeys_->end()) {
                logger->logVerbose("Pinned public key verified");
                return true;
            }
        }
    } else if (SSLPinningMode_ == kSSLPinningModeCertificate) {
        for (const auto &cert : evaluation.chain) {
            logger->logVerbose(cert.description());
            if (std::find(pinned.begin(), pinned.end(), cert) != pinned.end()) {
                logger->logVerbose("Pinned certificate verified");
                return true;
            }
        }
    }
    logger->logErrorStr("Failed to authorize challenge " + challenge.description() + ", attempting fallback");
    return fallBackAuthorizedChain(evaluation.chain);
}

bool MWChallengeHandler::fallBackAuthorizedChallenge(const AuthenticationChallenge &challenge) const {
    auto logger = log();
    if (FallBackSSLPinningMode_ == 0) {
        logger->logInfo("No SSL pinning fallback");
        return false;
    }
    // The fingerprints vouch for the anchor of a chain the standard evaluation accepts, never for a
    // certificate the peer merely sent along.
    TrustEvaluation evaluation = standardEvaluation(challenge);
    if (!trustSucceeded(evaluation.result)) {
        logger->logErrorStr("Failed to validate certificate, result: " +
                            std::to_string(static_cast<unsigned>(evaluation.result)));
        return false;
    }
    return fallBackAuthorizedChain(evaluation.chain);
}

bool MWChallengeHandler::fallBackAuthorizedChain(const std::vector<Certificate> &verifiedChain) const {
    auto logger = log();
    if (FallBackSSLPinningMode_ == 0) {
        logger->logInfo("No SSL pinning fallback");
        return false;
    }
    if (fallBackResources_.empty()) {
        logger->logErrorStr("No fallback resources!");
        return false;
    }
    if (verifiedChain.empty()) return false;
    const Certificate &last = verifiedChain.back();
    for (const auto &path : fallBackResources_) {
        nlohmann::json table;
        std::optional<Error> readError;
        if (auto bytes = readFile(path)) {
            try {
                table = nlohmann::json::parse(bytes->begin(), bytes->end());
            } catch (const nlohmann::json::exception &e) {  // syntax errors and numbers out of range alike
                readError = Error{kJSONErrorDomain, e.id, e.what()};
            }
        }
        if (!table.is_object() || table.empty()) {
            logger->logErrorStr("Failed to parse fallback resource");
            logger->logError(readError);
            continue;
        }
        std::string md5 = certificateFingerprint(last, kFingerprintMD5);
        logger->logVerbose("Remote certificate md5: " + md5);
        auto entry = table.find(md5);
        if (entry == table.end()) continue;
        std::string sha256 = certificateFingerprint(last, kFingerprintSHA256);
        logger->logVerbose("Remote certificate sha256: " + sha256);
        if (entry->is_string() && entry->get<std::string>() == sha256) {
            logger->logVerbose("Remote certificate matched, passing authorization");
            return true;
        }
        logger->logErrorStr("Remote certificate match failed, failing authorization");
        return false;
    }
    logger->logErrorStr("No matching md5 fingerprint found");
    return false;
}

std::string MWChallengeHandler::certificateFingerprint(const Certificate &certificate, unsigned type) {
    const EVP_MD *md = type == kFingerprintMD5 ? EVP_md5() : EVP_sha256();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(certificate.der().data(), certificate.der().size(), digest, &length, md, nullptr) != 1) {
        return {};
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0x0F];
    }
    return out;
}

}  // namespace mwhttp
