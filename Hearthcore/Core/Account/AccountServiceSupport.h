// Small helpers shared by the account service's source files.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Core/Foundation/SharedError.h"
#include "Hearthcore/Core/Storage/PersistenceService.h"
#include "Hearthcore/Core/WebService/SecretText.h"

namespace hearthcore::accountdetail {

// Only a store that answers "no such item" says that a value is absent; any other failure says nothing.
inline bool isNotFound(const SharedError &error) {
    return error.area<PersistenceError>() == PersistenceError::keyNotFound;
}

inline std::string describe(const SharedError &error) {
    return error.toDescriptiveString().value_or(error.name());
}

inline const std::string &textOf(const std::shared_ptr<const SecretText> &secret) {
    static const std::string empty;
    return secret ? secret->str() : empty;
}

inline std::optional<std::int32_t> int32Of(std::int64_t value) {
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

inline std::optional<std::int32_t> int32Of(const Json &value) {
    if (!value.is_number_integer()) return std::nullopt;
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
        return static_cast<std::int32_t>(u);
    }
    return int32Of(value.get<std::int64_t>());
}

// A 32-bit integer stored as a preference; nothing for any other value.
inline std::optional<std::int32_t> int32Of(const Result<PropertyList> &stored) {
    if (stored.hasError()) return std::nullopt;
    const auto *i = stored.value().get<std::int64_t>();
    if (i == nullptr) return std::nullopt;
    return int32Of(*i);
}

}  // namespace hearthcore::accountdetail
