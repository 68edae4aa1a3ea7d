#include "Core/Services/DefaultsStore.h"

#include <string>

#include "Platform/Preferences.h"

namespace hearthcore {

DefaultsStore::~DefaultsStore() = default;

Result<nlohmann::json> AppGroupDefaultsStore::getFromDefaults(UserDefaultKey key) const {
    auto read = PreferencesSuite::appGroup().get(std::string(rawValue(key)));
    if (read.status != PreferencesStatus::success) return SharedError::persistenceError(PersistenceError::keyNotFound);
    return std::move(read.value);
}

void AppGroupDefaultsStore::persistToDefaults(UserDefaultKey key, const std::optional<nlohmann::json> &value) {
    auto suite = PreferencesSuite::appGroup();
    const std::string name(rawValue(key));
    if (value) {
        suite.set(name, *value);
    } else {
        suite.remove(name);
    }
}

}  // namespace hearthcore
