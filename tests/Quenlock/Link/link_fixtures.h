// Recorded job commands and a scripted process table for the helper's installation, and the pieces of the tests
// that start the built helper from a copy of a test program running as the app.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/Constants.h"
#include "Hearthcore/Core/Platform/CommandRunner.h"
#include "Hearthcore/Core/ProcessLink/LinkSocket.h"
#include "Quenlock/Link/AgentHandler.h"
#include "Quenlock/Link/HelperJobs.h"
#include "tests/QuenlockHelper/eventually.h"

namespace quenlock::testing {

using quenlockhelper::testing::eventually;

// Every run as one line, its arguments in brackets so that an empty one shows; the exit status from a table
// by the first argument after "--user".
class RecordingRunner final : public hearthcore::CommandRunner {
public:
    int run(const std::string &program, const std::vector<std::string> &arguments) override {
        std::string line = std::filesystem::path(program).filename().string();
        for (const auto &a : arguments) line += " [" + a + "]";
        std::lock_guard lock(mutex);
        commands.push_back(line);
        const std::string verb = arguments.size() > 1 ? arguments[1] : "";
        auto it = statusByVerb.find(verb);
        return it == statusByVerb.end() ? 0 : it->second;
    }
    std::mutex mutex;
    std::vector<std::string> commands;
    std::map<std::string, int> statusByVerb;
};

// Helpers that "run" from given program files; a helper stops on SIGTERM unless told otherwise. Signals are
// recorded into a shared command list.
class ScriptedProcesses final : public HelperProcessTable {
public:
    explicit ScriptedProcesses(std::vector<std::string> &commands) : commands_(commands) {}
    struct Entry {
        pid_t pid;
        std::filesystem::path executable;
        bool stopsOnTerm = true;
    };
    std::vector<HelperProcess> list() override {
        std::vector<HelperProcess> out;
        for (const auto &e : running) out.push_back({e.pid, e.executable, nullptr});
        return out;
    }
    bool signal(const HelperProcess &process, int signal) override {
        commands_.push_back(std::string(signal == SIGKILL ? "KILL " : "TERM ") + std::to_string(process.pid));
        std::erase_if(running,
                      [&](const Entry &e) { return e.pid == process.pid && (signal == SIGKILL || e.stopsOnTerm); });
        return true;
    }
    bool awaitEnd(const HelperProcess &process, int) override {
        for (const auto &e : running) {
            if (e.pid == process.pid) return false;
        }
        return true;
    }
    std::vector<Entry> running;

private:
    std::vector<std::string> &commands_;
};

// The environment of a program in the temporary home `home`, with XDG folders of its own there.
inline std::vector<std::string> homeEnvironment(const std::string &home) {
    return {"PATH=/usr/bin:/bin",
            "HOME=" + home,
            "XDG_DATA_HOME=" + home + "/data",
            "XDG_CONFIG_HOME=" + home + "/config",
            "XDG_STATE_HOME=" + home + "/state",
            "XDG_CACHE_HOME=" + home + "/cache",
            "XDG_RUNTIME_DIR=" + home + "/runtime",
            "QUENLOCK_HELPER_LAUNCH=child"};
}

// The helpers of the session of the temporary home `home` (its lock's holder and its socket's listener).
inline SessionHelperProcessTable sessionHelpersOf(const std::filesystem::path &home) {
    return SessionHelperProcessTable(home / "data/Quenlock" / (std::string(hearthcore::helperBundleID) + ".lock"),
                                     hearthcore::link::socketPath(home / "runtime", hearthcore::helperBundleID));
}

// For a copy of a test program that runs as the app: the link to a helper started as a child from beside it,
// made by create(). Whatever fails later, the helper started here is stopped when this goes.
struct ChildLink {
    std::shared_ptr<HelperJobs> jobs;
    std::shared_ptr<AgentHandler> handler;
    ~ChildLink() {
        if (jobs) jobs->uninstall();
    }
    // Fails when the app's settings cannot be made or name another form than the child.
    ::testing::AssertionResult create(std::shared_ptr<hearthcore::MainQueue> main, double listenSeconds) {
        auto made = AgentHandler::Config::forThisApp();
        if (!made) return ::testing::AssertionFailure() << "no settings for this app";
        AgentHandler::Config config = std::move(*made);
        jobs = config.jobs;
        if (jobs->form() != "child") return ::testing::AssertionFailure() << "the job form is " << jobs->form();
        config.listenSeconds = listenSeconds;
        config.mainQueue = std::move(main);
        handler = AgentHandler::create(std::move(config));
        return ::testing::AssertionSuccess();
    }
};

}  // namespace quenlock::testing
