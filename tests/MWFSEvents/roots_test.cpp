// Roots that appear, go and come back while they are listened to, and roots that cannot be watched because the
// process has no file descriptors left. Each case runs many times: the races it covers show up only now and then.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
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

constexpr int kRuns = 25;

void touch(const std::string &path) {
    std::ofstream(path) << "x";
}

std::size_t count(const Lines &lines, const std::string &line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

TEST(ComingAndGoingRoots, EachIsDeliveredWhateverTheTiming) {
    struct Case {
        const char *name;
        const char *root;                                                               // below the run's folder
        std::function<void(const std::string &base, const std::string &root)> prepare;  // before listening
        std::function<void(const std::string &base, const std::string &root)> act;
        Lines expected;  // with "R" for the root
    } cases[] = {
        {"made in one go",
         "r",
         nullptr,
         [](const std::string &, const std::string &root) {
             fs::create_directories(root);
             touch(root + "/f");
         },
         {"l directoryAdded R", "l fileAdded R/f"}},
        {"nested missing parents, made, removed and made again",
         "a/b/r",
         nullptr,
         [](const std::string &base, const std::string &root) {
             fs::create_directories(base + "/a/b");
             fs::remove_all(base + "/a");
             fs::create_directories(root);
             touch(root + "/f");
         },
         {"l directoryAdded R", "l fileAdded R/f"}},
        {"removed and made again",
         "r",
         [](const std::string &, const std::string &root) { fs::create_directories(root); },
         [](const std::string &, const std::string &root) {
             fs::remove_all(root);
             fs::create_directories(root);
             touch(root + "/f");
         },
         {"l directoryRemoved R", "l directoryAdded R", "l fileAdded R/f"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (int run = 0; run < kRuns; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            fseventstest::TempFolder folder;
            const std::string base = folder.path();
            const std::string root = base + "/" + c.root;
            if (c.prepare) c.prepare(base, root);
            CallLog log;
            MWFileSystemEventsServiceImpl service(std::chrono::milliseconds(10));
            ASSERT_FALSE(service.addListener(std::make_shared<RecordingListener>("l", log), root));
            c.act(base, root);
            Lines expected;
            for (std::string line : c.expected) {
                line.replace(line.find(" R") + 1, 1, root);
                expected.push_back(line);
            }
            const Lines lines = log.waitForAll(expected);
            for (const auto &line : expected) EXPECT_EQ(count(lines, line), 1u) << line;
            if (HasFailure()) return;
        }
    }
}

// Runs `body` in a child process and returns its exit status; the child reports what went wrong on standard error.
int inChild(const std::function<int()> &body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int openDescriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Forty roots with descriptors for only some of them: every root is either refused at `addListener` or watched
// whole, so its rename is reported and nothing ever arrives under the path it left.
TEST(ComingAndGoingRoots, RootsBeyondTheDescriptorLimitAreRefused) {
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        fseventstest::TempFolder folder;
        const std::string base = folder.path();
        constexpr int kRoots = 40;
        for (int i = 0; i < kRoots; ++i) fs::create_directories(base + "/r" + std::to_string(i));
        const int status = inChild([&] {
            {
                // The same calls once with descriptors to spare: the sanitizers' first look at a type needs a
                // descriptor of its own, which the service is about to use up.
                CallLog warmLog;
                MWFileSystemEventsServiceImpl warm(std::chrono::milliseconds(10));
                fs::create_directories(base + "/warm");
                warm.addListener(std::make_shared<RecordingListener>("l", warmLog), base + "/warm");
                fs::rename(base + "/warm", base + "/warm-moved");
                touch(base + "/warm-moved/f");
                warmLog.waitForAll({"l directoryRenamed " + base + "/warm -> " + base + "/warm-moved"});
            }
            const rlim_t limit = static_cast<rlim_t>(openDescriptors() + 16);
            const rlimit low{limit, limit};
            if (setrlimit(RLIMIT_NOFILE, &low) != 0) return 10;
            CallLog log;
            std::vector<int> refused, watched;
            {
                MWFileSystemEventsServiceImpl::Options options;
                options.latency = std::chrono::milliseconds(10);
                options.logger = [](const std::string &) {};
                MWFileSystemEventsServiceImpl service(options);
                for (int i = 0; i < kRoots; ++i) {
                    const std::string root = base + "/r" + std::to_string(i);
                    const std::error_code error =
                        service.addListener(std::make_shared<RecordingListener>("l", log), root);
                    if (error && error.value() != EMFILE) {
                        std::fprintf(stderr, "%s: unexpected error %s\n", root.c_str(), error.message().c_str());
                        return 11;
                    }
                    (error ? refused : watched).push_back(i);
                }
                if (refused.empty() || watched.empty()) {
                    std::fprintf(stderr, "refused %zu, watched %zu\n", refused.size(), watched.size());
                    return 12;
                }
                Lines expected;
                for (int i = 0; i < kRoots; ++i) {
                    const std::string root = base + "/r" + std::to_string(i);
                    fs::rename(root, root + "-moved");
                }
                for (int i : watched) {
                    const std::string root = base + "/r" + std::to_string(i);
                    expected.push_back("l directoryRenamed " + root + " -> " + root + "-moved");
                }
                const Lines lines = log.waitForAll(expected);
                for (const auto &line : expected) {
                    if (count(lines, line) != 1) {
                        std::fprintf(stderr, "missing: %s\n", line.c_str());
                        return 13;
                    }
                }
                for (int i = 0; i < kRoots; ++i) touch(base + "/r" + std::to_string(i) + "-moved/f");
                // A last event on a path that is watched, so that anything still on its way has been delivered.
                fs::create_directories(base + "/r" + std::to_string(watched.front()));
                log.waitForAll({"l directoryAdded " + base + "/r" + std::to_string(watched.front())});
            }
            for (const auto &line : log.lines()) {
                if (line.size() > 2 && line.compare(line.size() - 2, 2, "/f") == 0) {
                    std::fprintf(stderr, "reported under a path the root left: %s\n", line.c_str());
                    return 14;
                }
            }
            return 0;
        });
        ASSERT_EQ(status, 0);
    }
}

}  // namespace
