// Fixtures of the end-to-end tests that run a copy of a test program as the app: a temporary folder, and the
// copy started in a process group of its own, so that it and whatever it started there can be ended together.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Hearthcore/Core/Platform/DesktopNotifications.h"
#include "Quenlock/Link/HelperJobs.h"
#include "tests/Quenlock/Link/link_fixtures.h"
#include "tests/support/child_process.h"
#include "tests/support/local_service_process.h"

namespace quenlock::endtoend {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline std::string readFile(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A temporary folder, removed with everything in it.
struct Scratch {
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "ql-e2e-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
    fs::path path;
};

// The copy of this program as the app: started in a process group of its own, so that it and whatever it started
// there (the private bus) can be ended together, and only they.
class AppProcess {
public:
    AppProcess(const std::vector<std::string> &argv, std::vector<std::string> environment, const fs::path &output) {
        std::vector<char *> args, env;
        std::vector<std::string> a = argv;
        for (auto &s : a) args.push_back(s.data());
        args.push_back(nullptr);
        for (auto &s : environment) env.push_back(s.data());
        env.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        if (::posix_spawn(&pid_, a[0].c_str(), &actions, &attributes, args.data(), env.data()) != 0) pid_ = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~AppProcess() { end(); }
    bool started() const { return pid_ > 0; }

    // Waits for the app to finish, at most `patience`; its exit status, or nothing when it had to be ended.
    std::optional<int> finish(Clock::duration patience) {
        const auto deadline = Clock::now() + patience;
        while (Clock::now() < deadline) {
            siginfo_t info{};
            // Looked at without collecting it, so that its process group stays ours until the end.
            if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == pid_) {
                const int status = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
                end();
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        end();
        return std::nullopt;
    }

private:
    void end() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGKILL);  // the group led by the app, which is not collected yet
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    pid_t pid_ = -1;
};

// How a copy run as the app ended: its exit status (none when it had to be ended) and everything it printed.
struct AppRun {
    std::optional<int> status;
    std::string output;
};

// Copies this program as "Quenlock" beside a copy of `helperProgram` into `home`/app and runs it there, with the
// home's own XDG folders, the service file, `asApp`=1 and the gtest filter `filter`, under a private session bus
// with a keyring of its own unlocked with a throwaway password where both can be had (as on a desktop; otherwise
// with no session bus, so the secrets go to the file keychain). Waits at most ten minutes, then ends any helper
// the copy left running from its folder.
inline AppRun runCopyAsTheApp(const fs::path &home, const std::string &serviceFile, const char *asApp,
                              const std::string &filter, const fs::path &helperProgram,
                              const std::vector<std::string> &extraEnvironment = {}) {
    const fs::path app = home / "app";
    fs::create_directories(app);
    fs::create_directories(home / "runtime");
    fs::permissions(home / "runtime", fs::perms::owner_all);
    hearthcore::testing::copyHelperProgram(helperProgram, app);
    fs::copy_file("/proc/self/exe", app / "Quenlock");
    std::vector<std::string> environment = quenlock::testing::homeEnvironment(home.string());
    environment.insert(environment.end(),
                       {"QUENLOCK_SERVICE=" + serviceFile, "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent",
                        std::string(asApp) + "=1"});
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<std::string> argv{(app / "Quenlock").string(), "--gtest_filter=" + filter};
    if (::access("/usr/bin/dbus-run-session", X_OK) == 0 && ::access("/usr/bin/gnome-keyring-daemon", X_OK) == 0) {
        argv.insert(argv.begin(),
                    {"/usr/bin/dbus-run-session", "--", "/bin/sh", "-c",
                     "printf %s throwaway-e2e-password | gnome-keyring-daemon --unlock --components=secrets "
                     ">/dev/null; exec \"$0\" \"$1\""});
    } else {
        environment.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent");
    }
    AppRun run;
    {
        AppProcess copy(argv, environment, home / "app.out");
        if (copy.started()) run.status = copy.finish(std::chrono::minutes(10));
    }
    // A helper the copy left running (it stops its own on every way out that runs its destructors).
    auto helpers = quenlock::testing::sessionHelpersOf(home);
    for (const auto &helper : helpers.list()) {
        helpers.signal(helper, SIGKILL);
        helpers.awaitEnd(helper, 10000);
    }
    run.output = readFile(home / "app.out");
    return run;
}

// The outer half of a test whose inner half runs in a copy of this program as the app, against a local web service
// of its own: the copy must run its one test `filter` and pass.
inline void expectTheAppsHalfPasses(const char *asApp, const std::string &filter, const fs::path &helperProgram,
                                    const std::vector<std::string> &extraEnvironment = {}) {
    Scratch home;
    ASSERT_FALSE(home.path.empty());
    testsupport::LocalServiceProcess service;
    ASSERT_TRUE(service.settings()) << "the local web service did not start";
    const AppRun run =
        runCopyAsTheApp(home.path, service.serviceFile(), asApp, filter, helperProgram, extraEnvironment);
    ASSERT_TRUE(run.status) << "the app did not finish in time\n" << run.output;
    EXPECT_EQ(*run.status, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

// Desktop notices that go nowhere, for the copy run as the app.
class SilentCenter final : public hearthcore::DesktopNotificationCenter {
public:
    void setDelegate(std::weak_ptr<Delegate>) override {}
    Id deliver(const hearthcore::DesktopNotification &) override { return ++last_; }
    void removeDelivered(Id) override {}
    void removeAllDelivered() override {}

private:
    Id last_ = 0;
};

}  // namespace quenlock::endtoend
