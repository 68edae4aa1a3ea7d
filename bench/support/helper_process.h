// The helper program run by a benchmark as the app runs it: a copy of QuenlockHelper and its display module beside
// a copy of the benchmark under the app's name (the helper admits only the app program beside its own), in a
// private set of XDG folders, with the file keychain or a desktop session's Secret Service (a private session bus
// and gnome-keyring), reached over the process link; and its memory as the system counts it, from /proc.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "Hearthcore/Core/Foundation/Constants.h"
#include "Hearthcore/Core/ProcessLink/LinkSocket.h"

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

// The processor time a process has used so far, in its own threads and the kernel on its behalf, in seconds;
// -1 once it is gone. Beside a wall time on a shared machine it tells work done from time spent waiting for a
// processor.
inline double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text)) return -1;
    // The fields after the command's name (which may hold blanks) in parentheses: state is the 3rd, utime the
    // 14th and stime the 15th of the whole line.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// With QL_BENCH_HELPER_DUMP naming a folder, copies the process's memory map (smaps), status and the names of its
// threads there under `stage`, for a look at where its memory goes.
//
// With QL_BENCH_HELPER_HOLD naming a stage as well, the driver holds there once the copies are made: it writes
// `<stage>.hold` into the folder and goes on only when that file is gone (at most 10 minutes), so that the helper
// can be looked at, or ended for a heap profile, in exactly that state and not a moment after the next step
// began. The figures of the stage were read before the hold.
//
// Reading a heap profile taken so (heaptrack with QL_BENCH_HELPER_PRELOAD and DUMP_HEAPTRACK_OUTPUT): in
// heaptrack_print's "N leaked over M calls", M counts every allocation made at that place, freed or not. How many
// objects are still live is N divided by the size of one block (sizeof the object, and for std::make_shared its
// control block with it), not M: two reads of 10,000 items with one kept show M = 20,000 for 10,000 live items.
inline void holdAt(const std::filesystem::path &folder, const std::string &stage) {
    const char *held = std::getenv("QL_BENCH_HELPER_HOLD");
    if (held == nullptr || stage != held) return;
    namespace fs = std::filesystem;
    const fs::path marker = folder / (stage + ".hold");
    std::ofstream(marker) << "remove this file to let the driver go on\n";
    std::fprintf(stderr, "holding at %s until %s is removed\n", stage.c_str(), marker.c_str());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    std::error_code ec;
    while (fs::exists(marker, ec) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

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
    threads.close();
    holdAt(folder, stage);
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
        fs::copy_file(helper.parent_path() / helperdetail::kDisplayModule, folder / helperdetail::kDisplayModule, ec);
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

// The environment a child starts with: this process's, with some variables set and some taken out.
class ChildEnvironment {
public:
    void set(const std::string &name, const std::string &value) { changes_[name] = value; }
    void unset(const std::string &name) { changes_[name] = std::nullopt; }
    const std::optional<std::string> *change(const std::string &name) const {
        auto it = changes_.find(name);
        return it == changes_.end() ? nullptr : &it->second;
    }
    // The NAME=value texts, this process's own first, then the ones set here.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (char **e = environ; *e != nullptr; ++e) {
            const std::string_view entry(*e);
            const std::string name(entry.substr(0, entry.find('=')));
            if (changes_.count(name) == 0) out.emplace_back(entry);
        }
        for (const auto &[name, value] : changes_)
            if (value) out.push_back(name + "=" + *value);
        return out;
    }
    // Makes this process's environment the one described (for work done here, in the child's folders).
    void apply() const {
        for (const auto &[name, value] : changes_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    std::map<std::string, std::optional<std::string>> changes_;
};

// Starts `argv` with `env`; -1 when it cannot be started. `input` (when given) is written to its standard input,
// which is then closed; its standard output goes where `outputFd` points (the parent's own with -1).
inline pid_t spawnChild(const std::vector<std::string> &argv, const ChildEnvironment &env,
                        const std::optional<std::string> &input = std::nullopt, int outputFd = -1) {
    std::vector<std::string> texts = env.texts();
    std::vector<char *> envp, args;
    for (auto &t : texts) envp.push_back(t.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopies(argv);
    for (auto &a : argCopies) args.push_back(a.data());
    args.push_back(nullptr);
    int in[2] = {-1, -1};
    if (input && ::pipe(in) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input) {
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&actions, in[1]);
    }
    if (outputFd >= 0) posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    // Each child leads a process group of its own, so that it is ended with whatever it starts.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (input) {
        ::close(in[0]);
        if (pid > 0) {
            std::size_t written = 0;
            while (written < input->size()) {
                const ssize_t n = ::write(in[1], input->data() + written, input->size() - written);
                if (n <= 0) break;
                written += static_cast<std::size_t>(n);
            }
        }
        ::close(in[1]);
    }
    return pid;
}

// Ends a child started by spawnChild and what it started, and waits for it.
inline void endChild(pid_t &pid) {
    if (pid <= 0) return;
    ::kill(-pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

// A private home (HOME and the XDG folders point into it) for one helper; the helper itself is started by start().
// The home's environment is this process's own from its construction on, and the one the helper starts with,
// whichever home was made last.
class HelperHome {
public:
    HelperHome() {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "ql-bench-helper-XXXXXX").string();
        home_ = ::mkdtemp(pattern.data());
        for (const char *sub : {"runtime", "data", "config", "state", "cache"}) fs::create_directories(home_ / sub);
        fs::permissions(home_ / "runtime", fs::perms::owner_all);
        const std::string h = home_.string();
        env_.set("HOME", h);
        for (auto [name, sub] : {std::pair{"XDG_DATA_HOME", "data"},
                                 {"XDG_CONFIG_HOME", "config"},
                                 {"XDG_STATE_HOME", "state"},
                                 {"XDG_CACHE_HOME", "cache"},
                                 {"XDG_RUNTIME_DIR", "runtime"}})
            env_.set(name, h + "/" + sub);
        // No desktop session unless one is given (useSessionBus): the helper runs without a bus, as on a server.
        env_.unset("DBUS_SESSION_BUS_ADDRESS");
        env_.set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent");
        env_.apply();
    }
    // With QL_BENCH_KEEP_HOMES set the home (the helper's logs among its files) stays for a look afterwards.
    ~HelperHome() {
        stop();
        if (std::getenv("QL_BENCH_KEEP_HOMES") != nullptr) {
            std::fprintf(stderr, "the helper's home stays at %s\n", home_.c_str());
            return;
        }
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }
    HelperHome(const HelperHome &) = delete;
    HelperHome &operator=(const HelperHome &) = delete;

    const std::filesystem::path &path() const { return home_; }
    const ChildEnvironment &environment() const { return env_; }
    // The web service the helper talks to.
    void useService(const std::filesystem::path &serviceFile) { setVariable("QUENLOCK_SERVICE", serviceFile); }
    // The session bus of the helper's desktop session.
    void useSessionBus(const std::string &address) { setVariable("DBUS_SESSION_BUS_ADDRESS", address); }
    std::filesystem::path socket() const {
        return hearthcore::link::socketPath(home_ / "runtime", hearthcore::helperBundleID);
    }

    // Starts the helper beside this program and waits (at most 60 s) for its socket. With QL_BENCH_HELPER_PRELOAD
    // naming a library (a heap profiler's, say), the helper alone runs with it preloaded.
    bool start(std::string &error) {
        const auto helper = helperdetail::selfPath().parent_path() / "QuenlockHelper";
        ChildEnvironment env = env_;
        if (const char *preload = std::getenv("QL_BENCH_HELPER_PRELOAD"); preload != nullptr && *preload != 0)
            env.set("LD_PRELOAD", preload);
        pid_ = spawnChild({helper.string()}, env);
        if (pid_ <= 0) {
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
    void setVariable(const std::string &name, const std::string &value) {
        env_.set(name, value);
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    std::filesystem::path home_;
    ChildEnvironment env_;
    pid_t pid_ = -1;
};

// A desktop session's Secret Service for one helper home, without a display: a private session bus in the home's
// runtime folder and gnome-keyring's secrets component on it, its login collection made and unlocked from the start
// (as a desktop login unlocks it), so that nothing ever needs a prompt. The helper of the home uses it once
// useSessionBus names its address. Both end with the object.
class SecretServiceSession {
public:
    explicit SecretServiceSession(HelperHome &home) : home_(home) {}
    ~SecretServiceSession() { stop(); }
    SecretServiceSession(const SecretServiceSession &) = delete;
    SecretServiceSession &operator=(const SecretServiceSession &) = delete;

    bool start(std::string &error) {
        namespace fs = std::filesystem;
        const fs::path socket = home_.path() / "runtime" / "bus";
        address_ = "unix:path=" + socket.string();
        // A session bus that starts no service on demand: a request to the Secret Service before gnome-keyring owns
        // its name would otherwise start a second, locked one.
        const fs::path config = home_.path() / "runtime" / "bus.conf";
        std::ofstream(config) << "<busconfig><type>session</type><listen>" << address_
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow "
                                 "send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow "
                                 "own=\"*\"/></policy></busconfig>\n";
        ChildEnvironment env = home_.environment();
        bus_ = spawnChild({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--nopidfile"}, env);
        if (bus_ <= 0) return (error = "cannot start dbus-daemon"), false;
        if (!waitFor([&] { return fs::exists(socket); }))
            return (error = "the session bus did not open its socket"), false;
        env.set("DBUS_SESSION_BUS_ADDRESS", address_);
        // The password on standard input unlocks (and first makes) the login collection.
        const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        keyring_ = spawnChild({"gnome-keyring-daemon", "--foreground", "--components=secrets", "--unlock"}, env,
                              std::string("bench keyring password"), devNull);
        if (devNull >= 0) ::close(devNull);
        if (keyring_ <= 0) return (error = "cannot start gnome-keyring-daemon"), false;
        // Ready once the default collection answers on the bus.
        const auto owned = [&] {
            const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            const pid_t check =
                spawnChild({"dbus-send", "--session", "--dest=org.freedesktop.secrets", "--print-reply",
                            "/org/freedesktop/secrets/aliases/default", "org.freedesktop.DBus.Properties.Get",
                            "string:org.freedesktop.Secret.Collection", "string:Locked"},
                           env, std::nullopt, quiet);
            if (quiet >= 0) ::close(quiet);
            int status = 1;
            if (check > 0) ::waitpid(check, &status, 0);
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        };
        if (!waitFor(owned)) return (error = "gnome-keyring's default collection did not appear on the bus"), false;
        home_.useSessionBus(address_);
        return true;
    }
    void stop() {
        endChild(keyring_);
        endChild(bus_);
    }
    const std::string &address() const { return address_; }

private:
    template <class Condition>
    static bool waitFor(Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    HelperHome &home_;
    std::string address_;
    pid_t bus_ = -1, keyring_ = -1;
};

}  // namespace qlbench
