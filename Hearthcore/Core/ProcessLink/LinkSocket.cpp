#include "Core/ProcessLink/LinkSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "Platform/PeerCredentials.h"
#include "Platform/SharedAccessKeychain.h"
#include "Platform/UniqueFd.h"
#include "Platform/XdgPaths.h"

namespace hearthcore::link {

namespace {

std::string errnoText(const char *what) {
    return std::string(what) + ": " + std::strerror(errno);
}

using Fd = UniqueFd;

bool fillAddress(const std::filesystem::path &path, sockaddr_un &addr, std::string &error) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string &p = path.native();
    // A leading NUL would name the abstract namespace; an absolute path never starts with one.
    if (p.empty() || p.front() != '/') {
        error = "the socket path is not absolute";
        return false;
    }
    if (p.size() >= sizeof addr.sun_path) {
        error = "the socket path is too long";
        return false;
    }
    std::memcpy(addr.sun_path, p.data(), p.size());
    return true;
}

bool writeAll(int fd, const char *data, size_t size) {
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// 1 when `size` bytes were read, 0 at the end of the stream before any byte, -1 at an end or error mid-way, -2
// when the bytes after the first did not come within `millis` (no limit for the first when `waitFirst`).
int readAll(int fd, char *data, size_t size, int millis, bool waitFirst) {
    size_t done = 0;
    while (done < size) {
        if (done > 0 || !waitFirst) {
            pollfd p{fd, POLLIN, 0};
            int ready = ::poll(&p, 1, millis);
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) return -2;
        }
        ssize_t n = ::recv(fd, data + done, size - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done == 0 && n == 0 ? 0 : -1;
        done += size_t(n);
    }
    return 1;
}

}  // namespace

std::filesystem::path socketPath(const std::filesystem::path &runtimeDirectory, std::string_view helperId) {
    return runtimeDirectory / "quenlock" / (std::string(helperId) + ".sock");
}

std::optional<std::filesystem::path> defaultSocketPath(std::string_view helperId) {
    auto runtime = xdg::runtimeDirectory();
    if (!runtime) return std::nullopt;
    return socketPath(*runtime, helperId);
}

std::optional<PeerIdentity> readPeerIdentity(int fd, std::string &error) {
    // The peer pinned by a pidfd while its executable is read (the platform's peer credentials).
    auto peer = PeerCredentials::ofSocket(fd, &error);
    if (!peer) return std::nullopt;
    return PeerIdentity{peer->pid, peer->uid, peer->executable};
}

PeerCheck peerRunning(uid_t uid, std::vector<std::filesystem::path> executables) {
    for (auto &e : executables) {
        std::error_code ec;
        auto resolved = std::filesystem::canonical(e, ec);
        if (!ec) e = resolved;
    }
    return [uid, executables = std::move(executables)](const PeerIdentity &peer) -> std::optional<std::string> {
        if (peer.uid != uid) return "the peer runs as user " + std::to_string(peer.uid);
        for (const auto &e : executables)
            if (peer.executable == e) return std::nullopt;
        return "the peer runs " + peer.executable.string();
    };
}

PeerCheck companionPeerCheck() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::vector<std::filesystem::path> expected;
    if (!ec) {
        if (auto companion = SharedAccessKeychain::findCompanionBundle(self)) expected.push_back(*companion);
    }
    return peerRunning(::getuid(), std::move(expected));
}

bool preparePrivateFolder(const std::filesystem::path &folder, std::string &error) {
    if (!xdg::createPrivateDirectories(folder)) {
        error = "cannot create " + folder.string();
        return false;
    }
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        error = errnoText("checking the socket folder");
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        error = folder.string() + " is not a private folder of this user";
        return false;
    }
    return true;
}

int listenAt(const std::filesystem::path &path, std::string &error) {
    sockaddr_un addr{};
    if (!fillAddress(path, addr, error) || !preparePrivateFolder(path.parent_path(), error)) return -1;
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) {
        error = errnoText("creating the socket");
        return -1;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            error = path.string() + " exists and is not a socket";
            return -1;
        }
        std::string ignored;
        int other = connectTo(path, ignored);
        if (other >= 0) {
            ::close(other);
            error = "another program listens at " + path.string();
            return -1;
        }
        ::unlink(path.c_str());
    }
    if (::bind(fd.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        error = errnoText("binding the socket");
        return -1;
    }
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd.get(), 16) != 0) {
        error = errnoText("opening the socket");
        ::unlink(path.c_str());
        return -1;
    }
    return fd.release();
}

int connectTo(const std::filesystem::path &path, std::string &error) {
    sockaddr_un addr{};
    if (!fillAddress(path, addr, error)) return -1;
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) {
        error = errnoText("creating the socket");
        return -1;
    }
    int rc;
    do {
        rc = ::connect(fd.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        error = errnoText("connecting");
        return -1;
    }
    return fd.release();
}

FrameChannel::FrameChannel(int fd, size_t maxFrameBytes, double frameSeconds)
    : fd_(fd), maxFrameBytes_(maxFrameBytes), frameMillis_(int(std::clamp(frameSeconds, 0.001, 86400.0) * 1000)) {}

FrameChannel::~FrameChannel() {
    if (fd_ >= 0) ::close(fd_);
}

bool FrameChannel::write(const std::string &archive) {
    if (archive.empty() || archive.size() > maxFrameBytes_ || shut_.load()) return false;
    const uint32_t n = static_cast<uint32_t>(archive.size());
    const char prefix[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    std::lock_guard lock(writeMutex_);
    return writeAll(fd_, prefix, 4) && writeAll(fd_, archive.data(), archive.size());
}

FrameChannel::ReadStatus FrameChannel::read(std::string &out) {
    auto fault = [this](int r) {
        if (shut_.load()) return ReadStatus::closed;
        return r == -2 ? ReadStatus::stalled : ReadStatus::truncated;
    };
    unsigned char prefix[4];
    int r = readAll(fd_, reinterpret_cast<char *>(prefix), 4, frameMillis_, true);
    if (r == 0) return ReadStatus::closed;
    if (r < 0) return fault(r);
    const size_t n = (size_t(prefix[0]) << 24) | (size_t(prefix[1]) << 16) | (size_t(prefix[2]) << 8) | prefix[3];
    if (n == 0) return ReadStatus::malformed;
    if (n > maxFrameBytes_) return ReadStatus::oversize;
    out.resize(n);
    r = readAll(fd_, out.data(), n, frameMillis_, false);
    if (r <= 0) return fault(r == 0 ? -1 : r);
    return ReadStatus::frame;
}

void FrameChannel::shutdown() {
    if (!shut_.exchange(true)) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace hearthcore::link
