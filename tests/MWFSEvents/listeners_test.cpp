// Which listeners an event reaches, fed through synthetic batches.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MWFSEvents/MWFileSystemEventsService.h"
#include "tests/MWFSEvents/recording_listener.h"

using namespace mwfsevents;
using fseventstest::CallLog;
using fseventstest::RecordingListener;
using Lines = std::vector<std::string>;

namespace {

// Paths that do not exist: nothing real is watched, only synthetic batches arrive.
const std::string kW = "/nonexistent-fsevents-test/w";

Event created_file(const std::string &path) {
    return {path, kFSEventStreamEventFlagItemCreated | kFSEventStreamEventFlagItemIsFile, 0};
}

class Listeners : public ::testing::Test {
protected:
    void deliver(std::vector<Event> batch) { mw_callback(service, batch); }

    std::shared_ptr<RecordingListener> listener(const std::string &name) {
        return std::make_shared<RecordingListener>(name, log);
    }

    CallLog log;
    MWFileSystemEventsServiceImpl service{std::chrono::milliseconds(10)};
};

}  // namespace

TEST_F(Listeners, ExactPathOrParentOnly) {
    auto w = listener("w");
    auto sub = listener("sub");
    service.addListener(w, kW);
    service.addListener(sub, kW + "/sub");
    deliver({created_file(kW + "/f"), created_file(kW + "/sub"), created_file(kW + "/sub/f"),
             created_file(kW + "/sub/deeper/f"), created_file(kW)});
    EXPECT_EQ(log.lines(), (Lines{"w fileAdded " + kW + "/f", "sub fileAdded " + kW + "/sub",
                                  "sub fileAdded " + kW + "/sub/f", "w fileAdded " + kW}));
}

TEST_F(Listeners, PathWithoutListenersKeepsItsEntry) {
    auto w = listener("w");
    auto sub = listener("sub");
    service.addListener(w, kW);
    service.addListener(sub, kW + "/sub");
    service.removeListener(sub, kW + "/sub");
    // The empty entry is found, so the parent's listeners are not tried.
    deliver({created_file(kW + "/sub"), created_file(kW + "/sub/f"), created_file(kW + "/other")});
    EXPECT_EQ(log.lines(), (Lines{"w fileAdded " + kW + "/other"}));
}

TEST_F(Listeners, MovesReachTheOldPathsListenersElseTheNewOnes) {
    auto w = listener("w");
    auto x = listener("x");
    service.addListener(w, kW);
    service.addListener(x, "/nonexistent-fsevents-test/x");
    constexpr EventFlags dir = kFSEventStreamEventFlagItemRenamed | kFSEventStreamEventFlagItemIsDir;
    deliver({{kW + "/d", dir, 1},
             {"/nonexistent-fsevents-test/x/d", dir, 1, true},
             {"/elsewhere/e", dir, 2},
             {kW + "/e", dir, 2, true}});
    EXPECT_EQ(log.lines(), (Lines{"w directoryMoved " + kW + "/d -> /nonexistent-fsevents-test/x/d",
                                  "w directoryMoved /elsewhere/e -> " + kW + "/e"}));
}

TEST_F(Listeners, ListenerAddedTwiceIsCalledTwiceAndRemovedAtOnce) {
    auto a = listener("a");
    auto b = listener("b");
    service.addListener(a, kW);
    service.addListener(b, kW);
    service.addListener(a, kW);
    deliver({created_file(kW + "/f")});
    EXPECT_EQ(log.lines(), (Lines{"a fileAdded " + kW + "/f", "b fileAdded " + kW + "/f", "a fileAdded " + kW + "/f"}));

    log.clear();
    service.removeListener(a, kW);
    deliver({created_file(kW + "/f")});
    EXPECT_EQ(log.lines(), (Lines{"b fileAdded " + kW + "/f"}));
}

TEST_F(Listeners, RemoveListenerEverywhere) {
    auto a = listener("a");
    auto b = listener("b");
    service.addListener(a, kW);
    service.addListener(a, kW + "/sub");
    service.addListener(b, kW + "/sub");
    service.removeListener(a);
    deliver({created_file(kW + "/f"), created_file(kW + "/sub/f")});
    EXPECT_EQ(log.lines(), (Lines{"b fileAdded " + kW + "/sub/f"}));
}

TEST_F(Listeners, PathsAreStandardised) {
    const char *home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    const std::vector<std::pair<std::string, std::string>> spellings = {
        {kW + "/", kW},
        {"/nonexistent-fsevents-test//w/./", kW},
        {"/nonexistent-fsevents-test/elsewhere/../w", kW},
        {"/../nonexistent-fsevents-test/w", kW},
        {"~/nonexistent-fsevents-test", std::string(home) + "/nonexistent-fsevents-test"},
    };
    for (const auto &[spelling, key] : spellings) {
        SCOPED_TRACE(spelling);
        log.clear();
        auto l = listener("l");
        service.addListener(l, spelling);
        deliver({created_file(key + "/f")});
        EXPECT_EQ(log.lines(), (Lines{"l fileAdded " + key + "/f"}));
        service.removeListener(l, spelling);
        deliver({created_file(key + "/f")});
        EXPECT_EQ(log.lines().size(), 1u);
    }
}

TEST_F(Listeners, ListenerWithoutCallbacksIsIgnored) {
    service.addListener(std::make_shared<MWFileSystemEventsListenerDelegate>(), kW);
    service.addListener(nullptr, kW);
    constexpr EventFlags dir = kFSEventStreamEventFlagItemRenamed | kFSEventStreamEventFlagItemIsDir;
    deliver({created_file(kW + "/f"), {kW + "/a", dir, 1}, {kW + "/b", dir, 1}});
    EXPECT_EQ(service.listenersForpath(kW)->size(), 1u);
}

namespace {
// Removes itself and registers another listener from inside its callback.
class SelfRemovingListener : public MWFileSystemEventsListenerDelegate {
public:
    SelfRemovingListener(MWFileSystemEventsServiceImpl &service, std::shared_ptr<RecordingListener> next)
        : service_(service), next_(std::move(next)) {}
    void fileAdded(const std::string &path) override {
        service_.removeListener(self.lock());
        service_.addListener(next_, path);
    }
    std::weak_ptr<SelfRemovingListener> self;

private:
    MWFileSystemEventsServiceImpl &service_;
    std::shared_ptr<RecordingListener> next_;
};
}  // namespace

TEST_F(Listeners, CallbacksMayChangeTheListeners) {
    auto next = listener("next");
    auto first = std::make_shared<SelfRemovingListener>(service, next);
    first->self = first;
    service.addListener(first, kW);
    deliver({created_file(kW + "/f"), created_file(kW + "/f/g")});
    EXPECT_EQ(log.lines(), (Lines{"next fileAdded " + kW + "/f/g"}));
    EXPECT_TRUE(service.listenersForpath(kW)->empty());
}

namespace {
std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}
}  // namespace

TEST(ListenerDescriptors, ReusedWhenAddedAgainAndClosedWithTheService) {
    const auto dir = std::filesystem::temp_directory_path() / ("fsevents-fd-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "a");
    std::filesystem::create_directories(dir / "b");
    CallLog log;
    const auto listener = [&](const char *name) { return std::make_shared<RecordingListener>(name, log); };
    const std::size_t before = open_descriptors();
    {
        MWFileSystemEventsServiceImpl service;
        service.addListener(listener("first"), (dir / "a").string());  // also starts the event thread
        const std::size_t afterFirst = open_descriptors();
        service.addListener(listener("second"), (dir / "a").string());
        service.addListener(listener("third"), (dir / "a/").string());
        EXPECT_EQ(open_descriptors(), afterFirst);
        service.addListener(listener("other"), (dir / "b").string());
        EXPECT_EQ(open_descriptors(), afterFirst + 1);
    }
    EXPECT_EQ(open_descriptors(), before);
    std::filesystem::remove_all(dir);
}
