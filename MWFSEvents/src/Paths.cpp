#include "MWFSEvents/src/Paths.h"

#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace mwfsevents {
namespace {

std::optional<std::string> home_directory(const std::string &user) {
    if (user.empty()) {
        if (const char *home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::string(home);
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    int rc = user.empty() ? getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)
                          : getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr) return std::nullopt;
    return std::string(found->pw_dir);
}

std::string expand_tilde(const std::string &path) {
    if (path.empty() || path[0] != '~') return path;
    const auto slash = path.find('/');
    const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    const auto home = home_directory(user);
    if (!home) return path;
    return *home + (slash == std::string::npos ? std::string() : path.substr(slash));
}

}  // namespace

std::string standardize_path(const std::string &path) {
    const std::string expanded = expand_tilde(path);
    const bool absolute = !expanded.empty() && expanded[0] == '/';
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= expanded.size()) {
        auto end = expanded.find('/', start);
        if (end == std::string::npos) end = expanded.size();
        std::string part = expanded.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == ".." && absolute) {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(std::move(part));
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '/';
        out += parts[i];
    }
    return out;
}

static std::string without_trailing_slashes(const std::string &path) {
    auto end = path.find_last_not_of('/');
    if (end == std::string::npos) return path.empty() ? path : "/";
    return path.substr(0, end + 1);
}

std::string deleting_last_path_component(const std::string &path) {
    const std::string p = without_trailing_slashes(path);
    if (p == "/") return p;
    const auto slash = p.rfind('/');
    if (slash == std::string::npos) return "";
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

std::string last_path_component(const std::string &path) {
    const std::string p = without_trailing_slashes(path);
    if (p == "/") return p;
    const auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string append_path_component(const std::string &dir, const std::string &name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

std::optional<std::string> current_path_of_descriptor(int fd) {
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // A removed item keeps its descriptor valid but has no path any more (the link reads "... (deleted)").
    if (fstat(fd, &st) != 0 || st.st_nlink == 0) return std::nullopt;
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        const ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
        buffer.resize(buffer.size() * 2);  // may have been cut short
    }
}

}  // namespace mwfsevents
