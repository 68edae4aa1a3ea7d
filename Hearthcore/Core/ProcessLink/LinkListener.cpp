// The helper's side of the process link: the socket it listens on, the check of every peer, and the admitted
// connections it serves.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/ProcessLink/LinkConnection.h"

namespace hearthcore::link {

std::unique_ptr<LinkListener> LinkListener::start(Config config, std::string &error) {
    if (!config.remote || !config.exports || !config.check) {
        error = "the listener needs a contract, exports and a peer check";
        return nullptr;
    }
    int fd = listenAt(config.path, error);
    if (fd < 0) return nullptr;
    int wake = ::eventfd(0, EFD_CLOEXEC);
    if (wake < 0) {
        error = "cannot create the listener's wake-up descriptor";
        ::close(fd);
        ::unlink(config.path.c_str());
        return nullptr;
    }
    std::unique_ptr<LinkListener> listener(new LinkListener(std::move(config), fd, wake));
    listener->acceptor_ = std::thread([l = listener.get()] { l->acceptLoop(); });
    return listener;
}

LinkListener::LinkListener(Config config, int fd, int wake)
    : config_(std::move(config)), fd_(fd), wake_(wake), refusals_(config_.refusalReportSeconds) {}

LinkListener::~LinkListener() {
    stop();
    ::close(wake_);
}

void LinkListener::stop() {
    std::vector<std::shared_ptr<LinkConnection>> connections;
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        stopped_ = true;
    }
    uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
    if (acceptor_.joinable()) acceptor_.join();
    ::close(fd_);
    ::unlink(config_.path.c_str());
    {
        std::lock_guard lock(mutex_);
        connections = connections_;
    }
    for (auto &c : connections) c->close();
}

std::vector<std::shared_ptr<LinkConnection>> LinkListener::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

void LinkListener::acceptLoop() {
    while (true) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            QL_LOG_ERROR("Process link: the listener stopped: poll failed");
            return;
        }
        if (fds[1].revents != 0) return;
        if (fds[0].revents == 0) continue;
        int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        admit(fd);
    }
}

bool LinkListener::RefusalLog::shouldReport(Kind kind, size_t &suppressed) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex);
    Entry &e = entries[size_t(kind)];
    if (e.reported && now - *e.reported < interval) {
        ++e.suppressed;
        return false;
    }
    e.reported = now;
    suppressed = std::exchange(e.suppressed, 0);
    return true;
}

bool LinkListener::closeAnIdleConnection(pid_t newcomer) {
    const auto least = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::max(config_.idleSeconds, 0.0)));
    std::shared_ptr<LinkConnection> idlest;
    std::chrono::steady_clock::duration longest{};
    for (const auto &c : connections()) {
        const auto idle = c->idleTime();
        if (!idle || *idle < least || (config_.isHeld && config_.isHeld(c))) continue;
        if (!idlest || *idle > longest) {
            idlest = c;
            longest = *idle;
        }
    }
    if (!idlest) return false;
    QL_LOG_INFO("Process link: closed the idle connection of process {} to admit process {}", idlest->peer().pid,
                newcomer);
    // Gone from the list once closed: its end has run.
    idlest->close();
    return true;
}

void LinkListener::admit(int fd) {
    std::string error;
    auto peer = readPeerIdentity(fd, error);
    std::optional<std::string> refusal;
    RefusalLog::Kind kind = RefusalLog::Kind::peerCheck;
    if (!peer) {
        refusal = "the peer cannot be told: " + error;
        kind = RefusalLog::Kind::peerUnknown;
    } else if ((refusal = config_.check(*peer))) {
        kind = RefusalLog::Kind::peerCheck;
    } else {
        std::unique_lock lock(mutex_);
        if (connections_.size() >= config_.maxConnections) {
            lock.unlock();
            // Room is made by closing an idle connection, so that ones left open do not lock a new peer out.
            if (!closeAnIdleConnection(peer->pid)) {
                refusal = "too many connections (" + std::to_string(config_.maxConnections) + ")";
                kind = RefusalLog::Kind::connectionLimit;
            }
        }
    }
    if (refusal) {
        ::close(fd);
        // Refusals are logged with their own reason, and each kind at most once in a while: a program that
        // connects again and again must not push the rest of the log away.
        size_t suppressed = 0;
        if (!refusals_.shouldReport(kind, suppressed)) return;
        const std::string more =
            suppressed > 0 ? " (and " + std::to_string(suppressed) + " more like it since the last report)" : "";
        if (kind == RefusalLog::Kind::peerCheck) QL_LOG_ERROR("Main app code sign check failed");
        QL_LOG_WARNING("Process link: refused a peer (process {}): {}{}", peer ? peer->pid : 0, *refusal, more);
        if (config_.onRefused && kind == RefusalLog::Kind::peerCheck) config_.onRefused(*peer, *refusal + more);
        return;
    }
    auto onClosed = [this](const std::shared_ptr<LinkConnection> &c) {
        // Removed last: until then stop() finds the connection and waits for its end.
        if (config_.onClosed) config_.onClosed(c);
        std::lock_guard lock(mutex_);
        std::erase(connections_, c);
    };
    std::shared_ptr<LinkConnection> connection;
    {
        // Listed before its reading starts, so that an early end finds it in the list.
        std::lock_guard lock(mutex_);
        connection = LinkConnection::open(fd, *peer, *config_.remote, config_.exports, config_.options, onClosed);
        connections_.push_back(connection);
    }
    if (config_.onAccepted) config_.onAccepted(connection);
}

}  // namespace hearthcore::link
