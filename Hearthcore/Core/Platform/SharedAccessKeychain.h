// The keychain wrapper variant meant for items that both programs read: each item would name, as the programs
// trusted to read it without asking, the running program and its companion (the helper for the app, the app for
// the helper). It can take the plain wrapper's place in the persistence service.
//
// On Linux there is no per-program access list to attach. The Secret Service hands an unlocked collection to
// every client of the user's session alike, and the file store is owner-only by file mode, so both programs
// (running as the same user) already read each other's items without a prompt, and the list would restrict
// nothing. Writes are therefore the plain wrapper's own: one-step replacement of the item under the key, which
// is used unchanged, with the service name as its service. The companion lookup below tells which programs the
// list would name.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "Hearthcore/Core/Platform/KeychainWrapper.h"

namespace hearthcore {

class HEARTHCORE_EXPORT SharedAccessKeychain final : public KeychainWrapper {
public:
    using KeychainWrapper::KeychainWrapper;

    // The running program and its companion; empty when the running program's path cannot be read.
    static std::vector<std::filesystem::path> trustedApplicationPaths();
    // `executable` and its companion.
    static std::vector<std::filesystem::path> findAllSharedAppPaths(const std::filesystem::path &executable);
    // The program beside `executable` that shares its items: "Quenlock" for "QuenlockHelper", "QuenlockHelper"
    // for any other program. Nothing for a path without a file name.
    static std::optional<std::filesystem::path> findCompanionBundle(const std::filesystem::path &executable);
};

}  // namespace hearthcore
