// Helpers shared by the vault store's sources; not part of the library's interface.
#pragma once

#include "Core/Foundation/DateHelpers.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace hearthcore::vaultstore {

// A new random identifier in upper-case canonical form (36 characters).
std::string newUuid();

// `date` in UTC as "YYYYMMDD-HHMMSS", for file names.
std::string fileTimeStamp(Date date);

// A path beside `path` named "<name>.<tag>-<time stamp>" that does not exist yet (a counter is added when
// needed).
std::filesystem::path uniqueSiblingPath(const std::filesystem::path& path, std::string_view tag, Date date);

// True only when the file at `path` cannot be a database under any key: it does not start with the header of
// a database without encryption and its size is not a whole number of pages (every database file, encrypted
// or not, is made of pages of at least 512 bytes). A file that could be an encrypted database is never taken
// for anything else.
bool isDefinitelyNotADatabase(const std::filesystem::path& path);

}  // namespace hearthcore::vaultstore
