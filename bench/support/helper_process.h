// The helper program run by a benchmark as the app runs it: a copy of QuenlockHelper and its display module beside
// a copy of the benchmark under the app's name (the helper admits only the app program beside its own), in a
// private set of XDG folders, reached over the process link; and its memory as the system counts it, from /proc.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "Core/Foundation/Constants.h"
#include "Core/ProcessLink/LinkSocket.h"

extern char **environ;

namespace qlbench {

namespace helperdetail {
inline std::filesystem::path selfPath() {
    return std::filesystem::read_symlink("/proc/self/exe");
}
// The figure in kB after `key` in a /proc file of `key: value kB` lines; -1 when absent.
inline double procKilobytes(const std::string &file, const std::string &key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size()));
    return -1;
}
constexpr const char *kRelaunched = "QL_BENCH_AS_APP";
constexpr const char *kDisplayModule = "QuenlockHelperDisplay.so";
}  // namespace helperdetail

// A process's resident memory in MB: all of it, its peak, and the anonymous part (heaps, stacks) apart from the
// file-backed one (the program, its libraries and their data).
struct ProcessMemory {
    double rss = -1, peak = -1, anonymous = -1, fileBacked = -1;
};

inline ProcessMemory processMemory(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    ProcessMemory m;
    m.rss = helperdetail::procKilobytes(proc + "/status", "VmRSS:") / 1024.0;
    m.peak = helperdetail::procKilobytes(proc + "/status", "VmHWM:") / 1024.0;
    const double rollupRss = helperdetail::procKilobytes(proc + "/smaps_rollup", "Rss:");
    const double anonymous = helperdetail::procKilobytes(proc + "/smaps_rollup", "Anonymous:");
    if (rollupRss >= 0 && anonymous >= 0) {
        m.anonymous = anonymous / 1024.0;
        m.fileBacked = (rollupRss - anonymous) / 1024.0;
    }
    return m;
}

// With QL_BENCH_HELPER_DUMP naming a folder, copies the process's memory map (smaps), status and the names of its
// threads there under `stage`, for a look at where its memory goes.
inline void dumpProcess(pid_t pid, const std::string &stage) {
    const char *folder = std::getenv("QL_BENCH_HELPER_DUMP");
    if (folder == nullptr || *folder == 0) return;
    namespace fs = std::filesystem;
    const fs::path proc = "/proc/" + std::to_string(pid);
    std::error_code ec;
    fs::create_directories(folder, ec);
    for (const char *file : {"smaps", "status"}) {
        std::ifstream in(proc / file);
        std::ofstream(fs::path(folder) / (stage + "." + file)) << in.rdbuf();
    }
    std::ofstream threads(fs::path(folder) / (stage + ".threads"));
    for (const auto &task : fs::directory_iterator(proc / "task", ec)) {
        std::ifstream in(task.path() / "comm");
        std::string name;
        std::getline(in, name);
        threads << task.path().filename().string() << ' ' << name << '\n';
    }
}

// The memory once the process has settled: read every 200 ms until it has not moved by more than 0.25 MB for
// 2 s (the helper gives its freed heap back a moment after its last work), at most 20 s.
inline ProcessMemory settledMemory(pid_t pid) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + seconds(20);
    ProcessMemory last = processMemory(pid);
    auto since = steady_clock::now();
    while (steady_clock::now() < deadline && steady_clock::now() - since < seconds(2)) {
        std::this_thread::sleep_for(milliseconds(200));
        const ProcessMemory now = processMemory(pid);
        if (now.rss < last.rss - 0.25 || now.rss > last.rss + 0.25) since = steady_clock::now();
        last = now;
    }
    return last;
}

// Run first thing in main: unless this already is the relaunched copy, copies the helper and this program (as the
// app) into a folder of their own, runs the copy with the same arguments and returns its exit status; returns -1
// in the copy, which goes on.
inline int runAsAppBesideHelper(int argc, char **argv) {
    namespace fs = std::filesystem;
    if (std::getenv(helperdetail::kRelaunched) != nullptr) return -1;
    std::string pattern = (fs::temp_directory_path() / "ql-bench-app-XXXXXX").string();
    const fs::path folder = ::mkdtemp(pattern.data());
    const fs::path helper = helperdetail::selfPath().parent_path().parent_path() / "QuenlockHelper/QuenlockHelper";
    std::error_code ec;
    fs::copy_file(helper, folder / "QuenlockHelper", ec);
    // The display module the helper loads from its own folder where a display is named.
    if (!ec) {
        fs::copy_file(helper.parent_path() / helperdetail::kDisplayModule, folder / helperdetail::kDisplayModule,
                      ec);
    }
    if (!ec) fs::copy_file(helperdetail::selfPath(), folder / "Quenlock", ec);
    if (ec) {
        std::fprintf(stderr, "cannot place the helper (%s) beside a copy of this program: %s\n", helper.c_str(),
                     ec.message().c_str());
        fs::remove_all(folder, ec);
        return 1;
    }
    ::setenv(helperdetail::kRelaunched, "1", 1);
    const fs::path app = folder / "Quenlock";
    std::vector<char *> args{const_cast<char *>(app.c_str())};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    pid_t pid = -1;
    int status = 1;
    if (::posix_spawn(&pid, app.c_str(), nullptr, nullptr, args.data(), environ) == 0) ::waitpid(pid, &status, 0);
    fs::remove_all(folder, ec);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// A private home (HOME and the XDG folders of this process's environment point into it) for one helper; the
// helper itself is started by start().
class HelperHome {
public:
    HelperHome() {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "ql-bench-helper-XXXXXX").string();
        home_ = ::mkdtemp(pattern.data());
        for (const char *sub : {"runtime", "data", "config", "state", "cache"}) fs::create_directories(home_ / sub);
        fs::permissions(home_ / "runtime", fs::perms::owner_all);
        const std::string h = home_.string();
        ::setenv("HOME", h.c_str(), 1);
        for (auto [name, sub] : {std::pair{"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "config"},
                                 {"XDG_STATE_HOME", "state"}, {"XDG_CACHE_HOME", "cache"},
                                 {"XDG_RUNTIME_DIR", "runtime"}})
            ::setenv(name, (h + "/" + sub).c_str(), 1);
        // No desktop session: the helper runs without a bus, as on a server.
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    }
    ~HelperHome() {
        stop();
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }
    HelperHome(const HelperHome &) = delete;
    HelperHome &operator=(const HelperHome &) = delete;

    const std::filesystem::path &path() const { return home_; }
    // The web service the helper talks to.
    void useService(const std::filesystem::path &serviceFile) { ::setenv("QUENLOCK_SERVICE", serviceFile.c_str(), 1); }
    std::filesystem::path socket() const {
        return hearthcore::link::socketPath(home_ / "runtime", hearthcore::helperBundleID);
    }

    // Starts the helper beside this program and waits (at most 60 s) for its socket. With QL_BENCH_HELPER_PRELOAD
    // naming a library (a heap profiler's, say), the helper alone runs with it preloaded.
    bool start(std::string &error) {
        const auto helper = helperdetail::selfPath().parent_path() / "QuenlockHelper";
        char *argv[] = {const_cast<char *>(helper.c_str()), nullptr};
        std::vector<std::string> env;
        std::vector<char *> envp;
        if (const char *preload = std::getenv("QL_BENCH_HELPER_PRELOAD"); preload != nullptr && *preload != 0) {
            for (char **e = environ; *e != nullptr; ++e)
                if (std::string_view(*e).rfind("LD_PRELOAD=", 0) != 0) env.emplace_back(*e);
            env.push_back(std::string("LD_PRELOAD=") + preload);
            for (auto &e : env) envp.push_back(e.data());
            envp.push_back(nullptr);
        }
        if (::posix_spawn(&pid_, helper.c_str(), nullptr, nullptr, argv, envp.empty() ? environ : envp.data()) != 0) {
            pid_ = -1;
            error = "cannot start the helper";
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!std::filesystem::exists(socket())) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                error = "the helper ended before it opened its socket";
                return false;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                error = "the helper did not open its socket";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    pid_t pid() const { return pid_; }

private:
    std::filesystem::path home_;
    pid_t pid_ = -1;
};

}  // namespace qlbench
