// The helper program itself, started as a child process in a fresh set of XDG folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Hearthcore/Core/Foundation/Constants.h"
#include "tests/QuenlockHelper/eventually.h"
#include "tests/support/child_process.h"

namespace {

namespace fs = std::filesystem;
using quenlockhelper::testing::eventually;

std::string readFile(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class HelperProcess : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ql-helper-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home = pattern;
        fs::create_directories(home / "runtime");
        fs::permissions(home / "runtime", fs::perms::owner_all);
        // The web service and the favicon archive on a loopback port where nothing listens.
        std::ofstream(home / "service.json")
            << R"({"api_root":"https://127.0.0.1:9","favicon_archive_url":"http://127.0.0.1:9/favicons.zip",)"
            << R"("spki_pins":["AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="]})";
        environment = hearthcore::testing::xdgEnvironment(home);
        environment.push_back("QUENLOCK_SERVICE=" + home.string() + "/service.json");
        socket = home / "runtime/quenlock" / (std::string(hearthcore::helperBundleID) + ".sock");
        lock = home / "data/Quenlock" / (std::string(hearthcore::helperBundleID) + ".lock");
        log = home / "state/Quenlock/logs/helper.txt";
    }

    void TearDown() override {
        children.killAll();
        std::error_code error;
        fs::remove_all(home, error);
    }

    // Starts the helper with its standard error in `errors` (a file below the home).
    pid_t start(const fs::path &errors) { return children.start(QL_HELPER_EXECUTABLE, {}, environment, errors); }

    // The exit status, once the process has ended; nothing when it has not within the patience.
    std::optional<int> exitStatus(pid_t pid) { return children.exitStatus(pid); }

    pid_t startServing() {
        const pid_t pid = start(home / "first.err");
        EXPECT_GT(pid, 0);
        EXPECT_TRUE(eventually([&] { return readFile(log).find("preparedAgent") != std::string::npos; }))
            << readFile(home / "first.err");
        return pid;
    }

    fs::path home, socket, lock, log;
    std::vector<std::string> environment;
    hearthcore::testing::ChildProcesses children;
};

TEST_F(HelperProcess, LaunchesInOrderWithCoreDumpsOffAndRefusesASecondHelper) {
    const pid_t first = startServing();
    EXPECT_TRUE(fs::exists(socket));
    EXPECT_TRUE(fs::exists(lock));

    const std::string text = readFile(log);
    size_t at = 0;
    for (const char *step : {"preparedDiagnostics", "preparedCrashReporting", "preparedExtensionHandler",
                             "preparedFavicons", "preparedAgent"}) {
        const size_t found = text.find(step, at);
        EXPECT_NE(found, std::string::npos) << step;
        at = found == std::string::npos ? at : found;
    }
    EXPECT_TRUE(eventually([&] { return readFile(log).find("core dumps off") != std::string::npos; }));
    const std::string limits = readFile("/proc/" + std::to_string(first) + "/limits");
    const size_t core = limits.find("Max core file size");
    ASSERT_NE(core, std::string::npos);
    std::istringstream line(limits.substr(core + std::string("Max core file size").size()));
    std::string soft, hard;
    line >> soft >> hard;
    EXPECT_EQ(soft, "0");
    EXPECT_EQ(hard, "0");

    const pid_t second = start(home / "second.err");
    ASSERT_GT(second, 0);
    EXPECT_EQ(exitStatus(second), 2);
    EXPECT_NE(readFile(home / "second.err").find("another helper is running"), std::string::npos);
    EXPECT_TRUE(fs::exists(socket)) << "the refused helper leaves the running one's socket alone";
    EXPECT_EQ(::kill(first, 0), 0) << "the running helper goes on";
}

// The lock belongs to the vault, not to the runtime folder: a helper given another runtime folder (and so
// another socket) would open the same vault, and is refused.
TEST_F(HelperProcess, ASecondHelperWithAnotherRuntimeFolderIsRefused) {
    const pid_t first = startServing();
    fs::create_directories(home / "runtime2");
    fs::permissions(home / "runtime2", fs::perms::owner_all);
    for (auto &setting : environment)
        if (setting.rfind("XDG_RUNTIME_DIR=", 0) == 0) setting = "XDG_RUNTIME_DIR=" + (home / "runtime2").string();
    const pid_t second = start(home / "second.err");
    ASSERT_GT(second, 0);
    EXPECT_EQ(exitStatus(second), 2);
    EXPECT_NE(readFile(home / "second.err").find("another helper is running"), std::string::npos);
    EXPECT_FALSE(fs::exists(home / "runtime2/quenlock" / (std::string(hearthcore::helperBundleID) + ".sock")));
    EXPECT_EQ(::kill(first, 0), 0);
}

TEST_F(HelperProcess, EachStopSignalStopsItInOrderAndLeavesNothingBehind) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        std::error_code error;
        fs::remove(log, error);
        const pid_t helper = startServing();
        ASSERT_EQ(::kill(helper, signal), 0);
        EXPECT_EQ(exitStatus(helper), 0);
        EXPECT_FALSE(fs::exists(socket));
        EXPECT_FALSE(fs::exists(lock));

        const std::string text = readFile(log);
        const size_t socketRemoved = text.find("socket removed");
        const size_t closed = text.find("vault database closed");
        const size_t wiped = text.find("keyring wiped");
        ASSERT_NE(socketRemoved, std::string::npos) << text;
        ASSERT_NE(closed, std::string::npos) << text;
        ASSERT_NE(wiped, std::string::npos) << text;
        EXPECT_LT(socketRemoved, closed);
        EXPECT_LT(closed, wiped);
    }
}

TEST_F(HelperProcess, WithoutAReachableDisplayItRunsWindowlessOnItsQtLoopAndStopsInOrder) {
    // No display named; a display that cannot be reached; the offscreen platform of the tests.
    for (const char *display : {"", "DISPLAY=:97531", "QT_QPA_PLATFORM=offscreen"}) {
        SCOPED_TRACE(display);
        std::error_code error;
        fs::remove(log, error);
        const auto base = environment;
        if (*display) environment.push_back(display);
        const pid_t helper = startServing();
        environment = base;
        EXPECT_TRUE(
            eventually([&] { return readFile(log).find("no display: running without windows") != std::string::npos; }));
        ASSERT_EQ(::kill(helper, SIGTERM), 0);
        EXPECT_EQ(exitStatus(helper), 0) << readFile(home / "first.err");
        const std::string text = readFile(log);
        const size_t socketRemoved = text.find("socket removed");
        const size_t wiped = text.find("keyring wiped");
        ASSERT_NE(socketRemoved, std::string::npos) << text;
        ASSERT_NE(wiped, std::string::npos) << text;
        EXPECT_LT(socketRemoved, wiped);
    }
}

// The display libraries come only with the display module, which the helper loads from its own folder where a
// display is named; a QApplication made there loads Qt's platform plugin (offscreen here, also as the fallback
// from a display that cannot be reached). A module missing, broken or of another interface leaves the helper
// windowless and serving; one of another interface (linking Qt Widgets, as one of another build does) stays
// loaded, since its libraries registered themselves with Qt Core as they loaded.
TEST_F(HelperProcess, MapsTheDisplayLibrariesOnlyThroughItsModuleWhereADisplayIsNamed) {
    enum class Module { built, missing, broken, foreign };
    struct Case {
        const char *name;
        const char *display;
        Module module;
        bool moduleMapped;
        bool application;  // a QApplication, with its platform plugin
    };
    const Case cases[] = {
        {"no display", "", Module::built, false, false},
        {"offscreen", "QT_QPA_PLATFORM=offscreen", Module::built, true, true},
        {"a display that cannot be reached", "DISPLAY=:97531", Module::built, true, true},
        {"offscreen, no module beside the program", "QT_QPA_PLATFORM=offscreen", Module::missing, false, false},
        {"a display named, a module that is none", "WAYLAND_DISPLAY=wayland-97531", Module::broken, false, false},
        {"offscreen, a module of another interface", "QT_QPA_PLATFORM=offscreen", Module::foreign, true, false},
    };
    const char *displayLibraries[] = {"libQt6Gui.so",   "libQt6Widgets.so", "libQt6Svg.so",   "libQt6DBus.so",
                                      "libX11.so",      "libxcb.so",        "libGLX.so",      "libOpenGL.so",
                                      "libEGL.so",      "libGLdispatch.so", "libfreetype.so", "libfontconfig.so",
                                      "libharfbuzz.so", "libpng16.so",      "libqrencode.so", "libZXing.so"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code error;
        fs::remove(log, error);
        std::string program = QL_HELPER_EXECUTABLE;
        if (c.module != Module::built) {
            // The program copied alone into a folder of its own.
            const fs::path alone = home / "alone";
            fs::remove_all(alone, error);
            fs::create_directories(alone);
            fs::copy_file(program, alone / "QuenlockHelper");
            const fs::path module = alone / hearthcore::testing::kHelperDisplayModule;
            if (c.module == Module::broken) std::ofstream(module) << "no ELF";
            if (c.module == Module::foreign) fs::copy_file(QL_FOREIGN_DISPLAY_MODULE, module);
            program = (alone / "QuenlockHelper").string();
        }
        auto settings = environment;
        if (*c.display) settings.push_back(c.display);
        const fs::path errors = home / "display.err";
        const pid_t helper = children.start(program, {}, settings, errors);
        ASSERT_GT(helper, 0);
        ASSERT_TRUE(eventually([&] {
            return readFile(log).find("no display: running without windows") != std::string::npos;
        })) << readFile(errors);

        std::ifstream in("/proc/" + std::to_string(helper) + "/maps");
        if (!in) GTEST_SKIP() << "this user may not read the helper's memory map";
        std::stringstream text;
        text << in.rdbuf();
        const std::string maps = text.str();
        EXPECT_EQ(maps.find(hearthcore::testing::kHelperDisplayModule) != std::string::npos, c.moduleMapped);
        EXPECT_EQ(maps.find("libqoffscreen.so") != std::string::npos, c.application);
        if (c.moduleMapped) {
            EXPECT_NE(maps.find("libQt6Widgets.so"), std::string::npos);
        } else {
            for (const char *library : displayLibraries) EXPECT_EQ(maps.find(library), std::string::npos) << library;
        }
        EXPECT_EQ(readFile(log).find("the display module cannot be loaded") != std::string::npos,
                  c.module != Module::built)
            << readFile(log);

        EXPECT_TRUE(fs::exists(socket)) << "it serves whatever became of the display";
        ASSERT_EQ(::kill(helper, SIGTERM), 0);
        EXPECT_EQ(exitStatus(helper), 0) << readFile(errors);
    }
}

// On an X server (helper.WindowsOnAnXServer runs this under Xvfb, which names it in DISPLAY), the QApplication
// from the display module is on the xcb platform and the helper has windows the user would see.
TEST_F(HelperProcess, OnAnXServerItHasWindowsThroughItsDisplayModule) {
    const char *display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) GTEST_SKIP() << "no X server named in DISPLAY";
    environment.push_back(std::string("DISPLAY=") + display);
    // Under the leak checker: the windows over the browser bring in libdbus (Qt's platform plugin and
    // accessibility open the session bus), whose connection lives as long as the process and is never freed.
    std::ofstream(home / "lsan.supp") << "leak:libfontconfig.so\nleak:libdbus-1.so\n";
    environment.push_back("LSAN_OPTIONS=print_suppressions=0:suppressions=" + (home / "lsan.supp").string());
    if (const char *authority = std::getenv("XAUTHORITY"))
        environment.push_back(std::string("XAUTHORITY=") + authority);
    const pid_t helper = startServing();
    EXPECT_TRUE(eventually([&] { return readFile(log).find("windows on the display") != std::string::npos; }))
        << readFile(log) << readFile(home / "first.err");
    const std::string maps = readFile("/proc/" + std::to_string(helper) + "/maps");
    if (maps.empty()) GTEST_SKIP() << "this user may not read the helper's memory map";
    EXPECT_NE(maps.find(hearthcore::testing::kHelperDisplayModule), std::string::npos);
    EXPECT_NE(maps.find("libqxcb.so"), std::string::npos);
    ASSERT_EQ(::kill(helper, SIGTERM), 0);
    EXPECT_EQ(exitStatus(helper), 0) << readFile(home / "first.err");
}

TEST_F(HelperProcess, AHelperThatWasKilledDoesNotKeepTheNextOneOut) {
    const pid_t killed = startServing();
    ASSERT_EQ(::kill(killed, SIGKILL), 0);
    EXPECT_EQ(exitStatus(killed), 128 + SIGKILL);
    EXPECT_TRUE(fs::exists(lock)) << "a killed helper cannot remove its lock file";

    std::error_code error;
    fs::remove(log, error);
    const pid_t next = startServing();
    EXPECT_TRUE(fs::exists(socket));
    ASSERT_EQ(::kill(next, SIGTERM), 0);
    EXPECT_EQ(exitStatus(next), 0);
}

TEST_F(HelperProcess, AServiceFileThatCannotBeUsedStopsItInsteadOfFallingBackToTheProductsService) {
    for (auto &setting : environment) {
        if (setting.rfind("QUENLOCK_SERVICE=", 0) == 0)
            setting = "QUENLOCK_SERVICE=" + (home / "missing.json").string();
    }
    const pid_t helper = start(home / "helper.err");
    ASSERT_GT(helper, 0);
    EXPECT_EQ(exitStatus(helper), 1);
    EXPECT_NE(readFile(home / "helper.err").find("QUENLOCK_SERVICE"), std::string::npos);
    EXPECT_FALSE(fs::exists(socket));
}

}  // namespace
