// The keychain in the desktop session's Secret Service (libsecret): items of the schema
// "com.marrowind.quenlock.Secret" with the attributes "service" and "account", in the default collection. Reads
// and writes may ask the Secret Service to unlock a locked collection; an item that stays locked is reported as
// interactionNotAllowed, never as not found.
#pragma once

#include "Platform/KeychainBackend.h"

namespace hearthcore {

class HEARTHCORE_EXPORT SecretServiceKeychain final : public KeychainBackend {
public:
    static constexpr const char* kSchemaName = "com.marrowind.quenlock.Secret";

    KeychainBackendKind kind() const override { return KeychainBackendKind::secretService; }
    KeychainStatus store(const std::string& service, const std::string& account,
                         std::span<const std::uint8_t> secret) override;
    KeychainStatus load(const std::string& service, const std::string& account, KeychainBytes& secret) override;
    KeychainStatus remove(const std::string& service, const std::string& account) override;
    KeychainStatus removeAll(const std::string& service) override;
};

}  // namespace hearthcore
