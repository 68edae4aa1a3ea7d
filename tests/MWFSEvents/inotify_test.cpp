// The service over real inotify events in a temporary folder, with a short latency.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MWFSEvents/MWFileSystemEventsService.h"
#include "tests/MWFSEvents/recording_listener.h"

namespace fs = std::filesystem;
using namespace mwfsevents;
using fseventstest::CallLog;
using fseventstest::RecordingListener;
using Lines = std::vector<std::string>;

namespace {

class RealEvents : public ::testing::Test {
protected:
    fseventstest::TempFolder folder;

    // A fresh service watching `path` with one recording listener.
    std::unique_ptr<MWFileSystemEventsServiceImpl> watch(const std::string &path) {
        auto service = std::make_unique<MWFileSystemEventsServiceImpl>(std::chrono::milliseconds(20));
        service->addListener(std::make_shared<RecordingListener>("l", log), path);
        return service;
    }

    const std::string base = folder.path();
    CallLog log;
};

}  // namespace

TEST_F(RealEvents, WatchedRootMovedRenamedOrDeleted) {
    struct Case {
        const char *name;
        std::function<void(const std::string &root, const std::string &trash)> change;
        std::function<std::string(const std::string &root, const std::string &trash)> expected;
    };
    const std::vector<Case> cases = {
        {"moved", [](auto &root, auto &trash) { fs::rename(root, trash + "/App"); },
         [](auto &root, auto &trash) { return "l directoryMoved " + root + " -> " + trash + "/App"; }},
        {"renamed in place", [](auto &root, auto &) { fs::rename(root, root + "-renamed"); },
         [](auto &root, auto &) { return "l directoryRenamed " + root + " -> " + root + "-renamed"; }},
        {"moved and renamed", [](auto &root, auto &trash) { fs::rename(root, trash + "/Other"); },
         [](auto &root, auto &trash) { return "l rootChanged " + root + " -> " + trash + "/Other"; }},
        {"deleted", [](auto &root, auto &) { fs::remove_all(root); },
         [](auto &root, auto &) { return "l directoryRemoved " + root; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = base + "/" + c.name;
        const std::string root = dir + "/App";
        const std::string trash = dir + "/Trash";
        fs::create_directories(root);
        fs::create_directories(trash);
        log.clear();
        auto service = watch(root);
        c.change(root, trash);
        EXPECT_EQ(log.waitFor(1), (Lines{c.expected(root, trash)}));
    }
}

TEST_F(RealEvents, DirectoryAboveTheRootMoved) {
    fs::create_directories(base + "/Applications/App");
    auto service = watch(base + "/Applications/App");
    fs::rename(base + "/Applications", base + "/Moved");
    EXPECT_EQ(log.waitFor(1), (Lines{"l directoryMoved " + base + "/Applications/App -> " + base + "/Moved/App"}));
}

TEST_F(RealEvents, RootReachedThroughASymbolicLink) {
    fs::create_directories(base + "/real/App");
    fs::create_directories(base + "/real/Trash");
    fs::create_directory_symlink(base + "/real", base + "/link");
    auto service = watch(base + "/link/App");
    fs::rename(base + "/real/App", base + "/real/Trash/App");
    EXPECT_EQ(log.waitFor(1), (Lines{"l directoryMoved " + base + "/link/App -> " + base + "/real/Trash/App"}));
}

TEST_F(RealEvents, EntriesOfTheRoot) {
    const std::string root = base + "/App";
    fs::create_directories(root);
    auto service = watch(root);
    { std::ofstream(root + "/a.txt") << "x"; }
    fs::rename(root + "/a.txt", root + "/b.txt");
    fs::create_directory(root + "/Sub");
    fs::remove(root + "/b.txt");
    fs::create_directory_symlink(root + "/Sub", root + "/link");
    fs::remove(root + "/Sub");
    EXPECT_EQ(log.waitFor(5),
              (Lines{"l fileAdded " + root + "/a.txt", "l fileRenamed " + root + "/a.txt -> " + root + "/b.txt",
                     "l directoryAdded " + root + "/Sub", "l fileRemoved " + root + "/b.txt",
                     "l directoryRemoved " + root + "/Sub"}));
}

TEST_F(RealEvents, EventsGatheredForTheLatencyArriveTogether) {
    const std::string root = base + "/App";
    fs::create_directories(root);
    // Long enough that the second half of the work lands in the same batch, short enough for a test.
    auto service = std::make_unique<MWFileSystemEventsServiceImpl>(std::chrono::milliseconds(300));
    service->addListener(std::make_shared<RecordingListener>("l", log), root);
    const auto start = std::chrono::steady_clock::now();
    fs::create_directory(root + "/One");
    fs::create_directory(root + "/Two");
    const auto lines = log.waitFor(2);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(lines, (Lines{"l directoryAdded " + root + "/One", "l directoryAdded " + root + "/Two"}));
}

TEST_F(RealEvents, ARootCreatedLaterIsWatchedOnceItAppears) {
    const std::string root = base + "/Apps/App";
    auto service = watch(root);  // neither the root nor its parent exists yet
    fs::create_directories(base + "/Apps");
    fs::create_directory(root);
    ASSERT_EQ(log.waitFor(1), (Lines{"l directoryAdded " + root}));
    { std::ofstream(root + "/a.txt") << "x"; }
    fs::create_directories(base + "/Trash");
    ASSERT_EQ(log.waitFor(2).back(), "l fileAdded " + root + "/a.txt");
    fs::rename(root, base + "/Trash/App");
    EXPECT_EQ(log.waitFor(3).back(), "l directoryMoved " + root + " -> " + base + "/Trash/App");
    // Gone again: the path waits for its next item.
    fs::create_directory(root);
    EXPECT_EQ(log.waitFor(4).back(), "l directoryAdded " + root);
}

TEST_F(RealEvents, EachServiceGetsItsOwnEvents) {
    fs::create_directories(base + "/One");
    fs::create_directories(base + "/Two");
    auto one = watch(base + "/One");
    auto two = watch(base + "/Two");
    fs::create_directory(base + "/One/a");
    fs::create_directory(base + "/Two/b");
    auto lines = log.waitFor(2);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (Lines{"l directoryAdded " + base + "/One/a", "l directoryAdded " + base + "/Two/b"}));
}
