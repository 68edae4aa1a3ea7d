// The app's desktop entry, quenlock.desktop: it names the program the desktop starts for links of the app's
// scheme (MimeType=x-scheme-handler/quenlock, Exec=Quenlock %u). The app installs it into the user's
// applications folder with the path of the program that runs, so links reach this very program wherever it was
// installed, and registers it as the scheme's handler.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Hearthcore/Core/Platform/CommandRunner.h"

namespace quenlock {

inline constexpr const char *kDesktopEntryName = "quenlock.desktop";
inline constexpr const char *kLinkMimeType = "x-scheme-handler/quenlock";

// The entry as shipped (Exec=Quenlock %u).
std::string shippedDesktopEntry();
// The entry with `program` in place of the bare program name; nothing when the path cannot stand in an Exec
// line (a line break in it).
std::optional<std::string> desktopEntryFor(const std::filesystem::path &program);
// `program` as one word of an Exec line, quoted and escaped by the desktop-entry rules where it must be.
std::optional<std::string> desktopExecWord(const std::filesystem::path &program);

struct DesktopEntryInstallation {
    std::filesystem::path applicationsFolder;  // $XDG_DATA_HOME/applications
    std::filesystem::path program;             // the running program
    std::shared_ptr<hearthcore::CommandRunner> runner;
    std::filesystem::path xdgMime = "/usr/bin/xdg-mime";
    std::filesystem::path updateDesktopDatabase = "/usr/bin/update-desktop-database";

    enum class Outcome { unchanged, installed, failed };
    // Writes the entry when it is missing or differs, then refreshes the folder's handler cache and makes the
    // entry the scheme's default handler. An entry already in place is left as it is, and so is the handler
    // the user chose since. Tools that are not installed are skipped (logged).
    Outcome install(std::string *error = nullptr) const;
};

}  // namespace quenlock
