#include "Quenlock/Link/HelperJobs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/pidfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Hearthcore/Core/Foundation/Constants.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Platform/PeerCredentials.h"
#include "Hearthcore/Core/Platform/Utils.h"
#include "Hearthcore/Core/Platform/XdgPaths.h"
#include "Hearthcore/Core/ProcessLink/InstanceLock.h"
#include "Hearthcore/Core/ProcessLink/LinkSocket.h"

extern char **environ;

namespace quenlock {

namespace fs = std::filesystem;
using hearthcore::UniqueFd;
using hearthcore::Utils;

namespace {

std::string unitFileName() {
    return std::string(hearthcore::helperBundleID) + ".service";
}

std::optional<std::string> readText(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes `text` to `path` through a file beside it, so that a reader sees the old file or the new one.
std::optional<std::string> writeAtomically(const fs::path &path, const std::string &text) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    const fs::path temporary = path.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) return "cannot write " + temporary.string();
    }
    fs::rename(temporary, path, ec);
    if (ec) {
        fs::remove(temporary, ec);
        return "cannot write " + path.string();
    }
    return std::nullopt;
}

// A program path as one ExecStart word: quoted, with the characters that quoting and specifiers give a meaning
// escaped.
std::optional<std::string> execWord(const fs::path &program) {
    std::string word = "\"";
    for (const char c : program.string()) {
        if (c == '\n' || c == '\r' || c == '\0') return std::nullopt;
        if (c == '\\' || c == '"') word += '\\';
        if (c == '%') word += '%';
        word += c;
    }
    return word + "\"";
}

std::optional<fs::path> parseExecWord(std::string_view word) {
    if (word.empty()) return std::nullopt;
    if (word.front() != '"') return fs::path(std::string(word.substr(0, word.find(' '))));
    std::string path;
    for (size_t i = 1; i < word.size(); ++i) {
        char c = word[i];
        if (c == '"') return fs::path(path);
        if (c == '\\' && i + 1 < word.size())
            c = word[++i];
        else if (c == '%' && i + 1 < word.size() && word[i + 1] == '%')
            ++i;
        path += c;
    }
    return std::nullopt;
}

int openPidfd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

bool pidfdSignal(int pidfd, int signal) {
    return pidfd >= 0 && ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
}

// True when the process behind `pidfd` has ended (its pidfd reads as ready).
bool pidfdEnded(int pidfd, int waitMillis) {
    pollfd p{pidfd, POLLIN, 0};
    return ::poll(&p, 1, waitMillis) > 0;
}

}  // namespace

HelperProcessTable::~HelperProcessTable() = default;
HelperJobs::~HelperJobs() = default;

namespace {

std::string withoutDeletedMark(std::string file) {
    if (const std::string deleted = " (deleted)"; file.ends_with(deleted)) file.resize(file.size() - deleted.size());
    return file;
}

// The program file of `pid` as /proc names it where we may read it, else the path the process was started as.
std::optional<fs::path> programOf(pid_t pid) {
    const fs::path proc = "/proc/" + std::to_string(pid);
    std::error_code ec;
    fs::path exe = fs::read_symlink(proc / "exe", ec);
    if (!ec) return fs::path(withoutDeletedMark(exe.string()));
    std::ifstream in(proc / "cmdline", std::ios::binary);
    std::string first;
    std::getline(in, first, '\0');
    if (first.empty()) return std::nullopt;
    return fs::path(first);
}

}  // namespace

std::vector<HelperProcess> SessionHelperProcessTable::list() {
    std::vector<HelperProcess> found;
    // Each pinned before its program file is read, and still running after: the path is the pinned process's.
    const auto add = [&](pid_t pid, std::shared_ptr<const UniqueFd> pidfd) {
        if (pid == ::getpid() || !pidfd || pidfd->get() < 0) return;
        for (const auto &f : found)
            if (f.pid == pid) return;
        const auto program = programOf(pid);
        if (!program || program->filename() != kHelperProgramName || pidfdEnded(pidfd->get(), 0)) return;
        found.push_back({pid, *program, std::move(pidfd)});
    };
    if (const auto holder = hearthcore::link::InstanceLock::holder(lockPath_)) {
        auto pidfd = std::make_shared<const UniqueFd>(openPidfd(*holder));
        // Asked again once pinned: while the table still names it, the pidfd is the holder's.
        if (hearthcore::link::InstanceLock::holder(lockPath_) == holder) add(*holder, std::move(pidfd));
    }
    std::error_code ec;
    if (fs::exists(socketPath_, ec)) {
        std::string error;
        const UniqueFd socket(hearthcore::link::connectTo(socketPath_, error));
        if (socket.get() >= 0) {
            if (auto peer = hearthcore::PeerCredentials::ofSocket(socket.get(), &error);
                peer && peer->uid == ::getuid())
                add(peer->pid, std::move(peer->pidfd));
        }
    }
    return found;
}

bool SessionHelperProcessTable::signal(const HelperProcess &process, int signal) {
    return process.pidfd && pidfdSignal(process.pidfd->get(), signal);
}

bool SessionHelperProcessTable::awaitEnd(const HelperProcess &process, int millis) {
    return !process.pidfd || pidfdEnded(process.pidfd->get(), millis);
}

SystemdHelperJobs::SystemdHelperJobs(HelperJobPlaces places, std::shared_ptr<hearthcore::CommandRunner> runner)
    : places_(std::move(places)), runner_(std::move(runner)) {}

fs::path SystemdHelperJobs::unitPath() const {
    return places_.configHome / "systemd/user" / unitFileName();
}

fs::path SystemdHelperJobs::autostartPath() const {
    return StartAtLogin(places_.configHome).entryPath();
}

bool SystemdHelperJobs::isJobLoaded() {
    std::error_code ec;
    return fs::is_regular_file(unitPath(), ec);
}

std::optional<fs::path> SystemdHelperJobs::jobProgram() {
    const auto text = readText(unitPath());
    if (!text) return std::nullopt;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.starts_with("ExecStart=")) return parseExecWord(std::string_view(line).substr(10));
    }
    return std::nullopt;
}

std::optional<std::string> SystemdHelperJobs::unitText(std::string_view templateText, const fs::path &helperProgram) {
    const auto word = execWord(helperProgram);
    if (!word) return std::nullopt;
    std::istringstream lines{std::string(templateText)};
    std::string out, line, section;
    bool execSet = false;
    while (std::getline(lines, line)) {
        if (line.starts_with("[")) {
            section = line;
            // The helper belongs to the graphical session: the autostart entry starts it, the session's end
            // stops it. The unit is never enabled, so it has no [Install] section.
            if (section == "[Install]") continue;
            out += line + "\n";
            if (section == "[Unit]") out += "After=graphical-session.target\nPartOf=graphical-session.target\n";
            continue;
        }
        if (section == "[Install]") continue;
        if (section == "[Unit]" && (line.starts_with("After=") || line.starts_with("PartOf="))) continue;
        if (line.starts_with("ExecStart=")) {
            out += "ExecStart=" + *word + "\n";
            execSet = true;
            continue;
        }
        out += line + "\n";
    }
    if (!execSet) return std::nullopt;
    return out;
}

std::string SystemdHelperJobs::autostartText() {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Quenlock helper\n"
           "Comment=Keeps the Quenlock vault for the app and the browsers\n"
           "Exec=systemctl --user start " +
           unitFileName() +
           "\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::optional<std::string> SystemdHelperJobs::install() {
    const auto templateText = readText(places_.unitTemplate);
    if (!templateText) return "cannot read the unit template " + places_.unitTemplate.string();
    const auto unit = unitText(*templateText, places_.helperProgram);
    if (!unit)
        return "the unit template " + places_.unitTemplate.string() +
               " has no ExecStart line, or the helper's path cannot stand in one";
    // The autostart entry comes with the first unit only: later it is the user's choice (StartAtLogin).
    const bool firstInstall = !isJobLoaded();
    if (auto error = writeAtomically(unitPath(), *unit)) return error;
    if (firstInstall) {
        if (auto error = writeAtomically(autostartPath(), autostartText())) return error;
    }
    const int status = Utils::systemctl(Utils::UnitCommand::load, "", unitPath().string(), *runner_);
    if (status != 0) return "systemctl failed with status " + std::to_string(status);
    return std::nullopt;
}

fs::path StartAtLogin::entryPath() const {
    return configHome_ / "autostart/quenlock-helper.desktop";
}

bool StartAtLogin::isOn() const {
    std::error_code ec;
    return fs::is_regular_file(entryPath(), ec);
}

std::optional<std::string> StartAtLogin::apply(bool on) const {
    if (on) return writeAtomically(entryPath(), SystemdHelperJobs::autostartText());
    std::error_code ec;
    fs::remove(entryPath(), ec);
    if (ec) return "cannot remove " + entryPath().string() + ": " + ec.message();
    return std::nullopt;
}

void SystemdHelperJobs::uninstall() {
    if (!isJobLoaded()) return;
    const int status = Utils::systemctl(Utils::UnitCommand::remove, "", unitPath().string(), *runner_);
    if (status != 0) QL_LOG_ERROR("stopping the helper's unit failed with status {}", status);
}

ChildHelperJobs::ChildHelperJobs(fs::path helperProgram) : helperProgram_(std::move(helperProgram)) {}

ChildHelperJobs::~ChildHelperJobs() {
    reap(false);
}

bool ChildHelperJobs::isJobLoaded() {
    reap(false);
    return pidfd_ != nullptr;
}

std::optional<fs::path> ChildHelperJobs::jobProgram() {
    if (!isJobLoaded()) return std::nullopt;
    return helperProgram_;
}

std::optional<std::string> ChildHelperJobs::install() {
    uninstall();
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own: the terminal's signals and the app's process group never reach the helper.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    const std::string program = helperProgram_.string();
    char *argv[] = {const_cast<char *>(program.c_str()), nullptr};
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) return "cannot start " + program + ": " + std::strerror(failed);
    auto pidfd = std::make_unique<UniqueFd>(openPidfd(pid));
    if (pidfd->get() < 0) {
        // Our own child cannot have been reaped yet, so its pid is still its own.
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return "cannot keep hold of the helper process";
    }
    pid_ = pid;
    pidfd_ = std::move(pidfd);
    ended_.reset();
    return std::nullopt;
}

std::optional<std::string> ChildHelperJobs::ended() {
    reap(false);
    return ended_;
}

void ChildHelperJobs::uninstall() {
    if (!pidfd_) return;
    pidfdSignal(pidfd_->get(), SIGTERM);
    if (!pidfdEnded(pidfd_->get(), 10000)) {
        QL_LOG_ERROR("the helper (pid {}) did not stop; killing it", pid_);
        pidfdSignal(pidfd_->get(), SIGKILL);
        pidfdEnded(pidfd_->get(), 10000);
    }
    reap(true);
}

void ChildHelperJobs::reap(bool wait) {
    if (!pidfd_) return;
    if (!wait && !pidfdEnded(pidfd_->get(), 0)) return;
    siginfo_t info{};
    const bool collected = ::waitid(P_PIDFD, static_cast<id_t>(pidfd_->get()), &info, WEXITED) == 0;
    if (collected || errno == ECHILD) {
        if (!collected) {
            ended_ = "the helper (pid " + std::to_string(pid_) + ") has ended";
        } else if (info.si_code == CLD_EXITED) {
            ended_ =
                "the helper (pid " + std::to_string(pid_) + ") exited with status " + std::to_string(info.si_status);
        } else {
            ended_ =
                "the helper (pid " + std::to_string(pid_) + ") was ended by signal " + std::to_string(info.si_status);
        }
        pidfd_.reset();
        pid_ = 0;
    }
}

std::optional<std::string> FallbackHelperJobs::install() {
    if (usingFallback_) return fallback_->install();
    auto error = preferred_->install();
    if (!error) return std::nullopt;
    QL_LOG_ERROR("Failed to install helper ({}): {}; starting it as a child process instead", preferred_->form(),
                 *error);
    preferred_->uninstall();
    usingFallback_ = true;
    if (auto second = fallback_->install()) return *error + "; " + *second;
    return std::nullopt;
}

std::optional<fs::path> helperBeside(const fs::path &appProgram) {
    std::error_code ec;
    const fs::path helper = fs::canonical(appProgram.parent_path() / kHelperProgramName, ec);
    if (ec) return std::nullopt;
    return helper;
}

std::unique_ptr<HelperJobs> makeHelperJobs(HelperJobPlaces places, std::shared_ptr<hearthcore::CommandRunner> runner) {
    const char *launch = std::getenv("QUENLOCK_HELPER_LAUNCH");
    const bool childAsked = launch && std::string_view(launch) == "child";
    // The user's manager listens on its private socket in the runtime folder while it runs.
    const auto runtime = hearthcore::xdg::runtimeDirectory();
    std::error_code ec;
    const bool manager = runtime && fs::exists(*runtime / "systemd/private", ec);
    if (!childAsked && manager) {
        auto child = std::make_unique<ChildHelperJobs>(places.helperProgram);
        return std::make_unique<FallbackHelperJobs>(
            std::make_unique<SystemdHelperJobs>(std::move(places), std::move(runner)), std::move(child));
    }
    QL_LOG_INFO("starting the helper as a child process ({})",
                childAsked ? "QUENLOCK_HELPER_LAUNCH=child" : "no systemd user manager");
    return std::make_unique<ChildHelperJobs>(std::move(places.helperProgram));
}

}  // namespace quenlock
