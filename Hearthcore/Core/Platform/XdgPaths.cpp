#include "Hearthcore/Core/Platform/XdgPaths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace hearthcore::xdg {
namespace {

std::optional<std::filesystem::path> absoluteFromEnvironment(const char *variable) {
    const char *value = std::getenv(variable);
    if (value == nullptr || *value != '/') return std::nullopt;  // unset, empty or relative: ignored
    return std::filesystem::path(value);
}

std::filesystem::path baseFolder(const char *variable, const char *fallbackBelowHome) {
    if (auto path = absoluteFromEnvironment(variable)) return *path;
    return homeDirectory() / fallbackBelowHome;
}

}  // namespace

std::filesystem::path homeDirectory() {
    if (auto home = absoluteFromEnvironment("HOME")) return *home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return std::filesystem::path(found->pw_dir);
    }
    return std::filesystem::path("/");
}

std::filesystem::path dataHome() {
    return baseFolder("XDG_DATA_HOME", ".local/share");
}
std::filesystem::path configHome() {
    return baseFolder("XDG_CONFIG_HOME", ".config");
}
std::filesystem::path stateHome() {
    return baseFolder("XDG_STATE_HOME", ".local/state");
}
std::filesystem::path cacheHome() {
    return baseFolder("XDG_CACHE_HOME", ".cache");
}
std::optional<std::filesystem::path> runtimeDirectory() {
    return absoluteFromEnvironment("XDG_RUNTIME_DIR");
}

bool createPrivateDirectories(const std::filesystem::path &path) {
    if (path.empty()) return false;
    std::filesystem::path current;
    for (const auto &component : path.lexically_normal()) {
        current /= component;
        if (component.empty() || current == current.root_path()) continue;
        if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

bool somethingExists(const std::filesystem::path &path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found && !error;
}

}  // namespace hearthcore::xdg
