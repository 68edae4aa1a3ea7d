// Who is on the other end of a local socket, and whether to accept them.
//
// The user id is the real boundary: a peer running as another user is always refused, and a process of our
// own user could in principle tamper with us anyway (ptrace, our files). The executable check keeps other
// programs of the same user from speaking our protocol by accident or by a simple imitation: the peer's
// running executable file must be one of the expected ones (the same file, compared by device and inode).
//
// The peer is pinned with a pidfd (the socket's own when the kernel offers one, else one opened for the pid
// the socket reports), and the pidfd is checked to still name a live process after its executable was read,
// so that a peer that exits and whose pid is reused by another program cannot pass.
//
// A process that keeps its memory from the other processes of its user (the helper makes itself non-dumpable)
// keeps its program file from them too: without the right to trace it (root's), /proc/PID/exe is refused. Such a
// peer is still told, by its user and its pinned process, with its program file unknown; the executable check
// refuses it, and whoever admits it must know it otherwise (the app knows its helper as the holder of the
// vault's instance lock).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Platform/UniqueFd.h"

namespace hearthcore {

struct PeerProcess {
    pid_t pid = 0;
    uid_t uid = 0;
    dev_t executableDevice = 0;
    ino_t executableInode = 0;
    std::filesystem::path executable;  // where /proc says its executable is (for the log)
    // Why the program file could not be read (the peer is not dumpable and we may not trace it); empty when
    // the device, inode and path above are the peer's.
    std::string executableUnreadable;
    // The peer's pidfd, which names this very process for as long as it is held.
    std::shared_ptr<const UniqueFd> pidfd;
};

// What the check reads of the process table, in the order it reads it: the pid a pidfd names (-1 once the
// process has exited), the peer's executable file through /proc/PID/exe (stat and link), and whether the pidfd
// still names a live process. The system's table by default; a test's fake shows the pid-reuse check.
struct HEARTHCORE_EXPORT PeerProcessTable {
    std::function<std::optional<pid_t>(int pidfd)> pidOfPidfd;
    std::function<int(const std::string &exeLink, struct stat &file)> statExecutable;  // 0, or an errno
    std::function<std::filesystem::path(const std::string &exeLink)> readExecutable;
    std::function<bool(int pidfd)> stillAlive;

    static const PeerProcessTable &system();
};

class HEARTHCORE_EXPORT PeerCredentials {
public:
    PeerCredentials() = delete;

    // The process at the other end of the connected Unix socket `socket`; nothing (with the reason in `why`)
    // when it cannot be determined or has gone. A peer whose program file we may not read is told with
    // `executableUnreadable` set.
    static std::optional<PeerProcess> ofSocket(int socket, std::string *why = nullptr,
                                               const PeerProcessTable &table = PeerProcessTable::system());
};

class HEARTHCORE_EXPORT PeerValidator {
public:
    // Accepts peers of the user `uid` whose executable is one of `expectedExecutables`.
    explicit PeerValidator(std::vector<std::filesystem::path> expectedExecutables, uid_t uid = ::getuid());

    // This process's own executable, the form the helper and the app use (both are one installed program).
    static PeerValidator forOwnExecutable();

    // True exactly when the socket's peer runs as our user and one of the expected executables. A refusal is
    // logged with its reason.
    bool shouldAcceptNewConnection(int socket) const;
    // Nothing when `peer` runs as our user and one of the expected executables (the same file by device and
    // inode, whatever path the peer's view of the file system gives it); otherwise why it is refused (also when
    // its program file cannot be read).
    std::optional<std::string> refusalOf(const PeerProcess &peer) const;

private:
    std::vector<std::filesystem::path> expected_;
    uid_t uid_;
};

}  // namespace hearthcore
