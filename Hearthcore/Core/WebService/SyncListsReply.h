// The reader of a vault's sync lists: an object with "vaultItems" (objects with a text "uuid" and an optional
// boolean "shouldBeRevealed", true when absent or not a boolean) and "deletedVaultItems" (objects with a text
// "uuid"). Both lists must be there, once each, hold at most kMaxSyncEntries entries each, and every entry must name
// its item: a sync that read half a reply would delete or miss items on a guess.
//
// The reply is read as it is parsed, straight into the lists, and refused at the first entry past the limit: a
// hostile reply costs no more than a legitimate one of the limit's size. The reply's text is bounded before that
// by kMaxSyncListBytes, room for both lists at the limit with entries of kSyncEntryBytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/WebService/ApiClientService.h"

namespace hearthcore {

inline constexpr std::size_t kMaxSyncEntries = 200000;
inline constexpr std::size_t kSyncEntryBytes = 64;
inline constexpr std::size_t kMaxSyncListBytes = 2 * kMaxSyncEntries * kSyncEntryBytes;

// The lists of a reply's JSON text, the deleted items paired with `vaultUuid`; nothing when the reply is not of
// that form.
HEARTHCORE_EXPORT std::optional<SyncVaultResponse> readSyncLists(std::string_view text, const std::string &vaultUuid);

}  // namespace hearthcore
