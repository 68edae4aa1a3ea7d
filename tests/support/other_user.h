// Runs a piece of a test as another user, as root or not: root's child simply takes the uid and gid 65534; an
// ordinary user's child makes a user namespace of its own in which uid 1 is the first of the user's subordinate
// uids (/etc/subuid, mapped by newuidmap and newgidmap of Debian's uidmap), and takes it. Either way the kernel
// sees the child as a user other than the test's. Where neither can be had, the caller learns why and skips.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace testsupport {

struct OtherUserRun {
    std::optional<int> status;  // the body's exit status; none when it could not be run as another user
    std::string whyNot;
};

// The first subordinate id of `name` (or of `id`) in /etc/subuid or /etc/subgid; nothing when it has none.
inline std::optional<unsigned long> firstSubordinateId(const char *file, const std::string &name, unsigned id) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string owner, start, count;
        if (!std::getline(fields, owner, ':') || !std::getline(fields, start, ':') || !std::getline(fields, count))
            continue;
        if (owner != name && owner != std::to_string(id)) continue;
        try {
            if (std::stoul(count) >= 2) return std::stoul(start);
        } catch (const std::exception &) {
        }
    }
    return std::nullopt;
}

// Runs `body` in a child process as another user and returns its exit status. `body` runs after fork in a
// program that may have threads: it may use only calls that are safe there (system calls, no allocation).
// Calls `whileWaiting` (when given) as it waits, at most `patience`, for it.
inline OtherUserRun runAsAnotherUser(const std::function<int()> &body, const std::function<void()> &whileWaiting = {},
                                     std::chrono::seconds patience = std::chrono::seconds(60)) {
    OtherUserRun run;
    const bool root = ::geteuid() == 0;
    std::optional<unsigned long> subUid, subGid;
    if (!root) {
        const passwd *me = ::getpwuid(::getuid());
        const std::string name = me ? me->pw_name : "";
        subUid = firstSubordinateId("/etc/subuid", name, ::getuid());
        subGid = firstSubordinateId("/etc/subgid", name, ::getgid());
        if (::access("/usr/bin/newuidmap", X_OK) != 0 || ::access("/usr/bin/newgidmap", X_OK) != 0) {
            run.whyNot = "not root, and no newuidmap/newgidmap (Debian's uidmap) to map another user";
            return run;
        }
        if (!subUid || !subGid) {
            run.whyNot = "not root, and this user has no subordinate uids and gids in /etc/subuid and /etc/subgid";
            return run;
        }
    }
    int ready[2], go[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0) {
        run.whyNot = "no pipe";
        return run;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        run.whyNot = "no fork";
        return run;
    }
    if (child == 0) {
        // Only calls that are safe after fork from here on.
        char byte = 0;
        if (root) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(120);
        } else {
            if (::unshare(CLONE_NEWUSER) != 0) ::_exit(121);
            if (::write(ready[1], &byte, 1) != 1) ::_exit(122);
            if (::read(go[0], &byte, 1) != 1 || byte != 1) ::_exit(123);
            // No group of the test's user stays among its groups either.
            if (::setgroups(0, nullptr) != 0 || ::setresgid(1, 1, 1) != 0 || ::setresuid(1, 1, 1) != 0) ::_exit(124);
        }
        ::_exit(body());
    }
    ::close(ready[1]);
    ::close(go[0]);
    if (!root) {
        char byte = 0;
        bool mapped = ::read(ready[0], &byte, 1) == 1;
        const std::string pid = std::to_string(child);
        const std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
        if (mapped) {
            const std::string uidMap =
                "/usr/bin/newuidmap " + pid + " 0 " + uid + " 1 1 " + std::to_string(*subUid) + " 1 >/dev/null 2>&1";
            const std::string gidMap =
                "/usr/bin/newgidmap " + pid + " 0 " + gid + " 1 1 " + std::to_string(*subGid) + " 1 >/dev/null 2>&1";
            mapped = std::system(uidMap.c_str()) == 0 && std::system(gidMap.c_str()) == 0;
        }
        byte = mapped ? 1 : 0;
        const bool told = ::write(go[1], &byte, 1) == 1;
        if (!mapped)
            run.whyNot = "newuidmap/newgidmap could not map a subordinate user";
        else if (!told)
            run.whyNot = "the child in its user namespace could not be told to go on";
    }
    ::close(ready[0]);
    ::close(go[1]);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) != child) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            run.whyNot = "the other user's part did not end in time";
            return run;
        }
        if (whileWaiting) whileWaiting();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!run.whyNot.empty()) return run;
    if (!WIFEXITED(status)) {
        run.status = 128 + WTERMSIG(status);
    } else if (WEXITSTATUS(status) >= 120 && WEXITSTATUS(status) <= 124) {
        run.whyNot = "the child could not become another user (step " + std::to_string(WEXITSTATUS(status)) + ")";
    } else {
        run.status = WEXITSTATUS(status);
    }
    return run;
}

}  // namespace testsupport

#include <linux/capability.h>
#include <sys/syscall.h>

namespace testsupport {

// While it lives, this thread obeys file permissions even as root: the capabilities that override them
// (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) leave its effective set and come back when it goes. Nothing changes
// for an ordinary user, whom permissions stop anyway.
class PermissionsBindEvenRoot {
public:
    PermissionsBindEvenRoot() {
        if (::geteuid() != 0) return;
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        dropped_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~PermissionsBindEvenRoot() {
        if (dropped_) ::syscall(SYS_capset, &header_, saved_);
    }
    PermissionsBindEvenRoot(const PermissionsBindEvenRoot &) = delete;
    PermissionsBindEvenRoot &operator=(const PermissionsBindEvenRoot &) = delete;
    // False when root could not give the capabilities up (permissions would not bind).
    bool holds() const { return ::geteuid() != 0 || dropped_; }

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
};

}  // namespace testsupport
