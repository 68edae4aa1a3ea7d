#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "QuenlockHelper/Agent/AgentSupport.h"

namespace quenlockhelper::agent {

std::optional<std::string> pathRefusal(const std::string &path) {
    if (path.size() > kMaxPathBytes) return "the path is longer than " + std::to_string(kMaxPathBytes) + " bytes";
    if (path.find('\0') != std::string::npos) return std::string("the path holds a NUL byte");
    if (path.empty() || path.front() != '/') return "the path \"" + path + "\" is not absolute";
    return std::nullopt;
}

std::optional<ReservedFile> ReservedFile::create(const std::string &path, std::string &error, int &errorNumber) {
    errorNumber = 0;
    if (auto why = pathRefusal(path)) {
        error = *why;
        return std::nullopt;
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        errorNumber = errno;
        error = errno == EEXIST ? "the file " + path + " exists already"
                                : "cannot create " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    int statted = ::fstat(fd, &st);
    // The mode asked for is narrowed by the umask only; make sure of it.
    ::fchmod(fd, 0600);
    ::close(fd);
    if (statted != 0) {
        ::unlink(path.c_str());
        error = "cannot read back " + path;
        return std::nullopt;
    }
    return ReservedFile(path, st.st_dev, st.st_ino);
}

void ReservedFile::removeIfUnchanged() const {
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) ::unlink(path_.c_str());
}

}  // namespace quenlockhelper::agent
