// The four kinds of vault item, their stored spellings, display names and icon names.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore {

enum class VaultItemType { creditCardItem, loginItem, noteItem, other };

namespace vaultitemtype {

// The kinds offered to the user, in the order they are offered; `other` never is.
inline constexpr std::array<VaultItemType, 3> availableVaultItemTypes = {
    VaultItemType::loginItem, VaultItemType::noteItem, VaultItemType::creditCardItem};

// "creditCardItem", "loginItem", "noteItem", "other".
HEARTHCORE_EXPORT std::string_view rawValue(VaultItemType type);
// The kind whose raw value is exactly `text`.
HEARTHCORE_EXPORT std::optional<VaultItemType> fromRawValue(std::string_view text);
// The kind of a stored spelling: a raw value, or a raw value with its first character upper-cased
// ("LoginItem"); anything else is `other`.
HEARTHCORE_EXPORT VaultItemType fromVaultItemModel(std::string_view text);

// The spelling of "type" in the metadata dictionary, e.g. "LoginItem".
HEARTHCORE_EXPORT std::string serializable(VaultItemType type);
// The plural display name ("Logins"), which is also the key into the program's string table.
HEARTHCORE_EXPORT std::string_view tag(VaultItemType type);
HEARTHCORE_EXPORT std::string_view icon(VaultItemType type);
HEARTHCORE_EXPORT std::string_view iconHover(VaultItemType type);
HEARTHCORE_EXPORT std::string_view iconThick(VaultItemType type);
HEARTHCORE_EXPORT std::string_view iconThickActive(VaultItemType type);

}  // namespace vaultitemtype
}  // namespace hearthcore
