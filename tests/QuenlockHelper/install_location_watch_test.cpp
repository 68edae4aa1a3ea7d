#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "MWFSEvents/MWFileSystemEventsService.h"
#include "QuenlockHelper/InstallLocationWatch.h"

namespace quenlockhelper {
namespace {

namespace fs = std::filesystem;
using mwfsevents::Callback;

const fs::path kTrash = "/home/user/.local/share/Trash";
const fs::path kInstall = "/opt/quenlock/Quenlock";

struct Case {
    const char *name;
    Callback callback;
    std::string path;
    std::string newPath;
    bool somethingAtInstallPathAfterwards;
    bool uninstalls;
};

const Case kCases[] = {
    {"moved into the trash", Callback::fileMoved, kInstall, kTrash / "files/Quenlock", false, true},
    {"directory moved into the trash", Callback::directoryMoved, kInstall, kTrash / "files/Quenlock", false, true},
    {"into the trash under a new name", Callback::rootChanged, kInstall, kTrash / "files/Quenlock.2", false, true},
    {"moved to another folder", Callback::fileMoved, kInstall, "/home/user/Apps/Quenlock", false, false},
    {"a folder whose path holds the trash's", Callback::fileMoved, kInstall, "/backup" / kTrash.relative_path() / "Q",
     false, false},
    {"a sibling whose name starts like the trash", Callback::fileMoved, kInstall,
     "/home/user/.local/share/Trash-old/Quenlock", false, false},
    {"renamed, nothing left at the install location", Callback::fileRenamed, kInstall, "/opt/quenlock/Old", false,
     true},
    {"renamed, then something put in its place", Callback::directoryRenamed, kInstall, "/opt/quenlock/Old", true,
     false},
    {"deleted", Callback::fileRemoved, kInstall, "", false, true},
    {"replaced by an upgrade", Callback::fileRemoved, kInstall, "", true, false},
    {"deleted directory", Callback::directoryRemoved, kInstall, "", false, true},
    {"a file inside the installed folder", Callback::fileRemoved, kInstall / "lib.so", "", false, false},
};

// The real service's dispatch is the event source, handed the events instead of reading them from the kernel. A
// root change it finds on disk itself, so that one goes to the listener directly.
void dispatch(mwfsevents::MWFileSystemEventsServiceImpl &source, InstallLocationWatch &watch, const Case &c) {
    switch (c.callback) {
        case Callback::fileMoved:
            source.fileMoved(c.path, c.newPath);
            break;
        case Callback::directoryMoved:
            source.directoryMoved(c.path, c.newPath);
            break;
        case Callback::fileRenamed:
            source.fileRenamed(c.path, c.newPath);
            break;
        case Callback::directoryRenamed:
            source.directoryRenamed(c.path, c.newPath);
            break;
        case Callback::fileRemoved:
            source.fileRemoved(c.path);
            break;
        case Callback::directoryRemoved:
            source.directoryRemoved(c.path);
            break;
        case Callback::rootChanged:
            watch.rootChanged(c.path, c.newPath);
            break;
        default:
            FAIL() << "no such case";
    }
}

TEST(InstallLocationWatch, StopsTheHelperOnlyWhenTheAppIsUninstalled) {
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        int uninstalls = 0;
        std::vector<std::string> lines;
        InstallLocationWatch::Config config;
        config.installPath = kInstall;
        config.trashPath = kTrash;
        config.uninstall = [&] { ++uninstalls; };
        config.exists = [&](const fs::path &path) {
            return path == kInstall ? c.somethingAtInstallPathAfterwards : false;
        };
        config.log = [&](const std::string &line) { lines.push_back(line); };
        auto watch = std::make_shared<InstallLocationWatch>(config);

        mwfsevents::MWFileSystemEventsServiceImpl source;
        source.addListener(watch, kInstall.string());
        dispatch(source, *watch, c);

        EXPECT_EQ(uninstalls, c.uninstalls ? 1 : 0);
        const bool announced =
            std::find(lines.begin(), lines.end(), "Quenlock deleted. Uninstalling helper...") != lines.end();
        EXPECT_EQ(announced, c.uninstalls);
        if (!c.newPath.empty() && c.path == kInstall.string()) {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.front(), "Quenlock was moved from: " + c.path + " to " + c.newPath);
        }
    }
}

TEST(InstallLocationWatch, TheTrashIsAPrefixOfWholePathComponents) {
    EXPECT_TRUE(InstallLocationWatch::isInside(kTrash / "files/Quenlock", kTrash));
    EXPECT_TRUE(InstallLocationWatch::isInside(kTrash / "files/../files/Quenlock", kTrash));
    EXPECT_FALSE(InstallLocationWatch::isInside("/home/user/.local/share/TrashBin/Quenlock", kTrash));
    EXPECT_FALSE(InstallLocationWatch::isInside(kTrash / "../Quenlock", kTrash));
    EXPECT_FALSE(InstallLocationWatch::isInside("relative/Trash/Quenlock", "relative/Trash"));
    EXPECT_FALSE(InstallLocationWatch::isInside("/x/Quenlock", ""));
}

}  // namespace
}  // namespace quenlockhelper
