#include "Hearthcore/Core/ProcessLink/LinkSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "Hearthcore/Core/Platform/PeerCredentials.h"
#include "Hearthcore/Core/Platform/SharedAccessKeychain.h"
#include "Hearthcore/Core/Platform/UniqueFd.h"
#include "Hearthcore/Core/Platform/Utils.h"
#include "Hearthcore/Core/Platform/XdgPaths.h"
#include "Hearthcore/Core/ProcessLink/InstanceLock.h"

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

}  // namespace

std::filesystem::path socketPath(const std::filesystem::path &runtimeDirectory, std::string_view helperId) {
    return runtimeDirectory / "quenlock" / (std::string(helperId) + ".sock");
}

std::optional<std::filesystem::path> defaultSocketPath(std::string_view helperId) {
    auto runtime = xdg::runtimeDirectory();
    if (!runtime) return std::nullopt;
    return socketPath(*runtime, helperId);
}

std::filesystem::path helperLockPath(std::string_view helperId) {
    return std::filesystem::path(Utils::getApplicationSupportDir()) / (std::string(helperId) + ".lock");
}

std::optional<PeerIdentity> readPeerIdentity(int fd, std::string &error) {
    // The peer pinned by a pidfd while its executable is read (the platform's peer credentials).
    auto peer = PeerCredentials::ofSocket(fd, &error);
    if (!peer) return std::nullopt;
    return PeerIdentity{peer->pid,
                        peer->uid,
                        peer->executable,
                        peer->executableDevice,
                        peer->executableInode,
                        std::move(peer->executableUnreadable),
                        std::move(peer->pidfd)};
}

namespace {

PeerProcess processOf(const PeerIdentity &peer) {
    PeerProcess process;
    process.pid = peer.pid;
    process.uid = peer.uid;
    process.executable = peer.executable;
    process.executableDevice = peer.executableDevice;
    process.executableInode = peer.executableInode;
    process.executableUnreadable = peer.executableUnreadable;
    return process;
}

bool stillRuns(const PeerIdentity &peer) {
    return !peer.pidfd || ::syscall(SYS_pidfd_send_signal, peer.pidfd->get(), 0, nullptr, 0) == 0;
}

}  // namespace

PeerCheck peerRunning(uid_t uid, std::vector<std::filesystem::path> executables) {
    auto validator = std::make_shared<const PeerValidator>(std::move(executables), uid);
    return [validator](const PeerIdentity &peer) -> std::optional<std::string> {
        return validator->refusalOf(processOf(peer));
    };
}

PeerCheck helperPeerCheck(std::filesystem::path lockPath, std::filesystem::path helperProgram, uid_t uid) {
    auto validator = std::make_shared<const PeerValidator>(std::vector<std::filesystem::path>{helperProgram}, uid);
    return [validator, lockPath = std::move(lockPath), uid](const PeerIdentity &peer) -> std::optional<std::string> {
        const std::string process = "process " + std::to_string(peer.pid);
        if (peer.uid != uid) return process + " runs as user " + std::to_string(peer.uid);
        if (peer.executableUnreadable.empty()) {
            if (auto refusal = validator->refusalOf(processOf(peer))) return refusal;
        }
        const auto holder = InstanceLock::holder(lockPath);
        // Read after the holder: the pidfd still names the process whose pid holds the lock.
        if (!holder || *holder != peer.pid || !stillRuns(peer))
            return process + " does not hold the vault's instance lock (" + lockPath.string() + ")";
        return std::nullopt;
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

FrameAssembler::Status FrameAssembler::feed(const char *data, size_t size, size_t &used) {
    used = 0;
    while (have_ < 4 && used < size) prefix_[have_++] = static_cast<unsigned char>(data[used++]);
    if (have_ < 4) return Status::incomplete;
    if (have_ == 4 && announced_ == 0) {
        announced_ = (size_t(prefix_[0]) << 24) | (size_t(prefix_[1]) << 16) | (size_t(prefix_[2]) << 8) | prefix_[3];
        if (announced_ == 0) return Status::malformed;
        if (announced_ > max_) return Status::oversize;
    }
    const size_t take = std::min(size - used, announced_ - body_.size());
    // Appending grows the buffer geometrically, up to what has arrived; the allocator wipes what it drops.
    body_.append(data + used, take);
    used += take;
    have_ += take;
    return body_.size() == announced_ ? Status::frame : Status::incomplete;
}

SecretString FrameAssembler::take() {
    SecretString out = std::move(body_);
    body_ = SecretString();
    have_ = 0;
    announced_ = 0;
    return out;
}

FrameChannel::FrameChannel(int fd, size_t maxFrameBytes, double frameSeconds)
    : fd_(fd),
      maxFrameBytes_(maxFrameBytes),
      frameMillis_(int(std::clamp(frameSeconds, 0.001, 86400.0) * 1000)),
      assembler_(maxFrameBytes) {}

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
    using Steady = std::chrono::steady_clock;
    std::optional<Steady::time_point> deadline;
    char chunk[4096];
    while (true) {
        int wait = -1;
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Steady::now()).count();
            if (left <= 0) return shut_.load() ? ReadStatus::closed : ReadStatus::stalled;
            wait = int(std::min<long long>(left, 86400000));
        }
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, wait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) continue;  // the deadline is checked above
        // Never more than the frame under way: the next frame's bytes stay in the socket.
        const ssize_t n = ::recv(fd_, chunk, std::min(sizeof chunk, assembler_.needed()), 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            if (shut_.load()) return ReadStatus::closed;
            return assembler_.begun() ? ReadStatus::truncated : ReadStatus::closed;
        }
        size_t offset = 0;
        while (offset < size_t(n)) {
            size_t used = 0;
            const auto status = assembler_.feed(chunk + offset, size_t(n) - offset, used);
            offset += used;
            if (status == FrameAssembler::Status::oversize) return ReadStatus::oversize;
            if (status == FrameAssembler::Status::malformed) return ReadStatus::malformed;
            if (status == FrameAssembler::Status::frame) {
                const SecretString frame = assembler_.take();
                out.assign(frame.data(), frame.size());
                wipeBytes(chunk, sizeof chunk);
                return ReadStatus::frame;
            }
        }
        wipeBytes(chunk, size_t(n));
        if (!deadline && assembler_.begun()) deadline = Steady::now() + std::chrono::milliseconds(frameMillis_);
    }
}

void FrameChannel::shutdown() {
    if (!shut_.exchange(true)) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace hearthcore::link
