#include "Hearthcore/Core/Platform/Utils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "Hearthcore/Core/Foundation/Constants.h"
#include "Hearthcore/Core/Platform/CommandRunner.h"
#include "Hearthcore/Core/Platform/XdgPaths.h"
#include "tests/support/scoped_environment.h"

namespace hearthcore {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnvironment;
using testing::TemporaryHome;

unsigned mode(const fs::path &path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

void touch(const fs::path &path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

class FakeRunner : public CommandRunner {
public:
    int run(const std::string &program, const std::vector<std::string> &arguments) override {
        programs.push_back(program);
        calls.push_back(arguments);
        return statuses.empty() ? 0 : statuses[std::min(calls.size(), statuses.size()) - 1];
    }
    std::vector<std::string> programs;
    std::vector<std::vector<std::string>> calls;
    std::vector<int> statuses;
};

using UtilsTest = TemporaryHome;

TEST_F(UtilsTest, ProductFoldersLiveInTheXdgFoldersAndArePrivate) {
    const fs::path product = home / "data/Quenlock";
    EXPECT_EQ(Utils::getApplicationSupportDir(), product.string());
    EXPECT_TRUE(fs::is_directory(product));
    EXPECT_EQ(mode(product), 0700u);
    EXPECT_EQ(mode(home / "data"), 0700u);
    EXPECT_EQ(Utils::getPSLPath(), product / "psl.dat");

    const fs::path logs = home / "state/Quenlock/logs";
    EXPECT_EQ(Utils::getLogDirectory(), logs);
    EXPECT_EQ(mode(logs), 0700u);
    EXPECT_EQ(Utils::getLogFilePath("helper.txt"), (logs / "helper.txt").string());

    EXPECT_EQ(Utils::getHelperUnitInstallPath(),
              (home / "config/systemd/user/com.marrowind.quenlock.QuenlockHelper.service").string());
}

TEST_F(UtilsTest, RelativeOrEmptyXdgVariablesFallBackToTheHomeFolder) {
    environment.set("XDG_DATA_HOME", "relative/data");
    environment.set("XDG_STATE_HOME", "");
    EXPECT_EQ(Utils::getApplicationSupportDir(), (home / ".local/share/Quenlock").string());
    EXPECT_EQ(Utils::getLogDirectory(), home / ".local/state/Quenlock/logs");
    EXPECT_FALSE(fs::exists(fs::current_path() / "relative"));
}

TEST_F(UtilsTest, LogFolderFallsBackToThePrivateRuntimeFolder) {
    touch(home / "state-file");
    environment.set("XDG_STATE_HOME", (home / "state-file").string());
    const fs::path fallback = home / "runtime/Quenlock/logs";
    EXPECT_EQ(Utils::getLogFilePath("quenlock.txt"), (fallback / "quenlock.txt").string());
    EXPECT_EQ(mode(fallback), 0700u);

    // Without a runtime folder it does not turn to the shared temporary folder.
    environment.unset("XDG_RUNTIME_DIR");
    const auto path = Utils::getLogDirectory();
    EXPECT_EQ(path, home / "state-file/Quenlock/logs");
    EXPECT_NE(path.parent_path().parent_path(), fs::temp_directory_path());
}

TEST_F(UtilsTest, ChromeFoldersAndCookies) {
    EXPECT_EQ(Utils::getChromeDirectory(), "");
    EXPECT_EQ(Utils::getChromeExtensionDirectory(), "");
    Utils::deleteChromeCookies();
    EXPECT_FALSE(fs::exists(home / "config/google-chrome"));

    const fs::path chrome = home / "config/google-chrome";
    touch(chrome / "Default/Cookies-journal");
    touch(chrome / "Default/Preferences");
    EXPECT_EQ(Utils::getChromeDirectory(), chrome.string());
    EXPECT_EQ(Utils::getChromeExtensionDirectory(), (chrome / "External Extensions").string());
    EXPECT_TRUE(fs::is_directory(chrome / "External Extensions"));

    Utils::deleteChromeCookies();
    EXPECT_FALSE(fs::exists(chrome / "Default/Cookies-journal"));
    EXPECT_TRUE(fs::exists(chrome / "Default/Preferences"));

    touch(chrome / "Default/Cookies");
    touch(chrome / "Default/Cookies-journal");
    Utils::deleteChromeCookies();
    EXPECT_FALSE(fs::exists(chrome / "Default/Cookies"));
    EXPECT_FALSE(fs::exists(chrome / "Default/Cookies-journal"));
}

TEST(UtilsUrlTest, QueryValuesCannotAddParameters) {
    EXPECT_EQ(Utils::urlEncode({{"q", "a&b=c+d"}}), "q=a%26b%3Dc%2Bd");
    EXPECT_EQ(Utils::urlEncode({{"my key", "v"}}), "my%20key=v");
    EXPECT_EQ(Utils::urlEncode({{"a", ""}, {"b", "2"}, {"", "3"}, {"c", "x\xff"}, {"d", "-._~"}}), "b=2&d=-._~");
    EXPECT_EQ(Utils::urlEncode({{"z", "1"}, {"a", "\xC3\xA9/?#"}}), "z=1&a=%C3%A9%2F%3F%23");
    EXPECT_EQ(Utils::urlEncode(std::vector<std::pair<std::string, std::string>>{}), "");
}

TEST(UtilsUrlTest, RootsAndHelpArticle) {
    EXPECT_EQ(Utils::getWebRoot(), APIROOT_PROD());
    EXPECT_TRUE(validatedServiceRoot(Utils::getWebRoot()));
    EXPECT_EQ(Utils::helpArticle(Utils::HelpArticle::forgotPassword),
              helpCentreRoot() + "/hc/en-us/articles/100000000001");

    for (const char *root : {"https://api.example.com", "https://localhost:8443", "https://a-b.example"}) {
        EXPECT_EQ(validatedServiceRoot(root), root);
    }
    for (const char *root : {"http://api.example.com", "https://api.example.com/", "https://api.example.com/v1",
                             "https://", "https://:443", "https://host:0", "https://host:99999", "https://user@host",
                             "https://host?x", "api.example.com"}) {
        EXPECT_EQ(validatedServiceRoot(root), std::nullopt) << root;
    }
}

TEST(UtilsTest2, MainAppPathStripsOnlyTheHelperName) {
    EXPECT_EQ(Utils::mainAppPath("/opt/Quenlock/QuenlockHelper"), "/opt/Quenlock/Quenlock");
    EXPECT_EQ(Utils::mainAppPath("/opt/Quenlock/Quenlock"), "/opt/Quenlock/Quenlock");
    EXPECT_EQ(Utils::mainAppPath("/home/u/HelperTools/QuenlockHelper"), "/home/u/HelperTools/Quenlock");
    EXPECT_EQ(Utils::mainAppPath("/usr/bin/MyHelper"), "/usr/bin/MyHelper");
    EXPECT_FALSE(Utils::getMainAppPath().empty());
}

TEST(UtilsTest2, RandomIntStaysBelowTheBound) {
    EXPECT_EQ(Utils::randomInt(0), 0u);
    EXPECT_EQ(Utils::randomInt(1), 0u);
    std::vector<int> seen(3, 0);
    for (int i = 0; i < 300; ++i) {
        const auto value = Utils::randomInt(3);
        ASSERT_LT(value, 3u);
        ++seen[value];
    }
    for (int count : seen) EXPECT_GT(count, 0);
    EXPECT_LT(Utils::randomInt(4'294'967'295u), 4'294'967'295u);
}

TEST(UtilsTest2, UnitCommandsFromRawValues) {
    EXPECT_EQ(Utils::unitCommandFromRawValue("load"), Utils::UnitCommand::load);
    EXPECT_EQ(Utils::unitCommandFromRawValue("unload"), Utils::UnitCommand::unload);
    EXPECT_EQ(Utils::unitCommandFromRawValue("remove"), Utils::UnitCommand::remove);
    EXPECT_EQ(Utils::unitCommandFromRawValue("Load"), std::nullopt);
    EXPECT_EQ(Utils::unitCommandFromRawValue(""), std::nullopt);
}

TEST(UtilsTest2, SystemctlRunsTheUserManagerWithArgumentVectors) {
    const std::string unitPath = "/home/u/.config/systemd/user/com.marrowind.quenlock.QuenlockHelper.service";
    const std::string unit = "com.marrowind.quenlock.QuenlockHelper.service";
    using Calls = std::vector<std::vector<std::string>>;
    struct Case {
        Utils::UnitCommand command;
        std::string flag;
        std::string service;
        Calls calls;
    };
    const Case cases[] = {
        {Utils::UnitCommand::load,
         "-w",
         unitPath,
         {{"--user", "daemon-reload"}, {"--user", "enable", "--now", "--", unit}}},
        {Utils::UnitCommand::load, "", unitPath, {{"--user", "daemon-reload"}, {"--user", "start", "--", unit}}},
        {Utils::UnitCommand::unload, "", unitPath, {{"--user", "stop", "--", unit}}},
        {Utils::UnitCommand::unload, "-w", unitPath, {{"--user", "disable", "--now", "--", unit}}},
        {Utils::UnitCommand::remove,
         "",
         "com.marrowind.quenlock.QuenlockHelper",
         {{"--user", "stop", "--", "com.marrowind.quenlock.QuenlockHelper"}}},
        // A name that looks like an option stays a name.
        {Utils::UnitCommand::remove, "", "--all", {{"--user", "stop", "--", "--all"}}},
    };
    for (const auto &c : cases) {
        FakeRunner runner;
        EXPECT_EQ(Utils::systemctl(c.command, c.flag, c.service, runner), 0);
        EXPECT_EQ(runner.calls, c.calls) << Utils::rawValue(c.command) << " " << c.flag;
        for (const auto &program : runner.programs) EXPECT_EQ(program, "/usr/bin/systemctl");
    }
}

TEST(UtilsTest2, SystemctlReportsTheFirstFailureAndStops) {
    FakeRunner runner;
    runner.statuses = {1};
    EXPECT_EQ(Utils::systemctl(Utils::UnitCommand::load, "-w", "x.service", runner), 1);
    EXPECT_EQ(runner.calls.size(), 1u);

    FakeRunner second;
    second.statuses = {0, 5};
    EXPECT_EQ(Utils::systemctl(Utils::UnitCommand::load, "-w", "x.service", second), 5);
    EXPECT_EQ(second.calls.size(), 2u);
}

TEST(ProcessCommandRunnerTest, PassesArgumentsUnchangedAndReturnsTheExitStatus) {
    ProcessCommandRunner runner;
    EXPECT_EQ(runner.run("/bin/true", {}), 0);
    EXPECT_EQ(runner.run("/bin/false", {}), 1);
    // test(1) sees each argument whole: spaces, shell characters and empty arguments are not split or expanded.
    EXPECT_EQ(runner.run("/usr/bin/test", {"a b;false", "=", "a b;false"}), 0);
    EXPECT_EQ(runner.run("/usr/bin/test", {"", "=", ""}), 0);
    EXPECT_EQ(runner.run("/usr/bin/test", {"$HOME", "=", "*"}), 1);
    EXPECT_EQ(runner.run("/nonexistent/program", {}), CommandRunner::notStarted);
    EXPECT_EQ(runner.run("true", {}), CommandRunner::notStarted);  // no search of PATH
}

TEST(ObjectLockTest, SerialisesThreadsAndIsReentrant) {
    int object = 0;
    int counter = 0;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                lock(&object, [&] {
                    if (inside.fetch_add(1) != 0) overlapped = true;
                    lock(&object, [&] { ++counter; });  // the same thread enters again
                    inside.fetch_sub(1);
                });
            }
        });
    }
    for (auto &thread : threads) thread.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(counter, 2000);
    EXPECT_EQ(lock(&object, [] { return 42; }), 42);
}

}  // namespace
}  // namespace hearthcore
