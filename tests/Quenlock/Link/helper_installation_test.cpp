// The installation check and the systemd form of the helper's job, over recorded systemctl runs and scripted
// helper processes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/SharedError.h"
#include "Quenlock/Link/HelperInstallation.h"
#include "Quenlock/Link/HelperJobs.h"
#include "tests/Quenlock/Link/link_fixtures.h"

namespace {

namespace fs = std::filesystem;
using hearthcore::AgentError;
using hearthcore::SharedError;
using namespace quenlock;
using quenlock::testing::RecordingRunner;
using quenlock::testing::ScriptedProcesses;

std::string readFile(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void touch(const fs::path &path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
}

class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "ql-applink-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TemporaryFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// An app folder with its helper, a second copy of the app elsewhere, and a folder whose name begins with the
// app folder's (a containment test by substring would take it for the app's).
struct Places {
    TemporaryFolder root;
    fs::path app = root.path / "app";
    fs::path helper = app / "QuenlockHelper";
    fs::path otherCopy = root.path / "other/QuenlockHelper";
    fs::path lookalike = root.path / "app-old/QuenlockHelper";
    fs::path nested = app / "old/QuenlockHelper";
    fs::path config = root.path / "config";
    Places() {
        for (const auto &p : {helper, otherCopy, lookalike, nested}) touch(p);
        helper = fs::canonical(helper);
    }
};

enum class Unit { none, expected, other };
enum class Outcome { ok, reinstallRequired, installHelperDenied };

struct Situation {
    const char *name;
    Unit unit;
    std::vector<std::pair<pid_t, fs::path Places::*>> helpers;
    std::optional<std::string> helperBuild;
    std::string appBuild;
    Outcome outcome;
    // The commands of the check and, when it failed, of the reinstall that the start makes in its place.
    std::vector<std::string> commands;
    int startStatus = 0;
    bool stubborn = false;  // the first helper ignores SIGTERM
};

const std::string kReload = "systemctl [--user] [daemon-reload]";
const std::string kStart = "systemctl [--user] [start] [--] [com.marrowind.quenlock.QuenlockHelper.service]";
const std::string kStop = "systemctl [--user] [stop] [--] [com.marrowind.quenlock.QuenlockHelper.service]";

TEST(HelperInstallation, SituationTable) {
    const std::vector<Situation> situations{
        {"not installed", Unit::none, {}, std::nullopt, "7", Outcome::ok, {kReload, kStart}},
        {"installed", Unit::expected, {{41, &Places::helper}}, "7", "7", Outcome::ok, {}},
        {"reinstalled elsewhere",
         Unit::expected,
         {{41, &Places::otherCopy}},
         "7",
         "7",
         Outcome::reinstallRequired,
         {kStop, "TERM 41", kReload, kStart}},
        {"a helper beside a folder of a longer name",
         Unit::expected,
         {{41, &Places::lookalike}},
         "7",
         "7",
         Outcome::reinstallRequired,
         {kStop, "TERM 41", kReload, kStart}},
        {"a helper below the app folder",
         Unit::expected,
         {{41, &Places::nested}},
         "7",
         "7",
         Outcome::reinstallRequired,
         {kStop, "TERM 41", kReload, kStart}},
        {"a unit that starts another copy",
         Unit::other,
         {{41, &Places::helper}},
         "7",
         "7",
         Outcome::reinstallRequired,
         {kStop, "TERM 41", kReload, kStart}},
        {"two helpers",
         Unit::expected,
         {{41, &Places::helper}, {42, &Places::otherCopy}},
         "7",
         "7",
         Outcome::ok,
         {kStop, "TERM 41", "TERM 42", kReload, kStart}},
        {"two helpers, one that ignores SIGTERM",
         Unit::expected,
         {{41, &Places::helper}, {42, &Places::helper}},
         "7",
         "7",
         Outcome::ok,
         {kStop, "TERM 41", "TERM 42", "KILL 41", kReload, kStart},
         0,
         true},
        {"a unit and no helper", Unit::expected, {}, std::nullopt, "7", Outcome::ok, {kStop, kReload, kStart}},
        {"a build mismatch",
         Unit::expected,
         {{41, &Places::helper}},
         "8",
         "7",
         Outcome::reinstallRequired,
         {kStop, "TERM 41", kReload, kStart}},
        {"a helper that does not answer",
         Unit::expected,
         {{41, &Places::helper}},
         std::nullopt,
         "7",
         Outcome::reinstallRequired,
         {kStop, "TERM 41", kReload, kStart}},
        {"an unknown main",
         Unit::expected,
         {{41, &Places::helper}},
         "main-unknown",
         "",
         Outcome::reinstallRequired,
         {kStop, "TERM 41", kReload, kStart}},
        {"systemctl fails to start it",
         Unit::none,
         {},
         std::nullopt,
         "7",
         Outcome::installHelperDenied,
         {kReload, kStart, kStop, kReload, kStart},
         5},
    };
    for (const auto &s : situations) {
        SCOPED_TRACE(s.name);
        Places places;
        auto runner = std::make_shared<RecordingRunner>();
        runner->statusByVerb["start"] = s.startStatus;
        ScriptedProcesses processes(runner->commands);
        for (size_t i = 0; i < s.helpers.size(); ++i) {
            processes.running.push_back({s.helpers[i].first, places.*(s.helpers[i].second), !(s.stubborn && i == 0)});
        }
        SystemdHelperJobs jobs({places.helper, QL_UNIT_TEMPLATE, places.config}, runner);
        if (s.unit != Unit::none) {
            const auto text = SystemdHelperJobs::unitText(readFile(QL_UNIT_TEMPLATE),
                                                          s.unit == Unit::expected ? places.helper : places.otherCopy);
            fs::create_directories(jobs.unitPath().parent_path());
            std::ofstream(jobs.unitPath()) << *text;
        }
        int probes = 0;
        HelperInstallation installation(jobs, processes, places.helper, s.appBuild, [&] {
            ++probes;
            return s.helperBuild;
        });

        const auto result = installation.evaluate();
        // As the start does: any failure is met by a reinstall.
        if (!result.isSuccess()) installation.reinstall();

        switch (s.outcome) {
            case Outcome::ok:
                EXPECT_TRUE(result.isSuccess());
                break;
            case Outcome::reinstallRequired:
                ASSERT_FALSE(result.isSuccess());
                EXPECT_EQ(result.error(), SharedError::agentError(AgentError::reinstallRequired));
                break;
            case Outcome::installHelperDenied:
                ASSERT_FALSE(result.isSuccess());
                EXPECT_EQ(result.error(), SharedError::agentError(AgentError::installHelperDenied));
                break;
        }
        EXPECT_EQ(runner->commands, s.commands);
        for (const auto &line : runner->commands) EXPECT_EQ(line.find("[]"), std::string::npos) << line;
        if (!runner->commands.empty() && runner->commands.back() == kStart) {
            EXPECT_EQ(jobs.jobProgram(), places.helper) << "the job written starts the helper beside the app";
        }
        EXPECT_LE(probes, 1);
    }
}

TEST(HelperInstallation, SamePathIsEqualityOfCanonicalPaths) {
    Places places;
    fs::create_symlink(places.app, places.root.path / "link");
    EXPECT_TRUE(samePath(places.root.path / "link/QuenlockHelper", places.helper));
    EXPECT_TRUE(samePath(places.app / "old/../QuenlockHelper", places.helper));
    EXPECT_FALSE(samePath(places.lookalike, places.helper));
    EXPECT_FALSE(samePath(places.nested, places.helper));
    EXPECT_FALSE(samePath(places.root.path / "missing/QuenlockHelper", places.root.path / "missing/QuenlockHelper"));
}

TEST(SystemdHelperJobs, WritesTheUnitAndTheAutostartEntry) {
    TemporaryFolder root;
    const fs::path helper = root.path / "an app folder with 100% \"quotes\"/QuenlockHelper";
    touch(helper);
    auto runner = std::make_shared<RecordingRunner>();
    SystemdHelperJobs jobs({helper, QL_UNIT_TEMPLATE, root.path / "config"}, runner);
    ASSERT_EQ(jobs.install(), std::nullopt);

    const std::string unit = readFile(jobs.unitPath());
    EXPECT_NE(
        unit.find("ExecStart=\"" + root.path.string() + "/an app folder with 100%% \\\"quotes\\\"/QuenlockHelper\"\n"),
        std::string::npos)
        << unit;
    EXPECT_NE(unit.find("[Unit]\n"), std::string::npos);
    EXPECT_NE(unit.find("PartOf=graphical-session.target\n"), std::string::npos);
    EXPECT_NE(unit.find("After=graphical-session.target\n"), std::string::npos);
    EXPECT_EQ(unit.find("[Install]"), std::string::npos) << "never enabled on default.target";
    EXPECT_EQ(unit.find("@QL_HELPER_EXECUTABLE@"), std::string::npos);
    EXPECT_EQ(jobs.jobProgram(), helper) << "the path reads back as written";

    const std::string entry = readFile(jobs.autostartPath());
    EXPECT_NE(entry.find("Exec=systemctl --user start com.marrowind.quenlock.QuenlockHelper.service\n"),
              std::string::npos);
    EXPECT_NE(entry.find("Type=Application\n"), std::string::npos);

    // A path that cannot stand in a unit is refused, not written.
    SystemdHelperJobs broken({root.path / "line\nbreak/QuenlockHelper", QL_UNIT_TEMPLATE, root.path / "c2"}, runner);
    EXPECT_NE(broken.install(), std::nullopt);
    EXPECT_FALSE(fs::exists(broken.unitPath()));
}

TEST(StartAtLogin, WritesAndRemovesTheEntryWhichALaterInstallLeavesAsTheUserSetIt) {
    TemporaryFolder root;
    const fs::path helper = root.path / "app/QuenlockHelper";
    touch(helper);
    auto runner = std::make_shared<RecordingRunner>();
    SystemdHelperJobs jobs({helper, QL_UNIT_TEMPLATE, root.path / "config"}, runner);
    ASSERT_EQ(jobs.install(), std::nullopt);
    const StartAtLogin start(root.path / "config");
    EXPECT_EQ(start.entryPath(), jobs.autostartPath());
    EXPECT_TRUE(start.isOn()) << "the first install starts the helper at login";

    EXPECT_EQ(start.apply(false), std::nullopt);
    EXPECT_FALSE(fs::exists(jobs.autostartPath()));
    EXPECT_EQ(start.apply(false), std::nullopt) << "off twice is no failure";
    ASSERT_EQ(jobs.install(), std::nullopt);
    EXPECT_FALSE(start.isOn()) << "the app's next start keeps it off";

    EXPECT_EQ(start.apply(true), std::nullopt);
    EXPECT_EQ(readFile(start.entryPath()), SystemdHelperJobs::autostartText());
    // A folder where the entry would go cannot be removed as the entry.
    fs::remove(start.entryPath());
    fs::create_directories(start.entryPath() / "inside");
    EXPECT_NE(start.apply(false), std::nullopt);
    EXPECT_NE(start.apply(true), std::nullopt);
}

// Where the systemd form cannot be installed, the child form starts the helper; where that fails too, both
// reasons are the install's error. A child that exits is told as ended.
TEST(FallbackHelperJobs, TheChildFormTakesOverWhereSystemdCannotWork) {
    TemporaryFolder root;
    touch(root.path / "QuenlockHelper");
    struct Case {
        const char *what;
        fs::path child;
        std::optional<std::string> error;  // a part of it
    };
    const std::vector<Case> cases{
        {"a child that starts", "/bin/sleep", std::nullopt},
        {"a child that cannot start", root.path / "missing/QuenlockHelper",
         "systemctl failed with status 5; cannot start " + (root.path / "missing/QuenlockHelper").string()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto runner = std::make_shared<RecordingRunner>();
        runner->statusByVerb["start"] = 5;
        FallbackHelperJobs jobs(
            std::make_unique<SystemdHelperJobs>(
                HelperJobPlaces{root.path / "QuenlockHelper", QL_UNIT_TEMPLATE, root.path / "c"}, runner),
            std::make_unique<ChildHelperJobs>(c.child));
        EXPECT_EQ(jobs.form(), "systemd");
        const auto error = jobs.install();
        EXPECT_EQ(jobs.form(), "child");
        EXPECT_EQ(runner->commands, (std::vector<std::string>{kReload, kStart, kStop}));
        ASSERT_EQ(error.has_value(), c.error.has_value()) << error.value_or("installed");
        if (error) {
            EXPECT_NE(error->find(*c.error), std::string::npos) << *error;
            continue;
        }
        // sleep without an operand exits at once with status 1.
        ASSERT_TRUE(quenlock::testing::eventually([&] { return jobs.ended().has_value(); }));
        EXPECT_NE(jobs.ended()->find("exited with status 1"), std::string::npos) << *jobs.ended();
        EXPECT_FALSE(jobs.isJobLoaded());
    }
}

// Where systemd-analyze runs, the unit written for the built helper passes its check.
TEST(SystemdHelperJobs, UnitPassesSystemdAnalyze) {
    if (!fs::exists("/usr/bin/systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
    TemporaryFolder root;
    auto runner = std::make_shared<RecordingRunner>();
    SystemdHelperJobs jobs({fs::canonical(QL_HELPER_EXECUTABLE), QL_UNIT_TEMPLATE, root.path / "config"}, runner);
    ASSERT_EQ(jobs.install(), std::nullopt);
    const fs::path out = root.path / "verify.txt";
    // A runtime folder of its own: the check needs one, not a running manager.
    fs::create_directories(root.path / "runtime");
    fs::permissions(root.path / "runtime", fs::perms::owner_all);
    const std::string command = "XDG_RUNTIME_DIR='" + (root.path / "runtime").string() +
                                "' /usr/bin/systemd-analyze --user verify '" + jobs.unitPath().string() + "' >'" +
                                out.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    const std::string text = readFile(out);
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0 &&
        text.find("Failed to initialize manager") != std::string::npos) {
        GTEST_SKIP() << "systemd-analyze cannot run here: " << text;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
}

}  // namespace
