#include "QuenlockHelper/InstallLocationWatch.h"

#include <algorithm>
#include <system_error>

namespace quenlockhelper {

namespace fs = std::filesystem;

InstallLocationWatch::InstallLocationWatch(Config config) : config_(std::move(config)) {
    config_.installPath = config_.installPath.lexically_normal();
    config_.trashPath = config_.trashPath.lexically_normal();
    if (!config_.exists) {
        // A place that cannot be looked at counts as taken: only a definite absence uninstalls.
        config_.exists = [](const fs::path &path) {
            std::error_code error;
            return fs::symlink_status(path, error).type() != fs::file_type::not_found;
        };
    }
    if (!config_.log) config_.log = [](const std::string &) {};
}

bool InstallLocationWatch::isInside(const fs::path &path, const fs::path &folder) {
    const fs::path p = path.lexically_normal(), f = folder.lexically_normal();
    if (f.empty() || !p.is_absolute() || !f.is_absolute()) return false;
    auto pi = p.begin();
    for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
        if (fi->empty() && std::next(fi) == f.end()) return true;  // a trailing separator
        if (pi == p.end() || *pi != *fi) return false;
    }
    return true;
}

bool InstallLocationWatch::isInstallLocation(const std::string &path) const {
    return fs::path(path).lexically_normal() == config_.installPath;
}

void InstallLocationWatch::uninstall() {
    config_.log("Quenlock deleted. Uninstalling helper...");
    if (config_.uninstall) config_.uninstall();
}

void InstallLocationWatch::moved(const std::string &oldPath, const std::string &newPath, bool inPlace) {
    if (!isInstallLocation(oldPath)) return;
    config_.log("Quenlock was moved from: " + oldPath + " to " + newPath);
    if (isInside(newPath, config_.trashPath)) {
        uninstall();
    } else if (inPlace && !config_.exists(config_.installPath)) {
        uninstall();
    }
}

void InstallLocationWatch::removed(const std::string &path) {
    if (!isInstallLocation(path)) return;
    if (config_.exists(config_.installPath)) {
        config_.log("Quenlock was replaced at: " + path);
        return;
    }
    uninstall();
}

void InstallLocationWatch::fileMoved(const std::string &o, const std::string &n) {
    moved(o, n, false);
}
void InstallLocationWatch::directoryMoved(const std::string &o, const std::string &n) {
    moved(o, n, false);
}
void InstallLocationWatch::rootChanged(const std::string &o, const std::string &n) {
    moved(o, n, false);
}
void InstallLocationWatch::fileRenamed(const std::string &o, const std::string &n) {
    moved(o, n, true);
}
void InstallLocationWatch::directoryRenamed(const std::string &o, const std::string &n) {
    moved(o, n, true);
}
void InstallLocationWatch::fileRemoved(const std::string &path) {
    removed(path);
}
void InstallLocationWatch::directoryRemoved(const std::string &path) {
    removed(path);
}

}  // namespace quenlockhelper
