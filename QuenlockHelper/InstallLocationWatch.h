// Watches the main app's install location and stops the helper's own unit when the app is uninstalled: moved
// into the user's trash (under its own name or, when the trash already holds one, a new one), deleted, or
// renamed so that nothing is left at the install location. A move to any other folder is only logged, and so
// is a deletion after which something is at the install location again (a package upgrade replaces the file).
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "MWFSEvents/MWFileSystemEventsService.h"

namespace quenlockhelper {

class InstallLocationWatch final : public mwfsevents::MWFileSystemEventsListenerDelegate {
public:
    struct Config {
        std::filesystem::path installPath;
        // The user's trash folder ($XDG_DATA_HOME/Trash).
        std::filesystem::path trashPath;
        // Stops the helper's unit. Runs on the callback's thread and must not wait for the helper to stop.
        std::function<void()> uninstall;
        // Whether something is at a path; empty: the file system's answer.
        std::function<bool(const std::filesystem::path &)> exists;
        std::function<void(const std::string &)> log;
    };

    explicit InstallLocationWatch(Config config);

    // Whether `path` is `folder` or lies below it, compared by whole path components.
    static bool isInside(const std::filesystem::path &path, const std::filesystem::path &folder);

    void fileMoved(const std::string &oldPath, const std::string &newPath) override;
    void directoryMoved(const std::string &oldPath, const std::string &newPath) override;
    void rootChanged(const std::string &oldPath, const std::string &newPath) override;
    void fileRenamed(const std::string &oldPath, const std::string &newPath) override;
    void directoryRenamed(const std::string &oldPath, const std::string &newPath) override;
    void fileRemoved(const std::string &path) override;
    void directoryRemoved(const std::string &path) override;

private:
    bool isInstallLocation(const std::string &path) const;
    void moved(const std::string &oldPath, const std::string &newPath, bool inPlace);
    void removed(const std::string &path);
    void uninstall();

    Config config_;
};

}  // namespace quenlockhelper
