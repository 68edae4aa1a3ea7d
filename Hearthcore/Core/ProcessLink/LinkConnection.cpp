// The connection's transport: the exports, opening and ending the connection, its queue of framed messages and
// the I/O thread that reads and writes them. Serving the other side's messages is in LinkConnectionServing.cpp,
// the calls made to it in LinkConnectionCalls.cpp.
#include "Hearthcore/Core/ProcessLink/LinkConnection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/ProcessLink/LinkConnectionParts.h"

namespace hearthcore::link {

using detail::kPrefixBytes;
using detail::notConnected;
using detail::putLengthPrefix;

Exports::Exports(const Protocol &protocol, std::shared_ptr<Queue> queue)
    : protocol_(protocol), queue_(std::move(queue)) {}

Exports &Exports::on(std::string_view selector, Handler handler) {
    if (protocol_.find(selector) == nullptr)
        throw std::invalid_argument(std::string(selector) + " is not a message of " + protocol_.name());
    resultsHandlers_.erase(std::string(selector));
    handlers_[std::string(selector)] = std::move(handler);
    return *this;
}

Exports &Exports::onResults(std::string_view selector, ResultsHandler handler) {
    const MessageSpec *spec = protocol_.find(selector);
    if (!answeredWithResults(spec))
        throw std::invalid_argument(std::string(selector) + " is not a message of " + protocol_.name() +
                                    " answered with search results");
    handlers_.erase(spec->selector);
    resultsHandlers_[spec->selector] = std::move(handler);
    return *this;
}

const Handler *Exports::handler(std::string_view selector) const {
    auto it = handlers_.find(selector);
    return it == handlers_.end() ? nullptr : &it->second;
}

const ResultsHandler *Exports::resultsHandler(std::string_view selector) const {
    auto it = resultsHandlers_.find(selector);
    return it == resultsHandlers_.end() ? nullptr : &it->second;
}

LinkConnection::LinkConnection(int fd, PeerIdentity peer, const Protocol &remote, std::shared_ptr<const Exports> local,
                               LinkOptions options, ClosedHandler onClosed)
    : fd_(fd),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      peer_(std::move(peer)),
      remote_(remote),
      local_(std::move(local)),
      options_(std::move(options)),
      onClosed_(std::move(onClosed)) {
    if (local_) serveQueue_ = local_->queue();
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

std::shared_ptr<LinkConnection> LinkConnection::open(int fd, PeerIdentity peer, const Protocol &remote,
                                                     std::shared_ptr<const Exports> local, LinkOptions options,
                                                     ClosedHandler onClosed) {
    std::shared_ptr<LinkConnection> c(
        new LinkConnection(fd, std::move(peer), remote, std::move(local), std::move(options), std::move(onClosed)));
    // The I/O thread keeps the connection alive until the connection has ended.
    c->reader_ = std::thread([self = c] { self->ioLoop(); });
    return c;
}

LinkConnection::~LinkConnection() {
    shut_.store(true);
    wake();
    if (reader_.joinable()) {
        if (reader_.get_id() == std::this_thread::get_id()) {
            reader_.detach();
        } else {
            reader_.join();
        }
    }
    ::close(fd_);
    if (wake_ >= 0) ::close(wake_);
}

void LinkConnection::wake() {
    if (wake_ < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
}

bool LinkConnection::enqueue(const std::string &archive) {
    if (archive.empty()) return false;
    SecretString framed;
    framed.reserve(archive.size() + kPrefixBytes);
    framed.resize(kPrefixBytes);
    framed.append(archive.data(), archive.size());
    putLengthPrefix(framed);
    return enqueueFramed(std::move(framed));
}

bool LinkConnection::enqueueFramed(SecretString framed) {
    {
        std::lock_guard lock(mutex_);
        if (!open_ || endReason_) return false;
        if (!queue_.empty() && queuedBytes_ + framed.size() > options_.maxQueuedBytes) {
            endReason_ = "it left more than " + std::to_string(options_.maxQueuedBytes) + " bytes unread";
        } else {
            if (queue_.empty()) lastWriteProgress_ = std::chrono::steady_clock::now();
            queuedBytes_ += framed.size();
            queue_.push_back(std::move(framed));
        }
    }
    if (ioThread_.load() == std::this_thread::get_id()) {
        // A reply served on the I/O thread leaves at once, before whatever the serving still has to do; what the
        // socket does not take now waits for the loop.
        std::string why;
        if (!flushQueue(why)) {
            std::lock_guard lock(mutex_);
            if (!endReason_) endReason_ = why;
        }
    } else {
        wake();
    }
    std::lock_guard lock(mutex_);
    return !endReason_;
}

size_t LinkConnection::queuedBytes() const {
    std::lock_guard lock(mutex_);
    return queuedBytes_;
}

bool LinkConnection::flushQueue(std::string &why) {
    while (true) {
        const SecretString *front = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return true;
            front = &queue_.front();  // only this thread removes elements; adding keeps it in place
        }
        const size_t offset = queueFrontWritten_;
        const ssize_t n = ::send(fd_, front->data() + offset, front->size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
            why = std::string("writing failed: ") + std::strerror(errno);
            return false;
        }
        std::lock_guard lock(mutex_);
        lastWriteProgress_ = std::chrono::steady_clock::now();
        lastActivity_ = lastWriteProgress_;
        queueFrontWritten_ += size_t(n);
        if (queueFrontWritten_ == front->size()) {
            queuedBytes_ -= front->size();
            queue_.pop_front();  // the allocator wipes the frame's bytes
            queueFrontWritten_ = 0;
        }
    }
}

bool LinkConnection::readAvailable(FrameAssembler &in, std::optional<std::chrono::steady_clock::time_point> &frameBegan,
                                   std::string &why) {
    // Read in bounded rounds, so that a peer sending without pause cannot keep its own replies from leaving.
    SecretVector<char> chunk(64 * 1024);
    for (int round = 0; round < 16; ++round) {
        const ssize_t n = ::recv(fd_, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
            why = std::string("reading failed: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) {
            if (in.begun()) why = "a truncated frame";
            return false;
        }
        {
            std::lock_guard lock(mutex_);
            lastActivity_ = std::chrono::steady_clock::now();
        }
        size_t offset = 0;
        while (offset < size_t(n)) {
            size_t used = 0;
            const auto status = in.feed(chunk.data() + offset, size_t(n) - offset, used);
            offset += used;
            if (status == FrameAssembler::Status::oversize) {
                why = "a frame over the size limit";
                return false;
            }
            if (status == FrameAssembler::Status::malformed) {
                why = "an empty frame";
                return false;
            }
            if (status == FrameAssembler::Status::frame) {
                frameBegan.reset();
                SecretString bytes = in.take();
                std::string error;
                std::string_view rows;
                auto frame = decodeFrame(std::string_view(bytes.data(), bytes.size()), error, &rows);
                if (!frame) {
                    why = "an unreadable frame: " + error;
                    return false;
                }
                if (frame->kind == FrameKind::call || frame->kind == FrameKind::send) {
                    handleRequest(std::move(*frame));
                } else if (!handleAnswer(std::move(*frame), rows, why)) {
                    return false;
                }
                if (shut_.load()) return false;
            }
            if (!frameBegan && in.begun()) frameBegan = std::chrono::steady_clock::now();
        }
        wipeBytes(chunk.data(), size_t(n));
    }
    return true;
}

void LinkConnection::ioLoop() {
    ioThread_.store(std::this_thread::get_id());
    using Steady = std::chrono::steady_clock;
    const auto seconds = [](double s) {
        return std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(std::max(s, 0.001)));
    };
    const auto frameLimit = seconds(options_.frameSeconds);
    const auto stallLimit = seconds(options_.writeStallSeconds);
    FrameAssembler in(options_.maxFrameBytes);
    std::optional<Steady::time_point> frameBegan;
    std::string why;
    while (!shut_.load()) {
        bool waiting = false;
        Steady::time_point writeSince;
        {
            std::lock_guard lock(mutex_);
            if (endReason_) {
                why = *endReason_;
                break;
            }
            waiting = !queue_.empty();
            writeSince = lastWriteProgress_;
        }
        const auto now = Steady::now();
        if (frameBegan && now - *frameBegan >= frameLimit) {
            why = "a frame that did not arrive within " + std::to_string(options_.frameSeconds) + " s";
            break;
        }
        if (waiting && now - writeSince >= stallLimit) {
            why = "it read nothing for " + std::to_string(options_.writeStallSeconds) + " s";
            break;
        }
        std::optional<Steady::time_point> deadline;
        if (frameBegan) deadline = *frameBegan + frameLimit;
        if (waiting) deadline = deadline ? std::min(*deadline, writeSince + stallLimit) : writeSince + stallLimit;
        int timeout = -1;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
            timeout = int(std::clamp<long long>(left, 1, 86400000));
        }
        pollfd fds[2] = {{fd_, short(POLLIN | (waiting ? POLLOUT : 0)), 0}, {wake_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            why = "poll failed";
            break;
        }
        if (fds[1].revents != 0) {
            uint64_t count;
            [[maybe_unused]] auto n = ::read(wake_, &count, sizeof count);
        }
        if (shut_.load()) break;
        if ((fds[0].revents & POLLOUT) != 0 && !flushQueue(why)) break;
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !readAvailable(in, frameBegan, why)) break;
        frameUnderway_.store(in.begun());
    }
    if (!why.empty()) QL_LOG_WARNING("Process link: closed the connection of process {}: {}", peer_.pid, why);
    finish();
}

std::optional<std::string> LinkConnection::shouldLogRefusal() {
    // A peer may send refused messages without end: a line a second, with how many were not logged.
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    if (lastRefusalLog_ && now - *lastRefusalLog_ < std::chrono::seconds(1)) {
        ++refusalsNotLogged_;
        return std::nullopt;
    }
    lastRefusalLog_ = now;
    const size_t more = std::exchange(refusalsNotLogged_, 0);
    return more == 0 ? std::string() : " (and " + std::to_string(more) + " more refused since the last line)";
}

void LinkConnection::finish() {
    std::map<int64_t, Pending> pending;
    std::deque<SecretString> unsent;
    {
        std::lock_guard lock(mutex_);
        open_ = false;
        pending.swap(pending_);
        unsent.swap(queue_);
        queuedBytes_ = 0;
    }
    shut_.store(true);
    ::shutdown(fd_, SHUT_RDWR);
    unsent.clear();
    for (auto &[id, p] : pending) p.fail(notConnected());
    if (onClosed_) onClosed_(shared_from_this());
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    finishedChanged_.notify_all();
}

void LinkConnection::close() {
    shut_.store(true);
    wake();
    if (reader_.get_id() == std::this_thread::get_id()) return;
    std::unique_lock lock(mutex_);
    finishedChanged_.wait(lock, [this] { return finished_; });
}

bool LinkConnection::isOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

std::optional<std::chrono::steady_clock::duration> LinkConnection::idleTime() const {
    if (frameUnderway_.load()) return std::nullopt;
    std::lock_guard lock(mutex_);
    if (!open_ || endReason_ || !pending_.empty() || inFlight_ > 0 || !queue_.empty()) return std::nullopt;
    return std::chrono::steady_clock::now() - lastActivity_;
}

size_t LinkConnection::pendingCalls() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

}  // namespace hearthcore::link
