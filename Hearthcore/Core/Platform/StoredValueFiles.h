// File helpers shared by the owner-only keychain store and the preferences suites: the product's XDG folders,
// owner-only folder creation, whole-file reads and atomic replacement, and a file-name encoding for arbitrary
// texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore {

// $XDG_DATA_HOME/Quenlock and $XDG_CONFIG_HOME/Quenlock; an unset or relative XDG variable falls back to
// $HOME/.local/share or $HOME/.config. Nothing is created.
HEARTHCORE_EXPORT std::filesystem::path quenlockDataFolder();
HEARTHCORE_EXPORT std::filesystem::path quenlockConfigFolder();

namespace testing {
// Called after a replacement file has been written and synced, just before it is renamed over the target.
// Returning false stops the write there, as a crash would: the temporary file stays, the target is untouched.
using ReplaceFaultHook = std::function<bool(const std::filesystem::path &temporaryFile)>;
HEARTHCORE_EXPORT void setReplaceFaultHook(ReplaceFaultHook hook);
}  // namespace testing

namespace files {

// Creates `folder` (and missing parents) with mode 0700; an existing folder keeps its mode unless
// `enforceOwnerOnly` is set, which sets it to 0700. Returns 0 or an errno value.
int ensureFolder(const std::filesystem::path &folder, bool enforceOwnerOnly);

// Reads the whole file into `out`'s own block, through no buffer of its own (the file may hold a secret); what
// `out` held before is wiped, and so is a block it outgrows. Returns 0 or an errno value (ENOENT when it does not
// exist). Symbolic links are not followed.
int readFile(const std::filesystem::path &file, std::vector<std::uint8_t> &out);

// Replaces `file` by a file of mode 0600 holding `bytes`, in one rename: a reader sees the old or the new content,
// never a part. The temporary file lies beside the target and starts with a dot. Returns 0 or an errno value.
int replaceFile(const std::filesystem::path &file, std::span<const std::uint8_t> bytes);

// Prefix of the temporary files replaceFile leaves behind only when interrupted.
inline constexpr std::string_view kTemporaryPrefix = ".tmp-";

// A file name for any text: letters, digits, '-', '_' and '.' stay, every other byte becomes %XX. The caller adds
// a prefix so that the empty text, "." and ".." give usable names.
std::string encodeName(std::string_view text);

}  // namespace files
}  // namespace hearthcore
