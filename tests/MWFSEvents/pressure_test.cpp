// The service under pressure and at its edges, over real inotify events: bursts that outrun a slow listener,
// bursts while listeners are added, moves across the border of a root, one folder under two paths, and watches
// the system refuses. Every change is reported, or a loss is: never silence.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "MWFSEvents/MWFileSystemEventsService.h"
#include "tests/MWFSEvents/recording_listener.h"

namespace fs = std::filesystem;
using namespace mwfsevents;
using fseventstest::CallLog;
using fseventstest::RecordingListener;
using Lines = std::vector<std::string>;

namespace {

// Counts what it is told; can be made slow per call, or held at its first call until released.
class CountingListener : public MWFileSystemEventsListenerDelegate {
public:
    explicit CountingListener(std::chrono::microseconds perCall = {}) : perCall_(perCall) {}

    void fileAdded(const std::string &path) override { note(added_, path); }
    void fileRemoved(const std::string &path) override { note(removed_, path); }
    void eventsLost(const std::string &path) override {
        std::lock_guard lock(mutex_);
        lost_.push_back(path);
        changed_.notify_all();
    }

    void holdFirstCall() { hold_ = true; }
    void release() {
        std::lock_guard lock(mutex_);
        hold_ = false;
        changed_.notify_all();
    }
    // Waits until the first call is being held.
    bool waitUntilHeld() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return held_; });
    }
    // Waits until `done` holds over the counts, or a minute at most.
    template <class Done>
    bool waitFor(Done done) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return done(added_, removed_, lost_); });
    }

    std::size_t added() const {
        std::lock_guard lock(mutex_);
        return added_.size();
    }
    std::size_t removed() const {
        std::lock_guard lock(mutex_);
        return removed_.size();
    }
    std::vector<std::string> lost() const {
        std::lock_guard lock(mutex_);
        return lost_;
    }
    bool sawAdded(const std::string &path) const {
        std::lock_guard lock(mutex_);
        return added_.count(path) != 0;
    }

private:
    void note(std::set<std::string> &into, const std::string &path) {
        if (perCall_.count() > 0) std::this_thread::sleep_for(perCall_);  // the listener's own slowness
        std::unique_lock lock(mutex_);
        if (hold_) {
            held_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return !hold_; });
        }
        into.insert(path);
        changed_.notify_all();
    }

    std::chrono::microseconds perCall_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> added_, removed_;
    std::vector<std::string> lost_;
    bool hold_ = false;
    bool held_ = false;
};

class Pressure : public ::testing::Test {
protected:
    fseventstest::TempFolder folder;

    static void touch(const std::string &path) { std::ofstream(path) << ""; }

    MWFileSystemEventsServiceImpl::Options options(
        std::size_t capacity = MWFileSystemEventsServiceImpl::kDefaultQueueCapacity) {
        MWFileSystemEventsServiceImpl::Options o;
        o.latency = std::chrono::milliseconds(20);
        o.queueCapacity = capacity;
        o.logger = [this](const std::string &line) { logged.add(line); };
        return o;
    }

    const std::string base = folder.path();
    CallLog log;
    CallLog logged;  // the service's own log lines
};

}  // namespace

TEST_F(Pressure, ASlowListenerUnderABurstHearsEveryChangeOrALoss) {
    constexpr int kFiles = 20000;
    struct Case {
        const char *name;
        std::size_t capacity;
    } cases[] = {{"default queue", MWFileSystemEventsServiceImpl::kDefaultQueueCapacity}, {"small queue", 500}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = base + "/" + std::to_string(c.capacity);
        fs::create_directories(root);
        for (int i = 0; i < kFiles; ++i) touch(root + "/f" + std::to_string(i));
        auto listener = std::make_shared<CountingListener>(std::chrono::microseconds(200));
        MWFileSystemEventsServiceImpl service(options(c.capacity));
        ASSERT_FALSE(service.addListener(listener, root));
        for (int i = 0; i < kFiles; ++i) fs::remove(root + "/f" + std::to_string(i));
        touch(root + "/done");
        // Either the last change arrives, or a loss is reported; with a loss the listener would rescan.
        ASSERT_TRUE(listener->waitFor(
            [&](auto &added, auto &, auto &lost) { return added.count(root + "/done") != 0 || !lost.empty(); }));
        std::printf("%s: %zu removals, %zu loss notices\n", c.name, listener->removed(), listener->lost().size());
        if (listener->lost().empty()) {
            EXPECT_EQ(listener->removed(), static_cast<std::size_t>(kFiles));
        } else {
            EXPECT_EQ(listener->lost().front(), root);
            EXPECT_LT(listener->removed(), static_cast<std::size_t>(kFiles));
        }
    }
}

TEST_F(Pressure, AnOverflowingQueueIsReportedAsALoss) {
    const std::string root = base + "/App";
    fs::create_directories(root);
    auto listener = std::make_shared<CountingListener>();
    listener->holdFirstCall();
    MWFileSystemEventsServiceImpl service(options(8));
    ASSERT_FALSE(service.addListener(listener, root));
    touch(root + "/first");
    ASSERT_TRUE(listener->waitUntilHeld());
    for (int i = 0; i < 100; ++i) touch(root + "/f" + std::to_string(i));
    // The reading thread notices the overflow while the listener is still held.
    ASSERT_EQ(logged.waitFor(1, std::chrono::seconds(20)), (Lines{"the listeners fell behind; events were lost"}));
    listener->release();
    ASSERT_TRUE(listener->waitFor([](auto &, auto &, auto &lost) { return !lost.empty(); }));
    EXPECT_EQ(listener->lost(), (Lines{root}));
    EXPECT_LE(listener->added(), 1u + 8u);
}

TEST_F(Pressure, AddingListenersDuringABurstLosesNothing) {
    constexpr int kFiles = 5000;
    const std::string root = base + "/App";
    fs::create_directories(root);
    auto first = std::make_shared<CountingListener>();
    MWFileSystemEventsServiceImpl service(options());
    ASSERT_FALSE(service.addListener(first, root));
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (int i = 0; i < kFiles; ++i) touch(root + "/f" + std::to_string(i));
        writing = false;
    });
    // Listeners of new paths and of the same path, added while the burst runs.
    for (int i = 0; i < 200 && (writing || i < 20); ++i) {
        const std::string other = base + "/other" + std::to_string(i);
        fs::create_directories(other);
        service.addListener(std::make_shared<CountingListener>(), i % 2 == 0 ? other : root);
    }
    writer.join();
    touch(root + "/done");
    ASSERT_TRUE(
        first->waitFor([&](auto &added, auto &, auto &lost) { return added.count(root + "/done") || !lost.empty(); }));
    EXPECT_TRUE(first->lost().empty());
    EXPECT_EQ(first->added(), static_cast<std::size_t>(kFiles + 1));
}

TEST_F(Pressure, MovesAcrossTheBorderOfARootAreAdditionsAndRemovals) {
    const std::string root = base + "/App";
    const std::string outside = base + "/Outside";
    fs::create_directories(root);
    fs::create_directories(outside);
    touch(outside + "/in.txt");
    fs::create_directory(outside + "/InDir");
    touch(root + "/out.txt");
    fs::create_directory(root + "/OutDir");
    MWFileSystemEventsServiceImpl service(options());
    service.addListener(std::make_shared<RecordingListener>("l", log), root);
    struct Case {
        std::string from, to, expected;
    } cases[] = {
        {outside + "/in.txt", root + "/in.txt", "l fileAdded " + root + "/in.txt"},
        {outside + "/InDir", root + "/InDir", "l directoryAdded " + root + "/InDir"},
        {root + "/out.txt", outside + "/out.txt", "l fileRemoved " + root + "/out.txt"},
        {root + "/OutDir", outside + "/OutDir", "l directoryRemoved " + root + "/OutDir"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        fs::rename(cases[i].from, cases[i].to);
        EXPECT_EQ(log.waitFor(i + 1).back(), cases[i].expected) << cases[i].from;
    }
}

TEST_F(Pressure, OneFolderUnderTwoPathsGivesNoFalseMoves) {
    fs::create_directories(base + "/real/App");
    fs::create_directory_symlink(base + "/real", base + "/link");
    const std::string real = base + "/real/App", linked = base + "/link/App";
    touch(real + "/a.txt");
    MWFileSystemEventsServiceImpl service(options());
    service.addListener(std::make_shared<RecordingListener>("real", log), real);
    service.addListener(std::make_shared<RecordingListener>("link", log), linked);
    fs::rename(real + "/a.txt", real + "/b.txt");
    fs::create_directory(real + "/Sub");
    auto lines = log.waitFor(4);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (Lines{"link directoryAdded " + linked + "/Sub",
                            "link fileRenamed " + linked + "/a.txt -> " + linked + "/b.txt",
                            "real directoryAdded " + real + "/Sub",
                            "real fileRenamed " + real + "/a.txt -> " + real + "/b.txt"}));
}

TEST_F(Pressure, WatchLimitFailuresAreReturnedAndLogged) {
    const std::string root = base + "/App";
    fs::create_directories(root);
    struct Case {
        const char *name;
        int initError;   // 0: the instance is made
        int watchError;  // 0: watches are made
        int expected;
        std::string logLine;
    } cases[] = {
        {"no more watches", 0, ENOSPC, ENOSPC,
         "cannot watch " + base + ": the limit on inotify watches was reached (" + std::strerror(ENOSPC) + ")"},
        {"no more instances", EMFILE, 0, EMFILE,
         "cannot watch for file-system events: the limit on inotify instances or open files was reached (" +
             std::string(std::strerror(EMFILE)) + ")"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        logged.clear();
        auto o = options();
        const int initError = c.initError, watchError = c.watchError;
        o.inotifyInit = [initError](int flags) {
            if (initError == 0) return inotify_init1(flags);
            errno = initError;
            return -1;
        };
        o.addWatch = [watchError](int fd, const char *path, std::uint32_t mask) {
            if (watchError == 0) return inotify_add_watch(fd, path, mask);
            errno = watchError;
            return -1;
        };
        MWFileSystemEventsServiceImpl service(o);
        const std::error_code error = service.addListener(std::make_shared<CountingListener>(), root);
        EXPECT_EQ(error.value(), c.expected);
        ASSERT_FALSE(logged.lines().empty());
        EXPECT_EQ(logged.lines().front(), c.logLine);
    }
}
