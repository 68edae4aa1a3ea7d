// The program itself, started in a fresh set of XDG folders: later launches hand their links over and end,
// links of another scheme are refused, the desktop entry is installed and registered, the stop signal quits
// once, and under a real X server the app stays up until it is told to stop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/Quenlock/Shell/shell_fixtures.h"
#include "tests/support/child_process.h"

namespace {

namespace fs = std::filesystem;
using quenlock::eventually;

std::string readFile(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t count(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

constexpr const char *kItem = "0B8E3D2A-1C2D-4E5F-8A9B-0C1D2E3F4A5B";

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(home.path().empty());
        fs::create_directories(home.path() / "runtime");
        fs::permissions(home.path() / "runtime", fs::perms::owner_all);
        environment = hearthcore::testing::xdgEnvironment(home.path());
        environment.push_back("QT_QPA_PLATFORM=offscreen");
        log = home.path() / "state/Quenlock/logs/quenlock.txt";
        // Under the leak checker: the desktop libraries' process-long allocations are not the app's.
        std::ofstream(home.path() / "lsan.supp") << "leak:libfontconfig.so\nleak:libdbus-1.so\n";
        environment.push_back("LSAN_OPTIONS=print_suppressions=0:suppressions=" + (home.path() / "lsan.supp").string());
    }

    pid_t start(std::vector<std::string> arguments, const std::string &errors, std::vector<std::string> env = {}) {
        return children.start(QL_APP_EXECUTABLE, std::move(arguments), env.empty() ? environment : env,
                              home.path() / errors);
    }

    std::optional<int> exitStatus(pid_t pid) { return children.exitStatus(pid); }

    bool logSays(const std::string &text, size_t times = 1) {
        return eventually([&] { return count(readFile(log), text) >= times; });
    }

    quenlock::TemporaryFolder home{"ql-app"};
    std::vector<std::string> environment;
    fs::path log;
    hearthcore::testing::ChildProcesses children;
};

TEST_F(Program, LaterLaunchesHandOverTheirLinksAndEndAndTheStopSignalQuitsOnce) {
    const pid_t first = start({}, "first.err");
    ASSERT_GT(first, 0);
    ASSERT_TRUE(logSays("main window shown")) << readFile(home.path() / "first.err");

    EXPECT_EQ(exitStatus(start({std::string("Quenlock://edit?item=") + kItem}, "second.err")), 0);
    EXPECT_TRUE(logSays("link opened"));
    EXPECT_EQ(exitStatus(start({"https://example.com/?item=1"}, "third.err")), 0);
    EXPECT_TRUE(logSays("link refused: another scheme"));
    EXPECT_EQ(exitStatus(start({"quenlock://edit?item=1%20OR%201"}, "fourth.err")), 0);
    EXPECT_TRUE(logSays("link ignored: an edit link whose item is not an identifier"));
    EXPECT_EQ(exitStatus(start({}, "fifth.err")), 0);
    EXPECT_TRUE(logSays("opened again"));
    EXPECT_EQ(::kill(first, 0), 0) << "the first instance goes on";

    // The desktop entry is in the user's applications folder, valid, and the scheme's handler.
    const fs::path entry = home.path() / "data/applications/quenlock.desktop";
    ASSERT_TRUE(logSays("desktop entry installed"));
    const std::string text = readFile(entry);
    EXPECT_NE(text.find("MimeType=x-scheme-handler/quenlock;"), std::string::npos);
    EXPECT_NE(text.find(std::string("Exec=") + QL_APP_EXECUTABLE + " %u"), std::string::npos) << text;
    if (fs::exists("/usr/bin/desktop-file-validate")) {
        EXPECT_EQ(std::system(("/usr/bin/desktop-file-validate " + entry.string()).c_str()), 0);
    }
    if (fs::exists("/usr/bin/xdg-mime")) {
        EXPECT_NE(readFile(home.path() / "config/mimeapps.list").find("x-scheme-handler/quenlock=quenlock.desktop"),
                  std::string::npos);
    }

    ASSERT_EQ(::kill(first, SIGTERM), 0);
    ::kill(first, SIGTERM);
    EXPECT_EQ(exitStatus(first), 0);
    const std::string lines = readFile(log);
    EXPECT_EQ(count(lines, "quitting"), 1u) << lines;
    EXPECT_EQ(count(lines, "stopped"), 1u);
    EXPECT_FALSE(fs::exists(home.path() / "runtime/quenlock/app.sock")) << "the socket goes with the app";

    // The next launch is the first again.
    const pid_t next = start({}, "next.err");
    ASSERT_TRUE(logSays("main window shown", 2));
    ::kill(next, SIGINT);
    EXPECT_EQ(exitStatus(next), 0);
}

// Run from the build, the app has no helper beside it: it says where it looked. Pointed at a service file, as a
// development copy is, it registers no desktop entry.
TEST_F(Program, BesideNoHelperItNamesWhereItLookedAndADevelopmentCopyRegistersNoDesktopEntry) {
    std::ofstream(home.path() / "service.json")
        << R"({"api_root":"https://127.0.0.1:9","spki_pins":["AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="]})";
    std::vector<std::string> env = environment;
    env.push_back("QUENLOCK_SERVICE=" + (home.path() / "service.json").string());
    const pid_t app = start({}, "missing.err", env);
    ASSERT_TRUE(logSays("main window shown")) << readFile(home.path() / "missing.err");
    const std::string looked = "Quenlock's helper is missing: it was looked for at " +
                               (fs::path(QL_APP_EXECUTABLE).parent_path() / "QuenlockHelper").string();
    EXPECT_NE(readFile(home.path() / "missing.err").find(looked), std::string::npos)
        << readFile(home.path() / "missing.err");
    EXPECT_TRUE(logSays(looked));
    EXPECT_TRUE(logSays("no desktop entry: this copy is pointed at the service file"));
    EXPECT_FALSE(fs::exists(home.path() / "data/applications/quenlock.desktop"));
    ASSERT_EQ(::kill(app, SIGTERM), 0);
    EXPECT_EQ(exitStatus(app), 0);
}

TEST_F(Program, WithoutARuntimeFolderTheAppRefusesToStart) {
    std::vector<std::string> env;
    for (const auto &e : environment) {
        if (e.rfind("XDG_RUNTIME_DIR=", 0) != 0) env.push_back(e);
    }
    EXPECT_EQ(exitStatus(start({}, "none.err", env)), 1);
    EXPECT_NE(readFile(home.path() / "none.err").find("XDG_RUNTIME_DIR"), std::string::npos);
}

TEST_F(Program, ShippedDesktopEntryIsValid) {
    if (!fs::exists("/usr/bin/desktop-file-validate")) GTEST_SKIP() << "desktop-file-validate is not installed";
    EXPECT_EQ(std::system("/usr/bin/desktop-file-validate " QL_DESKTOP_ENTRY), 0);
    const std::string text = readFile(QL_DESKTOP_ENTRY);
    EXPECT_NE(text.find("\nExec=Quenlock %u\n"), std::string::npos);
    EXPECT_NE(text.find("\nMimeType=x-scheme-handler/quenlock;\n"), std::string::npos);
}

// Under a real X server (Xvfb on a display it picks itself), the app shows its window and stays up until the
// stop signal.
TEST_F(Program, StaysUpUnderAnXServerUntilTheStopSignal) {
    if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char program[] = "/usr/bin/Xvfb";
    char displayfd[] = "-displayfd", three[] = "3", nolisten[] = "-nolisten", tcp[] = "tcp", screen[] = "-screen",
         zero[] = "0", geometry[] = "1280x800x24";
    char *argv[] = {program, displayfd, three, nolisten, tcp, screen, zero, geometry, nullptr};
    pid_t server = 0;
    char *noEnvironment[] = {nullptr};
    ASSERT_EQ(::posix_spawn(&server, program, &actions, nullptr, argv, noEnvironment), 0);
    posix_spawn_file_actions_destroy(&actions);
    children.adopt(server);
    ::close(pipeFds[1]);
    std::string display;
    char c;
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') display += c;
    ::close(pipeFds[0]);
    ASSERT_FALSE(display.empty()) << "Xvfb gave no display";

    std::vector<std::string> env = environment;
    std::erase(env, std::string("QT_QPA_PLATFORM=offscreen"));
    env.push_back("QT_QPA_PLATFORM=xcb");
    env.push_back("DISPLAY=:" + display);
    const pid_t app = start({}, "xcb.err", env);
    ASSERT_TRUE(logSays("main window shown")) << readFile(home.path() / "xcb.err");
    // Still running once it has shown its window and its helper tools have run.
    ASSERT_TRUE(logSays("desktop entry installed"));
    EXPECT_EQ(::kill(app, 0), 0);
    int status = 0;
    EXPECT_EQ(::waitpid(app, &status, WNOHANG), 0);
    ASSERT_EQ(::kill(app, SIGTERM), 0);
    EXPECT_EQ(exitStatus(app), 0) << readFile(home.path() / "xcb.err");
    EXPECT_EQ(count(readFile(log), "quitting"), 1u);
}

}  // namespace
