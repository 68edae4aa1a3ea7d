#include "Hearthcore/Core/Platform/SharedAccessKeychain.h"

#include <system_error>

namespace hearthcore {
namespace {

constexpr const char *kMainAppExecutable = "Quenlock";
constexpr const char *kHelperExecutable = "QuenlockHelper";

}  // namespace

std::vector<std::filesystem::path> SharedAccessKeychain::trustedApplicationPaths() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return findAllSharedAppPaths(executable);
}

std::vector<std::filesystem::path> SharedAccessKeychain::findAllSharedAppPaths(
    const std::filesystem::path &executable) {
    std::vector<std::filesystem::path> paths{executable};
    if (auto companion = findCompanionBundle(executable)) paths.push_back(*companion);
    return paths;
}

std::optional<std::filesystem::path> SharedAccessKeychain::findCompanionBundle(
    const std::filesystem::path &executable) {
    if (!executable.has_filename()) return std::nullopt;
    const bool isHelper = executable.filename() == kHelperExecutable;
    return executable.parent_path() / (isHelper ? kMainAppExecutable : kHelperExecutable);
}

}  // namespace hearthcore
