// The user's XDG base folders and the product's folders inside them.
//
// Each base folder comes from its environment variable when that holds an absolute path, else from its
// default below the home folder ($HOME, else the user's entry in the password database).
#pragma once

#include <filesystem>
#include <optional>

#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore::xdg {

HEARTHCORE_EXPORT std::filesystem::path homeDirectory();
HEARTHCORE_EXPORT std::filesystem::path dataHome();    // $XDG_DATA_HOME, else ~/.local/share
HEARTHCORE_EXPORT std::filesystem::path configHome();  // $XDG_CONFIG_HOME, else ~/.config
HEARTHCORE_EXPORT std::filesystem::path stateHome();   // $XDG_STATE_HOME, else ~/.local/state
HEARTHCORE_EXPORT std::filesystem::path cacheHome();   // $XDG_CACHE_HOME, else ~/.cache
// $XDG_RUNTIME_DIR when it is set to an absolute path; it has no default.
HEARTHCORE_EXPORT std::optional<std::filesystem::path> runtimeDirectory();

// Creates `path` as a folder with every missing parent, each folder it creates with mode 0700 (folders that
// exist are left as they are). True when a folder exists at `path` afterwards.
HEARTHCORE_EXPORT bool createPrivateDirectories(const std::filesystem::path &path);

// Whether anything, even a dangling symbolic link, exists at `path`.
HEARTHCORE_EXPORT bool somethingExists(const std::filesystem::path &path);

}  // namespace hearthcore::xdg
