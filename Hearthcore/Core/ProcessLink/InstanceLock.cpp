#include "Hearthcore/Core/ProcessLink/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Hearthcore/Core/ProcessLink/LinkSocket.h"

namespace hearthcore::link {

std::unique_ptr<InstanceLock> InstanceLock::acquire(const std::filesystem::path &path, std::string &error,
                                                    std::string_view busyReason, bool *busy) {
    if (busy) *busy = false;
    if (!preparePrivateFolder(path.parent_path(), error)) return nullptr;
    // The holder removes the file when it stops: a lock taken on a file that is no longer the one at the path
    // does not count, and the next round opens the new file. A few rounds are plenty: each lost round means
    // another process started and stopped meanwhile.
    for (int round = 0; round < 8; ++round) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            error = "cannot open the lock file " + path.string() + ": " + std::strerror(errno);
            return nullptr;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int cause = errno;
            ::close(fd);
            if (cause == EWOULDBLOCK && busy) *busy = true;
            error = cause == EWOULDBLOCK ? std::string(busyReason) + " (" + path.string() + ")"
                                         : "cannot lock " + path.string() + ": " + std::strerror(cause);
            return nullptr;
        }
        struct stat held {
        }, named{};
        if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            return std::unique_ptr<InstanceLock>(new InstanceLock(path, fd));
        }
        ::close(fd);
    }
    error = "the lock file " + path.string() + " keeps changing";
    return nullptr;
}

std::optional<pid_t> InstanceLock::holder(const std::filesystem::path &path) {
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) return std::nullopt;
    char id[64];
    // How the table names a file: major and minor of its device in hex, then its inode.
    std::snprintf(id, sizeof id, "%02x:%02x:%llu", ::major(file.st_dev), ::minor(file.st_dev),
                  static_cast<unsigned long long>(file.st_ino));
    // "1: FLOCK  ADVISORY  WRITE 1234 fd:01:5678 0 EOF"; a waiter's line has "->" after the number.
    std::ifstream table("/proc/locks");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream words(line);
        std::string number, kind, mode, access, pid, where;
        if (!(words >> number >> kind >> mode >> access >> pid >> where)) continue;
        if (kind != "FLOCK" || access != "WRITE" || where != id) continue;
        char *end = nullptr;
        const long holder = std::strtol(pid.c_str(), &end, 10);
        if (end != pid.c_str() && *end == '\0' && holder > 0) return static_cast<pid_t>(holder);
    }
    return std::nullopt;
}

InstanceLock::~InstanceLock() {
    ::unlink(path_.c_str());
    ::close(fd_);
}

}  // namespace hearthcore::link
