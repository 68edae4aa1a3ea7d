// The reader of a vault's sync lists: an object with "vaultItems" (objects with a text "uuid" and an optional
// boolean "shouldBeRevealed", true when absent or not a boolean) and "deletedVaultItems" (objects with a text
// "uuid"). Both lists must be there, hold at most kMaxSyncEntries entries each, and every entry must name its item:
// a sync that read half a reply would delete or miss items on a guess.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "Core/Foundation/Export.h"
#include "Core/WebService/ApiClientService.h"

namespace hearthcore {

inline constexpr std::size_t kMaxSyncEntries = 200000;

// The lists, the deleted items paired with `vaultUuid`; nothing when the reply is not of that form.
HEARTHCORE_EXPORT std::optional<SyncVaultResponse> readSyncLists(const nlohmann::json &reply,
                                                                 const std::string &vaultUuid);

}  // namespace hearthcore
