// The keychain in the desktop session's Secret Service, through libsecret: items of the schema
// "com.marrowind.quenlock.Secret" with the attributes "service" and "account", in the default collection. Reads
// and writes may ask the Secret Service to unlock a locked collection, through its prompt; an item that stays
// locked is reported as interactionNotAllowed, never as not found. Secrets cross the bus in the encrypted session
// "dh-ietf1024-sha256-aes128-cbc-pkcs7" (in the clear only with a service that offers nothing else) and stay in
// libsecret's locked memory and wiping buffers up to the caller's.
//
// The process keeps one connection to the service, with one session, on a thread of its own that runs libsecret's
// calls; a service that went away or was replaced gets a new session on the next call. The calls of one operation
// wait at most 25 s together, a prompt at most its limit (5 minutes unless told) before it is dismissed.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/SecretMemory.h"
#include "Hearthcore/Core/Platform/KeychainBackend.h"

namespace hearthcore {

class HEARTHCORE_EXPORT SecretServiceKeychain final : public KeychainBackend {
public:
    static constexpr const char *kSchemaName = "com.marrowind.quenlock.Secret";
    // How long a prompt of the service (a password dialog) may stay open before it is dismissed.
    static constexpr std::chrono::milliseconds kPromptLimit = std::chrono::minutes(5);

    explicit SecretServiceKeychain(std::chrono::milliseconds promptLimit = kPromptLimit) : promptLimit_(promptLimit) {}

    KeychainBackendKind kind() const override { return KeychainBackendKind::secretService; }
    KeychainStatus store(const std::string &service, const std::string &account,
                         std::span<const std::uint8_t> secret) override;
    KeychainStatus load(const std::string &service, const std::string &account, KeychainBytes &secret) override;
    KeychainStatus remove(const std::string &service, const std::string &account) override;
    KeychainStatus removeAll(const std::string &service) override;

private:
    std::chrono::milliseconds promptLimit_;
};

// Items that other programs keep in the Secret Service, read but never written: what the importers use.
namespace secretservice {

struct ItemInfo {
    std::string path;  // the item's D-Bus object path: the reference by which its secret is read later
    std::string label;
    std::map<std::string, std::string> attributes;
};

// The items of any schema whose attributes hold every pair of `match`, at most `limit` of them: in the default
// collection alone with `defaultCollectionOnly`, else in every collection. Locked items are unlocked where the
// Secret Service allows; secrets are not read, and only the items reported are looked at. itemNotFound when none
// matches.
HEARTHCORE_EXPORT KeychainStatus findItems(const std::map<std::string, std::string> &match, bool defaultCollectionOnly,
                                           std::size_t limit, std::vector<ItemInfo> &out);

// The secret of the item at `path` that findItems gave for `match`; itemNotFound when it is gone.
HEARTHCORE_EXPORT KeychainStatus readSecret(const std::map<std::string, std::string> &match, const std::string &path,
                                            SecretString &secret);

// The algorithm of the session the Secret Service opens for this process now: the encrypted one
// ("dh-ietf1024-sha256-aes128-cbc-pkcs7"), "plain" where the service offers nothing else, empty when it does
// not answer.
HEARTHCORE_EXPORT std::string sessionAlgorithm();

}  // namespace secretservice

}  // namespace hearthcore
