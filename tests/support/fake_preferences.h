// A persistence service that keeps preferences in memory; keychain operations are not used by its callers and
// fail. A forced read error replaces every preference read.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "Hearthcore/Core/Storage/PersistenceService.h"

namespace hearthcore::testing {

class FakePreferences : public PersistenceService {
public:
    std::shared_ptr<EncryptionService> getEncryptionService() const override { return nullptr; }
    Result<Unit> persist(const std::string &, const std::string &, bool) override { return unsupported(); }
    Result<Unit> persist(const std::string &, const Json &) override { return unsupported(); }

    Result<Unit> persistToDefaults(UserDefaultKey key, const std::optional<PropertyList> &value) override {
        std::lock_guard lock(mutex);
        writes.push_back(key);
        if (value) {
            values[key] = *value;
        } else {
            values.erase(key);
        }
        return Unit{};
    }
    Result<Unit> persistToDefaultsForBrowserAppExtension(const std::string &,
                                                         const std::optional<PropertyList> &) override {
        return unsupported();
    }
    Result<std::string> getString(const std::string &) override { return unsupported(); }
    Result<SecretString> getSecret(const std::string &, bool) override { return unsupported(); }
    Result<Json> getDictionary(const std::string &) override { return unsupported(); }

    Result<PropertyList> getFromDefaults(UserDefaultKey key) override {
        std::lock_guard lock(mutex);
        if (readError) return *readError;
        auto it = values.find(key);
        if (it == values.end()) return SharedError::persistenceError(PersistenceError::keyNotFound);
        return it->second;
    }
    Result<PropertyList> getFromDefaultsForBrowserAppExtension(const std::string &) override { return unsupported(); }
    Result<Unit> deleteValue(const std::string &) override { return unsupported(); }
    Result<Unit> deleteFromDefaults(UserDefaultKey key) override {
        std::lock_guard lock(mutex);
        values.erase(key);
        return Unit{};
    }
    Result<Unit> deleteFromDefaultsForBrowserAppExtension(const std::string &) override { return unsupported(); }
    bool clearKeychain() override { return false; }
    bool hasAccessibleValueInKeychain(const std::string &) override { return false; }

    std::mutex mutex;
    std::map<UserDefaultKey, PropertyList> values;
    std::vector<UserDefaultKey> writes;
    std::optional<SharedError> readError;

private:
    static SharedError unsupported() { return SharedError::persistenceError(PersistenceError::keychainError); }
};

}  // namespace hearthcore::testing
