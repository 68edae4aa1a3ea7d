// A persistence service whose preferences live in memory; it has no keychain (every keychain call fails).
#pragma once

#include <map>
#include <mutex>

#include "Core/Storage/PersistenceService.h"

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
    Result<Unit> persistToDefaultsForBrowserAppExtension(const std::string &,
                                                         const std::optional<PropertyList> &) override {
        return failed();
    }
    Result<std::string> getString(const std::string &) override { return notFound(); }
    Result<std::string> getString(const std::string &, bool) override { return notFound(); }
    Result<hearthcore::Json> getDictionary(const std::string &) override { return notFound(); }
    Result<PropertyList> getFromDefaultsForBrowserAppExtension(const std::string &) override { return notFound(); }
    Result<Unit> deleteValue(const std::string &) override { return failed(); }
    Result<Unit> deleteFromDefaultsForBrowserAppExtension(const std::string &) override { return failed(); }
    bool clearKeychain() override { return false; }
    bool hasAccessibleValueInKeychain(const std::string &) override { return false; }

private:
    static SharedError notFound() { return SharedError::persistenceError(PersistenceError::keyNotFound); }
    static SharedError failed() { return SharedError::persistenceError(PersistenceError::persistFailed); }

    std::mutex mutex_;
    std::map<UserDefaultKey, PropertyList> defaults_;
};

}  // namespace servicesextra
