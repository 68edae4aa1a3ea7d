// The installed applications as the desktop sees them: desktop entries (".desktop" files) in the XDG
// applications folders, the handlers of a URL scheme and the default handler set in "mimeapps.list".
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore {

struct DesktopEntry {
    std::string id;              // the file name, "firefox.desktop"
    std::filesystem::path path;  // where the file is
    std::string exec;            // the "Exec" line as written
    std::vector<std::string> mimeTypes;
};

class HEARTHCORE_EXPORT DesktopEntries {
public:
    DesktopEntries() = delete;

    // A desktop entry file larger than this is not read.
    static constexpr std::uintmax_t kMaxEntryBytes = 64 * 1024;
    // At most this many files of an applications folder are looked at.
    static constexpr std::size_t kMaxEntriesPerFolder = 10000;

    // $XDG_DATA_HOME/applications, then <dir>/applications for each of $XDG_DATA_DIRS (default
    // /usr/local/share:/usr/share), most important first.
    static std::vector<std::filesystem::path> applicationFolders();

    // Reads one file; nothing when it is no application entry, is hidden, or cannot be read.
    static std::optional<DesktopEntry> read(const std::filesystem::path &path);

    // The installed entry of `id` ("firefox.desktop"): the first folder that has it wins.
    static std::optional<DesktopEntry> find(std::string_view id);

    // Every installed entry that handles "x-scheme-handler/<scheme>": the default handler first, then the
    // others by folder and name.
    static std::vector<DesktopEntry> handlersOfScheme(std::string_view scheme);

    // The installed default handler of `mimeType` from the "mimeapps.list" files in their order of precedence.
    static std::optional<DesktopEntry> defaultHandler(std::string_view mimeType);

    // The argument vector of an "Exec" line with `url` in place of its URL or file field code (and no URL when
    // none is given); nothing when the line is empty or its quoting is broken.
    static std::optional<std::vector<std::string>> commandLine(std::string_view exec,
                                                               const std::optional<std::string> &url);
};

}  // namespace hearthcore
