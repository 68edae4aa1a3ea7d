// The child form of the helper's job with the built helper: a copy of this test program, named as the app and
// beside a copy of the helper (the one program the helper admits), starts the helper in a temporary set of XDG
// folders and links to it.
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

#include "AgentHandler.h"
#include "Core/Foundation/Constants.h"
#include "Core/ProcessLink/LinkSocket.h"
#include "HelperJobs.h"
#include "Platform/AppInfo.h"
#include "Platform/XdgPaths.h"
#include "link_fixtures.h"
#include "support/child_process.h"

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
    environment.insert(environment.end(), {"QUENLOCK_SERVICE=" + home.string() + "/service.json",
                                           "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent",
                                           "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent",
                                           std::string(kAsApp) + "=1"});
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

}  // namespace
