#include "Hearthcore/Core/Platform/PeerCredentials.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Platform/UniqueFd.h"

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace hearthcore {
namespace {

using Fd = UniqueFd;

std::optional<PeerProcess> refuse(std::string *why, std::string reason) {
    if (why) *why = std::move(reason);
    return std::nullopt;
}

// The pid a pidfd names, from its fdinfo; -1 when the process has exited, nothing when it cannot be read.
std::optional<pid_t> readPidOfPidfd(int pidfd) {
    std::ifstream in("/proc/self/fdinfo/" + std::to_string(pidfd));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Pid:", 0) == 0) {
            try {
                return static_cast<pid_t>(std::stol(line.substr(4)));
            } catch (const std::exception &) {
                return std::nullopt;
            }
        }
    }
    return std::nullopt;
}

bool pidfdStillAlive(int pidfd) {
    return ::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) == 0;
}

}  // namespace

const PeerProcessTable &PeerProcessTable::system() {
    static const PeerProcessTable table{
        readPidOfPidfd,
        [](const std::string &exeLink, struct stat &file) { return ::stat(exeLink.c_str(), &file) == 0 ? 0 : errno; },
        [](const std::string &exeLink) {
            std::error_code error;
            return std::filesystem::read_symlink(exeLink, error);
        },
        pidfdStillAlive,
    };
    return table;
}

std::optional<PeerProcess> PeerCredentials::ofSocket(int socket, std::string *why, const PeerProcessTable &table) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return refuse(why, std::string("no peer credentials: ") + std::strerror(errno));
    if (credentials.pid <= 0) return refuse(why, "the peer has no process");

    // The socket's own pidfd names the very process that connected; older kernels lack it, and then the pid
    // is pinned as early as we can.
    int raw = -1;
    socklen_t rawLength = sizeof raw;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERPIDFD, &raw, &rawLength) != 0) {
        raw = static_cast<int>(::syscall(SYS_pidfd_open, credentials.pid, 0));
        if (raw < 0) return refuse(why, std::string("the peer process has gone: ") + std::strerror(errno));
    }
    auto pidfd = std::make_shared<const Fd>(raw);
    const auto pid = table.pidOfPidfd(pidfd->get());
    if (!pid || *pid != credentials.pid) return refuse(why, "the peer process has gone");

    PeerProcess peer;
    peer.pid = *pid;
    peer.uid = credentials.uid;
    const std::string exeLink = "/proc/" + std::to_string(*pid) + "/exe";
    struct stat executable {};
    if (const int failed = table.statExecutable(exeLink, executable); failed == 0) {
        peer.executableDevice = executable.st_dev;
        peer.executableInode = executable.st_ino;
        peer.executable = table.readExecutable(exeLink);
    } else if (failed == EACCES || failed == EPERM) {
        // A process that is not dumpable, and we may not trace it: its program file is its own business.
        peer.executableUnreadable = std::string("the peer's executable cannot be read: ") + std::strerror(failed);
    } else {
        return refuse(why, std::string("the peer's executable cannot be read: ") + std::strerror(failed));
    }

    // Only now is it certain that what was read belongs to the peer: its pidfd still names a live process, so
    // the pid has not been handed to another one in between.
    if (!table.stillAlive(pidfd->get())) return refuse(why, "the peer process has gone");
    peer.pidfd = std::move(pidfd);
    return peer;
}

PeerValidator::PeerValidator(std::vector<std::filesystem::path> expectedExecutables, uid_t uid)
    : expected_(std::move(expectedExecutables)), uid_(uid) {}

PeerValidator PeerValidator::forOwnExecutable() {
    std::error_code error;
    return PeerValidator({std::filesystem::read_symlink("/proc/self/exe", error)});
}

bool PeerValidator::shouldAcceptNewConnection(int socket) const {
    std::string why;
    const auto peer = PeerCredentials::ofSocket(socket, &why);
    if (!peer) {
        QL_LOG_WARNING("Refused a connection: {}", why);
        return false;
    }
    if (const auto refusal = refusalOf(*peer)) {
        QL_LOG_WARNING("Refused a connection: {}", *refusal);
        return false;
    }
    return true;
}

std::optional<std::string> PeerValidator::refusalOf(const PeerProcess &peer) const {
    if (peer.uid != uid_) return "process " + std::to_string(peer.pid) + " runs as user " + std::to_string(peer.uid);
    if (!peer.executableUnreadable.empty())
        return "process " + std::to_string(peer.pid) + ": " + peer.executableUnreadable;
    for (const auto &path : expected_) {
        struct stat expected {};
        if (::stat(path.c_str(), &expected) != 0) continue;
        if (expected.st_dev == peer.executableDevice && expected.st_ino == peer.executableInode) return std::nullopt;
    }
    return "process " + std::to_string(peer.pid) + " runs another program file than expected (" +
           peer.executable.string() + ")";
}

}  // namespace hearthcore
