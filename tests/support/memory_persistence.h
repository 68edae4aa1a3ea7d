// A persistence service whose preferences live in memory, the browser extensions' values under their prefixed
// names beside them; it has no keychain (every keychain call fails).
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Hearthcore/Core/Storage/PersistenceService.h"

namespace servicesextra {

using hearthcore::PersistenceError;
using hearthcore::PropertyList;
using hearthcore::Result;
using hearthcore::SharedError;
using hearthcore::Unit;
using hearthcore::UserDefaultKey;

class MemoryPersistence final : public hearthcore::PersistenceService {
public:
    std::shared_ptr<hearthcore::EncryptionService> getEncryptionService() const override { return nullptr; }

    Result<Unit> persistToDefaults(UserDefaultKey key, const std::optional<PropertyList> &value) override {
        std::lock_guard lock(mutex_);
        if (value) {
            defaults_.insert_or_assign(key, *value);
        } else {
            defaults_.erase(key);
        }
        return Unit{};
    }
    Result<PropertyList> getFromDefaults(UserDefaultKey key) override {
        std::lock_guard lock(mutex_);
        auto it = defaults_.find(key);
        if (it == defaults_.end()) return notFound();
        return it->second;
    }
    Result<Unit> deleteFromDefaults(UserDefaultKey key) override { return persistToDefaults(key, std::nullopt); }

    Result<Unit> persist(const std::string &, const std::string &, bool) override { return failed(); }
    Result<Unit> persist(const std::string &, const hearthcore::Json &) override { return failed(); }
    Result<Unit> persistToDefaultsForBrowserAppExtension(const std::string &key,
                                                         const std::optional<PropertyList> &value) override {
        std::lock_guard lock(mutex_);
        if (value) {
            named_.insert_or_assign("browser_storage_" + key, *value);
        } else {
            named_.erase("browser_storage_" + key);
        }
        return Unit{};
    }
    Result<std::string> getString(const std::string &) override { return notFound(); }
    Result<hearthcore::SecretString> getSecret(const std::string &, bool) override { return notFound(); }
    Result<hearthcore::Json> getDictionary(const std::string &) override { return notFound(); }
    Result<PropertyList> getFromDefaultsForBrowserAppExtension(const std::string &key) override {
        std::lock_guard lock(mutex_);
        auto it = named_.find("browser_storage_" + key);
        if (it == named_.end()) return notFound();
        return it->second;
    }
    Result<Unit> deleteValue(const std::string &) override { return failed(); }
    Result<Unit> deleteFromDefaultsForBrowserAppExtension(const std::string &key) override {
        return persistToDefaultsForBrowserAppExtension(key, std::nullopt);
    }
    bool clearKeychain() override { return false; }
    bool hasAccessibleValueInKeychain(const std::string &) override { return false; }

    // The names of the preferences stored by name (the browser extensions' values).
    std::vector<std::string> names() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto &[name, value] : named_) out.push_back(name);
        return out;
    }

private:
    static SharedError notFound() { return SharedError::persistenceError(PersistenceError::keyNotFound); }
    static SharedError failed() { return SharedError::persistenceError(PersistenceError::persistFailed); }

    mutable std::mutex mutex_;
    std::map<UserDefaultKey, PropertyList> defaults_;
    std::map<std::string, PropertyList> named_;
};

}  // namespace servicesextra
