// The part of the persistence service that the favicon download and the password service use: values kept
// in the application-group preferences under UserDefaultKey names.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "Core/Common/Export.h"
#include "Core/Common/Result.h"
#include "Core/Models/UserDefaultKey.h"

namespace hearthcore {

class HEARTHCORE_EXPORT DefaultsStore {
public:
    virtual ~DefaultsStore();
    // The value under the key's name; persistenceError(.keyNotFound) when there is none.
    virtual Result<nlohmann::json> getFromDefaults(UserDefaultKey key) const = 0;
    // Sets the value, or removes the name when the value is absent. Never fails for the caller.
    virtual void persistToDefaults(UserDefaultKey key, const std::optional<nlohmann::json> &value) = 0;
};

// The shared suite of both programs, opened afresh on every call, so each sees the other's writes.
class HEARTHCORE_EXPORT AppGroupDefaultsStore final : public DefaultsStore {
public:
    Result<nlohmann::json> getFromDefaults(UserDefaultKey key) const override;
    void persistToDefaults(UserDefaultKey key, const std::optional<nlohmann::json> &value) override;
};

}  // namespace hearthcore
