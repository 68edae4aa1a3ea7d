// The one door to the values kept outside the vault database: secrets in the keychain, addressed by text keys,
// and settings and small state in the preferences suite shared by both programs, addressed by UserDefaultKey,
// plus a name space of its own for values that browser extensions store.
//
// Preference values are property-list values: null, Booleans, integers, floating-point numbers, texts, dates,
// byte strings, arrays and dictionaries of these (archive::Value without objects); dictionaries come back with
// their keys in sorted order. Every read goes to the store, so a value written by the other program is seen on
// the next read.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Hearthcore/Core/Encryption/EncryptionService.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Core/Foundation/KeyedArchive.h"
#include "Hearthcore/Core/Foundation/Result.h"
#include "Hearthcore/Core/Foundation/SecretMemory.h"
#include "Hearthcore/Core/Model/UserDefaultKey.h"

namespace hearthcore {

using PropertyList = archive::Value;

class HEARTHCORE_EXPORT PersistenceService {
public:
    virtual ~PersistenceService();

    virtual std::shared_ptr<EncryptionService> getEncryptionService() const = 0;

    // Stores the text under `key` in the keychain, replacing what was there in one step; when `encrypted`, the
    // text is encrypted first (with the empty key generator) and its ciphertext object stored as a dictionary.
    virtual Result<Unit> persist(const std::string &key, const std::string &value, bool encrypted) = 0;
    // Stores the archived dictionary (a JSON object) under `key`, replacing what was there in one step.
    virtual Result<Unit> persist(const std::string &key, const Json &dict) = 0;

    // Sets the preference named by the key's text, or removes it when the value is absent. Fails with
    // persistFailed when the suite cannot be written or the value is not a property-list value.
    virtual Result<Unit> persistToDefaults(UserDefaultKey key, const std::optional<PropertyList> &value) = 0;
    // The same under the name "browser_storage_" + key.
    virtual Result<Unit> persistToDefaultsForBrowserAppExtension(const std::string &key,
                                                                 const std::optional<PropertyList> &value) = 0;

    // The keychain text under `key`, for texts that are no secret (the account's e-mail address, the device id).
    virtual Result<std::string> getString(const std::string &key) = 0;
    // A secret in memory that is wiped when released: the keychain text under `key`, or, when `encrypted`, the
    // decrypted text of the ciphertext dictionary under `key`. Fails as getString does.
    virtual Result<SecretString> getSecret(const std::string &key, bool encrypted) = 0;
    // The dictionary archived under `key`.
    virtual Result<Json> getDictionary(const std::string &key) = 0;

    // The preference value; a value only the program's own standard preferences hold is moved into the shared
    // suite first. keyNotFound when neither has it.
    virtual Result<PropertyList> getFromDefaults(UserDefaultKey key) = 0;
    virtual Result<PropertyList> getFromDefaultsForBrowserAppExtension(const std::string &key) = 0;

    // Removes the keychain item under `key`; removing a missing item succeeds.
    virtual Result<Unit> deleteValue(const std::string &key) = 0;
    // Removes the preference from the shared suite and from the program's standard preferences.
    virtual Result<Unit> deleteFromDefaults(UserDefaultKey key) = 0;
    virtual Result<Unit> deleteFromDefaultsForBrowserAppExtension(const std::string &key) = 0;

    // Removes every keychain item of the service; true when the keychain holds none of them afterwards.
    virtual bool clearKeychain() = 0;
    // Whether an item under `key` can be read now.
    virtual bool hasAccessibleValueInKeychain(const std::string &key) = 0;
};

}  // namespace hearthcore
