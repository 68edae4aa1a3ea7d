// Programs of ours started as child processes by tests: the environment of a fresh home (its XDG folders inside
// it), starting a program with its standard error in a file, its exit status within a bounded wait, and a copy of
// the helper program placed elsewhere.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace hearthcore::testing {

// PATH, HOME and the XDG folders, all below `home` (the runtime folder is `home`/runtime).
inline std::vector<std::string> xdgEnvironment(const std::filesystem::path &home) {
    const std::string h = home.string();
    return {"PATH=/usr/bin:/bin",
            "HOME=" + h,
            "XDG_DATA_HOME=" + h + "/data",
            "XDG_CONFIG_HOME=" + h + "/config",
            "XDG_STATE_HOME=" + h + "/state",
            "XDG_CACHE_HOME=" + h + "/cache",
            "XDG_RUNTIME_DIR=" + h + "/runtime"};
}

// Starts `program` with the arguments and exactly the environment given, its standard error written to
// `errors`; -1 when it could not be started.
inline pid_t spawnChild(const std::string &program, std::vector<std::string> arguments,
                        std::vector<std::string> environment, const std::filesystem::path &errors) {
    std::vector<char *> envp;
    for (auto &e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    arguments.insert(arguments.begin(), program);
    std::vector<char *> argv;
    for (auto &a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

// The child's exit status (128 + the signal when one ended it) once it has ended; nothing when it has not
// within the patience.
inline std::optional<int> childExitStatus(pid_t pid,
                                          std::chrono::steady_clock::duration patience = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The children a test started: each one still running when the test ends is killed and reaped.
class ChildProcesses {
public:
    ChildProcesses() = default;
    ChildProcesses(const ChildProcesses &) = delete;
    ChildProcesses &operator=(const ChildProcesses &) = delete;
    ~ChildProcesses() { killAll(); }
    void killAll() {
        for (pid_t pid : running_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        running_.clear();
    }

    pid_t start(const std::string &program, std::vector<std::string> arguments, std::vector<std::string> environment,
                const std::filesystem::path &errors) {
        return adopt(spawnChild(program, std::move(arguments), std::move(environment), errors));
    }
    // A child started otherwise, ended with the others.
    pid_t adopt(pid_t pid) {
        if (pid > 0) running_.push_back(pid);
        return pid;
    }
    std::optional<int> exitStatus(pid_t pid, std::chrono::steady_clock::duration patience = std::chrono::seconds(60)) {
        const auto status = childExitStatus(pid, patience);
        if (status) std::erase(running_, pid);
        return status;
    }

private:
    std::vector<pid_t> running_;
};

// The display module the helper loads from its own folder where a display is named.
inline constexpr const char *kHelperDisplayModule = "QuenlockHelperDisplay.so";

// Copies the built helper `program` into `folder` as "QuenlockHelper", with the display module that goes with it.
inline void copyHelperProgram(const std::filesystem::path &program, const std::filesystem::path &folder) {
    std::filesystem::copy_file(program, folder / "QuenlockHelper");
    std::filesystem::copy_file(program.parent_path() / kHelperDisplayModule, folder / kHelperDisplayModule);
}

}  // namespace hearthcore::testing
