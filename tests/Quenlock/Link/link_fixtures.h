// Recorded job commands and a scripted process table for the helper's installation.
#pragma once

#include <signal.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "HelperJobs.h"
#include "Platform/CommandRunner.h"
#include "QuenlockHelper/eventually.h"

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

}  // namespace quenlock::testing
