// The persistence service over the keychain wrapper and the preference suites.
//
// Keychain items are generic-password items of the service "com.marrowind.quenlock" whose account is the key:
// a text as its UTF-8 bytes, a dictionary (and an encrypted text's ciphertext object) as a keyed archive. Every
// write replaces the item in one step, so the old value stays readable until the new one is in place and a failed
// write leaves it as it was. Keychain operations of one instance are serialised by a lock; preference
// operations go straight to the suite files, which order writers across processes themselves.
//
// Failures are logged as one warning line with the key and the numeric keychain status, then mapped:
//   writes and deletes: authFailed -> keychainError; any other status -> persistFailed
//   reads:              authFailed -> keychainError; interactionNotAllowed -> keychainInteractionNotAllowed;
//                       itemNotFound -> keyNotFound; any other status (0 for an item that does not decode)
//                       -> keychainError
#pragma once

#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "Hearthcore/Core/Platform/KeychainWrapper.h"
#include "Hearthcore/Core/Platform/Preferences.h"
#include "Hearthcore/Core/Storage/PersistenceService.h"

namespace hearthcore {

class HEARTHCORE_EXPORT PersistenceServiceImpl : public PersistenceService {
public:
    // The keychain backend chosen for this user, the shared suite and the program's own standard suite.
    explicit PersistenceServiceImpl(std::shared_ptr<EncryptionService> encryptionService);
    PersistenceServiceImpl(std::shared_ptr<EncryptionService> encryptionService,
                           std::shared_ptr<KeychainWrapper> keychain, PreferencesSuite appGroup,
                           PreferencesSuite standard);
    ~PersistenceServiceImpl() override;

    PersistenceServiceImpl(const PersistenceServiceImpl &) = delete;
    PersistenceServiceImpl &operator=(const PersistenceServiceImpl &) = delete;

    // The wrapper every keychain operation goes through; a variant (such as SharedAccessKeychain) can be put in.
    std::shared_ptr<KeychainWrapper> keychain() const;
    void setKeychain(std::shared_ptr<KeychainWrapper> keychain);

    std::shared_ptr<EncryptionService> getEncryptionService() const override;

    Result<Unit> persist(const std::string &key, const std::string &value, bool encrypted) override;
    Result<Unit> persist(const std::string &key, const Json &dict) override;
    // Stores raw bytes under `key`.
    virtual Result<Unit> persistData(const std::string &key, std::span<const std::uint8_t> data);
    Result<Unit> persistToDefaults(UserDefaultKey key, const std::optional<PropertyList> &value) override;
    Result<Unit> persistToDefaultsForBrowserAppExtension(const std::string &key,
                                                         const std::optional<PropertyList> &value) override;

    // The raw bytes under `key`.
    virtual Result<KeychainBytes> getData(const std::string &key);
    Result<PropertyList> getFromDefaults(UserDefaultKey key) override;
    Result<PropertyList> getFromDefaultsForBrowserAppExtension(const std::string &key) override;
    Result<std::string> getString(const std::string &key) override;
    Result<SecretString> getSecret(const std::string &key, bool encrypted) override;
    Result<Json> getDictionary(const std::string &key) override;

    Result<Unit> deleteValue(const std::string &key) override;
    Result<Unit> deleteFromDefaults(UserDefaultKey key) override;
    Result<Unit> deleteFromDefaultsForBrowserAppExtension(const std::string &key) override;

    bool clearKeychain() override;
    bool hasAccessibleValueInKeychain(const std::string &key) override;

private:
    Result<Unit> writeKeychain(const std::string &key, std::span<const std::uint8_t> bytes);
    Result<Unit> writeDefault(const std::string &name, const std::optional<PropertyList> &value);
    Result<PropertyList> readDefault(const std::string &name);
    Result<Unit> removeDefault(const std::string &name);

    std::shared_ptr<EncryptionService> encryptionService_;
    mutable std::mutex accessLock_;
    std::shared_ptr<KeychainWrapper> keychain_;
    PreferencesSuite appGroup_;
    PreferencesSuite standard_;
};

}  // namespace hearthcore
