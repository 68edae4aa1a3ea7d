// Installing a downloaded favicon archive: its "favicons" folder is extracted into a fresh folder beside the
// favicon folder and renamed into place, so a failed or refused archive leaves the installed folder as it was.
#pragma once

#include <filesystem>
#include <string>

namespace hearthcore::favicons {

enum class InstallStatus { installed, archiveNotFound, failed };

struct InstallOutcome {
    InstallStatus status;
    std::string detail;  // why it failed; empty once installed
};

// Extracts the regular files and folders under "favicons/" of the ZIP archive at `zip` and makes them the
// folder `directory`. Entries elsewhere are skipped. The archive is refused as a whole when any entry names
// an absolute path or a ".." component, or is a symbolic link or another special file.
InstallOutcome installArchive(const std::filesystem::path &zip, const std::filesystem::path &directory);

}  // namespace hearthcore::favicons
