// The child form of the helper's job with the built helper: a copy of this test program, named as the app and
// beside a copy of the helper (the one program the helper admits), starts the helper in a temporary set of XDG
// folders and links to it. Two sessions of one user, each with its home and runtime folder and its helper: the
// app of each judges and links only its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/Constants.h"
#include "Hearthcore/Core/Platform/AppInfo.h"
#include "Hearthcore/Core/Platform/XdgPaths.h"
#include "Hearthcore/Core/ProcessLink/LinkSocket.h"
#include "Quenlock/Link/AgentHandler.h"
#include "Quenlock/Link/HelperJobs.h"
#include "tests/Quenlock/Link/link_fixtures.h"
#include "tests/support/child_process.h"

namespace {

namespace fs = std::filesystem;
using namespace quenlock;
using quenlock::testing::eventually;

constexpr const char *kAsApp = "QL_LINK_TEST_AS_APP";

std::string readFile(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ChildHelper, StartsTheBuiltHelperAndLinksToIt) {
    if (std::getenv(kAsApp)) GTEST_SKIP() << "the outer half of the test";
    std::string pattern = (fs::temp_directory_path() / "ql-child-XXXXXX").string();
    const fs::path home = ::mkdtemp(pattern.data());
    const fs::path app = home / "app";
    fs::create_directories(app);
    fs::create_directories(home / "runtime");
    fs::permissions(home / "runtime", fs::perms::owner_all);
    hearthcore::testing::copyHelperProgram(QL_HELPER_EXECUTABLE, app);
    fs::copy_file("/proc/self/exe", app / "Quenlock");
    // The web service on a loopback port where nothing listens.
    std::ofstream(home / "service.json")
        << R"({"api_root":"https://127.0.0.1:9","favicon_archive_url":"http://127.0.0.1:9/favicons.zip",)"
        << R"("spki_pins":["AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="]})";
    std::vector<std::string> environment = quenlock::testing::homeEnvironment(home.string());
    environment.insert(
        environment.end(),
        {"QUENLOCK_SERVICE=" + home.string() + "/service.json", "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent",
         "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent", std::string(kAsApp) + "=1"});
    std::vector<char *> env;
    for (auto &e : environment) env.push_back(e.data());
    env.push_back(nullptr);
    const std::string program = (app / "Quenlock").string();
    std::string filter = "--gtest_filter=ChildHelper.AsTheApp";
    char *argv[] = {const_cast<char *>(program.c_str()), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (home / "app.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const std::string output = readFile(home / "app.out");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    std::error_code ec;
    fs::remove_all(home, ec);
}

TEST(ChildHelper, AsTheApp) {
    if (!std::getenv(kAsApp)) GTEST_SKIP() << "runs as the app, from ChildHelper.StartsTheBuiltHelperAndLinksToIt";
    const fs::path self = fs::canonical("/proc/self/exe");
    auto main = std::make_shared<hearthcore::MainQueue>();
    quenlock::testing::ChildLink link;
    ASSERT_TRUE(link.create(main, 60));
    std::shared_ptr<HelperJobs> jobs = link.jobs;
    auto handler = link.handler;
    EXPECT_EQ(AgentHandler::Config::forThisApp()->helperProgram, self.parent_path() / "QuenlockHelper");

    // None runs: the helper is started as a child and linked to.
    auto first = handler->startAgent().wait(std::chrono::seconds(120));
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(first->isSuccess()) << first->error().name();
    EXPECT_EQ(handler->currentAgentStatus(), AgentStatus::connected);
    auto *child = dynamic_cast<ChildHelperJobs *>(jobs.get());
    ASSERT_TRUE(child);
    const pid_t pid = child->pid();
    EXPECT_GT(pid, 0);
    EXPECT_EQ(::getsid(pid), pid) << "the helper leads a session of its own";
    auto info = handler->call("getAgentInfo:", {}, 30.0).wait(std::chrono::seconds(60));
    ASSERT_TRUE(info && info->isSuccess());
    EXPECT_EQ(*info->value()[0].get<std::string>(), hearthcore::getAppVersion());

    // It runs, from beside the app, of this build: the next start passes the checks and keeps it.
    auto second = handler->startAgent().wait(std::chrono::seconds(120));
    ASSERT_TRUE(second && second->isSuccess());
    EXPECT_EQ(child->pid(), pid);

    // Stopped through its pidfd: the link notices.
    jobs->uninstall();
    EXPECT_FALSE(jobs->isJobLoaded());
    EXPECT_TRUE(eventually([&] { return handler->currentAgentStatus() == AgentStatus::disconnected; }));
    main->runUntilIdle();
}

constexpr const char *kSessionAsApp = "QL_SESSION_TEST_AS_APP";

// The environment of a program of the session of `home`: its own XDG folders, a service where nothing listens,
// and no bus (the secrets go to the file keychain).
std::vector<std::string> sessionEnvironment(const fs::path &home) {
    std::ofstream(home / "service.json")
        << R"({"api_root":"https://127.0.0.1:9","favicon_archive_url":"http://127.0.0.1:9/favicons.zip",)"
        << R"("spki_pins":["AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="]})";
    std::vector<std::string> environment = quenlock::testing::homeEnvironment(home.string());
    environment.insert(environment.end(), {"QUENLOCK_SERVICE=" + home.string() + "/service.json",
                                           "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent",
                                           "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"});
    return environment;
}

// Two sessions of one user (two homes and runtime folders), one copy of the app and its helper, a helper running
// in each session. The app of each session keeps its own helper, links to it, and never touches the other's.
TEST(SessionHelpers, NeitherSessionsAppTouchesTheOthersHelper) {
    if (std::getenv(kSessionAsApp)) GTEST_SKIP() << "the outer half of the test";
    std::string pattern = (fs::temp_directory_path() / "ql-sessions-XXXXXX").string();
    const fs::path root = ::mkdtemp(pattern.data());
    const fs::path app = root / "app";
    fs::create_directories(app);
    hearthcore::testing::copyHelperProgram(QL_HELPER_EXECUTABLE, app);
    fs::copy_file("/proc/self/exe", app / "Quenlock");
    const fs::path helperProgram = fs::canonical(app / "QuenlockHelper");
    hearthcore::testing::ChildProcesses children;
    struct Session {
        fs::path home;
        pid_t helper = -1;
    };
    std::vector<Session> sessions{{root / "a"}, {root / "b"}};
    for (auto &session : sessions) {
        fs::create_directories(session.home / "runtime");
        fs::permissions(session.home / "runtime", fs::perms::owner_all);
        session.helper =
            children.start(helperProgram, {}, sessionEnvironment(session.home), session.home / "helper.err");
        ASSERT_GT(session.helper, 0);
        auto table = quenlock::testing::sessionHelpersOf(session.home);
        ASSERT_TRUE(eventually([&] {
            const auto found = table.list();
            return found.size() == 1 && found.front().pid == session.helper;
        })) << readFile(session.home / "helper.err");
    }
    for (const auto &session : sessions) {
        SCOPED_TRACE(session.home.string());
        std::vector<std::string> environment = sessionEnvironment(session.home);
        environment.push_back(std::string(kSessionAsApp) + "=" + std::to_string(session.helper));
        const pid_t copy =
            children.start((app / "Quenlock").string(), {"--gtest_filter=SessionHelpers.AsTheAppOfASession"},
                           environment, session.home / "app.err");
        const auto status = children.exitStatus(copy, std::chrono::minutes(5));
        const std::string output = readFile(session.home / "app.err");
        EXPECT_EQ(status, 0) << output;
        // Both helpers run on, each in its own session.
        for (const auto &other : sessions) {
            EXPECT_EQ(::waitpid(other.helper, nullptr, WNOHANG), 0) << "a helper ended\n" << output;
            const auto found = quenlock::testing::sessionHelpersOf(other.home).list();
            EXPECT_TRUE(found.size() == 1 && found.front().pid == other.helper);
        }
    }
    for (const auto &session : sessions) ::kill(session.helper, SIGTERM);
    for (const auto &session : sessions) EXPECT_EQ(children.exitStatus(session.helper), 0);
    std::error_code ec;
    fs::remove_all(root, ec);
}

TEST(SessionHelpers, AsTheAppOfASession) {
    const char *expected = std::getenv(kSessionAsApp);
    if (!expected) GTEST_SKIP() << "runs as the app, from SessionHelpers.NeitherSessionsAppTouchesTheOthersHelper";
    auto main = std::make_shared<hearthcore::MainQueue>();
    quenlock::testing::ChildLink link;
    ASSERT_TRUE(link.create(main, 60));
    auto found = AgentHandler::Config::forThisApp()->processes->list();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().pid, std::stoi(expected)) << "this session's helper, and it alone";
    // It passes the checks and is linked to; no helper is started in its place.
    auto started = link.handler->startAgent().wait(std::chrono::seconds(120));
    ASSERT_TRUE(started && started->isSuccess()) << (started ? started->error().name() : "no outcome");
    EXPECT_FALSE(link.jobs->isJobLoaded());
    auto info = link.handler->call("getAgentInfo:", {}, 30.0).wait(std::chrono::seconds(60));
    EXPECT_TRUE(info && info->isSuccess());
    main->runUntilIdle();
}

}  // namespace
