// Installing a downloaded favicon archive: its "favicons" folder is extracted into a fresh folder beside the
// favicon folder and renamed into place, so a failed or refused archive leaves the installed folder as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore::favicons {

// What an archive may unpack to. The archive comes from a server, so each of these bounds the disk and time
// that one download can take; an archive beyond any of them is refused whole before anything is written.
struct ArchiveLimits {
    std::uint64_t maxEntries = 50'000;            // entries in the archive, of any kind and anywhere
    std::uint64_t maxEntryBytes = 16ull << 20;    // one file, unpacked
    std::uint64_t maxTotalBytes = 256ull << 20;   // all files under "favicons/", unpacked
    std::uint64_t maxRatio = 100;                 // unpacked to packed size of one file...
    std::uint64_t ratioFloorBytes = 64ull << 10;  // ...once it unpacks to more than this
};

enum class InstallStatus { installed, archiveNotFound, failed };

struct InstallOutcome {
    InstallStatus status;
    std::string detail;  // why it failed; empty once installed
};

// Extracts the regular files and folders under "favicons/" of the ZIP archive at `zip` and makes them the
// folder `directory`. Entries elsewhere are skipped. The archive is refused as a whole when any entry names
// an absolute path or a ".." component, or is a symbolic link or another special file, and when it goes beyond
// `limits`.
HEARTHCORE_EXPORT InstallOutcome installArchive(const std::filesystem::path &zip,
                                                const std::filesystem::path &directory,
                                                const ArchiveLimits &limits = {});

}  // namespace hearthcore::favicons
