// The owner-only keychain store for sessions without a Secret Service: one 0700 folder per service under the
// keychain folder ("svc-" + encoded service name), one 0600 file per item ("acct-" + encoded account name) holding
// the secret's bytes, each write an atomic replace.
#pragma once

#include <filesystem>

#include "Hearthcore/Core/Platform/KeychainBackend.h"

namespace hearthcore {

class HEARTHCORE_EXPORT FileKeychain final : public KeychainBackend {
public:
    explicit FileKeychain(std::filesystem::path folder);

    KeychainBackendKind kind() const override { return KeychainBackendKind::file; }
    KeychainStatus store(const std::string &service, const std::string &account,
                         std::span<const std::uint8_t> secret) override;
    KeychainStatus load(const std::string &service, const std::string &account, KeychainBytes &secret) override;
    KeychainStatus remove(const std::string &service, const std::string &account) override;
    KeychainStatus removeAll(const std::string &service) override;

    const std::filesystem::path &folder() const { return folder_; }
    std::filesystem::path serviceFolder(const std::string &service) const;
    std::filesystem::path itemFile(const std::string &service, const std::string &account) const;

private:
    std::filesystem::path folder_;
};

}  // namespace hearthcore
