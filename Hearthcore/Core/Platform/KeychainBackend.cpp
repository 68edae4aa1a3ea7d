#include "Hearthcore/Core/Platform/KeychainBackend.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Platform/FileKeychain.h"
#include "Hearthcore/Core/Platform/SecretServiceKeychain.h"
#include "Hearthcore/Core/Platform/StoredValueFiles.h"

namespace hearthcore {
namespace {

constexpr std::string_view kRecordName = "backend";
constexpr std::string_view kSecretServiceRecord = "secret-service\n";
constexpr std::string_view kFileRecord = "file\n";

// Stands in when the recorded backend cannot be learned: nothing is stored, nothing is reported missing.
class UnavailableKeychain final : public KeychainBackend {
public:
    explicit UnavailableKeychain(KeychainBackendKind kind) : kind_(kind) {}
    KeychainBackendKind kind() const override { return kind_; }
    KeychainStatus store(const std::string &, const std::string &, std::span<const std::uint8_t>) override {
        return KeychainStatus::interactionNotAllowed;
    }
    KeychainStatus load(const std::string &, const std::string &, KeychainBytes &secret) override {
        secret.clear();
        return KeychainStatus::interactionNotAllowed;
    }
    KeychainStatus remove(const std::string &, const std::string &) override {
        return KeychainStatus::interactionNotAllowed;
    }
    KeychainStatus removeAll(const std::string &) override { return KeychainStatus::interactionNotAllowed; }

private:
    KeychainBackendKind kind_;
};

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

}  // namespace

KeychainBackend::~KeychainBackend() = default;

std::filesystem::path defaultKeychainFolder() {
    return quenlockDataFolder() / "keychain";
}

std::shared_ptr<KeychainBackend> openKeychainBackend(const std::filesystem::path &keychainFolder,
                                                     const std::function<bool()> &secretServiceAnswers) {
    const std::filesystem::path record = keychainFolder / kRecordName;
    std::vector<std::uint8_t> content;
    const int error = files::readFile(record, content);
    if (error == 0) {
        const std::string_view text(reinterpret_cast<const char *>(content.data()), content.size());
        if (text == kSecretServiceRecord) {
            QL_LOG_INFO("keychain on the Secret Service");
            return std::make_shared<SecretServiceKeychain>();
        }
        if (text == kFileRecord) {
            QL_LOG_INFO("keychain in the file store");
            return std::make_shared<FileKeychain>(keychainFolder);
        }
        return std::make_shared<UnavailableKeychain>(KeychainBackendKind::file);
    }
    if (error != ENOENT) return std::make_shared<UnavailableKeychain>(KeychainBackendKind::file);

    // First use: choose and record. Should recording fail, the chosen backend is still used for this session.
    const bool useSecretService = secretServiceAnswers && secretServiceAnswers();
    if (files::ensureFolder(keychainFolder, true) == 0)
        files::replaceFile(record, bytesOf(useSecretService ? kSecretServiceRecord : kFileRecord));
    QL_LOG_INFO("keychain {} (first use)", useSecretService ? "on the Secret Service" : "in the file store");
    if (useSecretService) return std::make_shared<SecretServiceKeychain>();
    return std::make_shared<FileKeychain>(keychainFolder);
}

bool secretServiceUsable() {
    switch (secretServiceAccess()) {
        case SecretServiceAccess::direct:
            return true;
        case SecretServiceAccess::none:
            QL_LOG_INFO("no Secret Service answers on the session bus: the keychain is the file store");
            return false;
        case SecretServiceAccess::throughPrompt: {
            const char *x11 = std::getenv("DISPLAY");
            const char *wayland = std::getenv("WAYLAND_DISPLAY");
            if ((x11 && *x11) || (wayland && *wayland)) return true;
            QL_LOG_WARNING(
                "the Secret Service answers only through its prompt (its default keyring is locked or missing), and "
                "no display is there to show it: the keychain is the file store");
            return false;
        }
    }
    return false;
}

std::shared_ptr<KeychainBackend> openKeychainBackend() {
    return openKeychainBackend(defaultKeychainFolder(), [] { return secretServiceUsable(); });
}

}  // namespace hearthcore
