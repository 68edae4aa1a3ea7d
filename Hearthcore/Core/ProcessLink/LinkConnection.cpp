#include "Hearthcore/Core/ProcessLink/LinkConnection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/ProcessLink/LinkValues.h"

namespace hearthcore::link {

using archive::Value;

namespace {

SharedError notConnected() {
    return SharedError::agentError(AgentError::serviceNotStarted);
}

// The handler's future; an exception it throws is the service's failure.
template <class H>
auto callHandler(const H &handler, const Values &arguments) -> decltype(handler(arguments)) {
    using Reply = decltype(handler(arguments));
    try {
        return handler(arguments);
    } catch (const std::exception &e) {
        return Reply::failed(SharedError::generalError(std::string("the service failed: ") + e.what()));
    }
}

Values fillValues(const MessageSpec &spec) {
    Values values;
    values.reserve(spec.reply.size());
    for (const auto &p : spec.reply) values.push_back(p.failValue);
    return values;
}

}  // namespace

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

namespace {

constexpr size_t kPrefixBytes = 4;

void putLengthPrefix(SecretString &framed) {
    const auto n = static_cast<uint32_t>(framed.size() - kPrefixBytes);
    framed[0] = char(n >> 24);
    framed[1] = char(n >> 16);
    framed[2] = char(n >> 8);
    framed[3] = char(n);
}

}  // namespace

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

void LinkConnection::handleRequest(Frame frame) {
    const bool expectsReply = frame.kind == FrameKind::call;
    const MessageSpec *spec = local_ ? local_->protocol().find(frame.selector) : nullptr;
    auto drop = [&](const std::string &reason) {
        if (expectsReply) {
            refuse(frame.id, frame.selector, reason);
        } else {
            if (auto more = shouldLogRefusal())
                QL_LOG_WARNING("Process link: dropped one-way {}: {}{}", frame.selector, reason, *more);
        }
    };
    if (spec == nullptr || spec->oneWay == expectsReply) return drop("not a message of this side");
    // Every admitted message counts until it is served (a one-way one) or answered (a call).
    bool full = false;
    {
        std::lock_guard lock(mutex_);
        full = inFlight_ >= options_.maxCallsInFlight;
        if (!full) ++inFlight_;
    }
    if (full) return drop("too many messages in flight");
    DecodedParts decoded = decodeParts(spec->arguments, frame.parts);
    wipe(frame.parts);
    if (!decoded.ok()) {
        if (decoded.missingRequired && expectsReply && spec->replyHasError) {
            // A required value that is absent is the caller's fault, told as an error rather than made up.
            reply(spec, frame.id, Result<Values>(SharedError::generalError(decoded.error)));
            return;
        }
        done();
        return drop(decoded.error);
    }
    if (!serveQueue_) {
        // Served here, on the reading thread: in arrival order, and over before the connection has ended.
        serve(spec, frame.id, expectsReply, std::move(decoded.values));
        return;
    }
    serveQueue_->async([self = shared_from_this(), spec, id = frame.id, expectsReply,
                        arguments = std::move(decoded.values)]() mutable {
        self->serve(spec, id, expectsReply, std::move(arguments));
    });
}

namespace {

thread_local LinkConnection *servingConnection = nullptr;

// Marks the connection as the one served on this thread for the length of a handler's call.
struct ServingScope {
    explicit ServingScope(LinkConnection *connection) : previous(std::exchange(servingConnection, connection)) {}
    ~ServingScope() { servingConnection = previous; }
    ServingScope(const ServingScope &) = delete;
    ServingScope &operator=(const ServingScope &) = delete;
    LinkConnection *previous;
};

}  // namespace

LinkConnection *LinkConnection::serving() {
    return servingConnection;
}

void LinkConnection::serve(const MessageSpec *spec, int64_t id, bool expectsReply, Values arguments) {
    // Nothing of a connection that has ended is served any more.
    if (!isOpen()) {
        done();
        return;
    }
    if (const ResultsHandler *results = local_->resultsHandler(spec->selector)) {
        Future<SearchItemResults> found = [&] {
            ServingScope scope(this);
            return callHandler(*results, arguments);
        }();
        wipeTexts(arguments);
        // The results are read where the handler's future holds them, and let go only once the reply has left.
        std::weak_ptr<LinkConnection> weak = weak_from_this();
        found.onComplete(ExecutionContext::immediate(), [weak, spec, id](const Result<SearchItemResults> &r) {
            if (auto self = weak.lock()) self->replyResults(spec, id, r);
        });
        return;
    }
    const Handler *handler = local_->handler(spec->selector);
    Future<Values> result = Future<Values>::failed(SharedError::generalError(spec->selector + " is not served"));
    if (handler != nullptr) {
        ServingScope scope(this);
        result = callHandler(*handler, arguments);
    }
    // The handler has taken what it needs: the texts (master passwords among them) leave no copy behind.
    wipeTexts(arguments);
    if (!expectsReply) {
        if (handler == nullptr) QL_LOG_WARNING("Process link: {} is not served", spec->selector);
        done();
        return;
    }
    std::weak_ptr<LinkConnection> weak = weak_from_this();
    result.onComplete(ExecutionContext::immediate(), [weak, spec, id](const Result<Values> &r) {
        if (auto self = weak.lock()) self->reply(spec, id, r);
    });
}

void LinkConnection::done() {
    std::lock_guard lock(mutex_);
    --inFlight_;
}

std::optional<Frame> LinkConnection::replyFrame(const MessageSpec *spec, int64_t id) {
    done();
    {
        // A connection that has ended, or is about to, takes no more frames: nothing is encoded for it.
        std::lock_guard lock(mutex_);
        if (!open_ || endReason_) return std::nullopt;
    }
    Frame f;
    f.kind = FrameKind::reply;
    f.id = id;
    f.selector = spec->selector;
    return f;
}

void LinkConnection::reply(const MessageSpec *spec, int64_t id, const Result<Values> &result) {
    std::optional<Frame> f = replyFrame(spec, id);
    if (!f) return;
    // The reply's values are read where they stand, so no copy of their texts is left to wipe.
    const Values *values = nullptr;
    Values fill;
    std::optional<SharedError> error;
    if (result.isSuccess()) {
        values = &result.value();
        if (auto why = checkValues(spec->reply, *values)) {
            QL_LOG_ERROR("Process link: the reply of {} does not fit its contract: {}", spec->selector, *why);
            error = SharedError::generalError("the reply does not fit its contract");
        }
    } else {
        error = result.error();
    }
    if (error) {
        fill = fillValues(*spec);
        values = &fill;
    }
    if (error && spec->replyHasError) f->error = error->toLinkError();
    sendReply(spec, *f, *values, nullptr);
}

void LinkConnection::replyResults(const MessageSpec *spec, int64_t id, const Result<SearchItemResults> &result) {
    if (result.hasError()) return reply(spec, id, Result<Values>(result.error()));
    const SearchItemResults &results = result.value();
    if (std::any_of(results.begin(), results.end(), [](const SearchItemResultPtr &r) { return r == nullptr; })) {
        QL_LOG_ERROR("Process link: the reply of {} does not fit its contract: a result that is none", spec->selector);
        return reply(spec, id, Result<Values>(SharedError::generalError("the reply does not fit its contract")));
    }
    std::optional<Frame> f = replyFrame(spec, id);
    if (!f) return;
    // The rows position's value is never read: the results stand for it.
    const Values placeholder(spec->reply.size());
    sendReply(spec, *f, placeholder, &results);
}

void LinkConnection::sendReply(const MessageSpec *spec, Frame &f, const Values &values,
                               const SearchItemResults *results) {
    const bool hasRows = std::any_of(spec->reply.begin(), spec->reply.end(), [](const Position &p) { return p.rows; });
    std::unique_lock rowsLock(rowsMutex_, std::defer_lock);
    if (hasRows) rowsLock.lock();
    SecretString framed = encodeReply(spec, f, values, results);
    wipe(f.parts);
    const bool oversize = framed.size() - kPrefixBytes > options_.maxFrameBytes;
    const bool queued = !oversize && enqueueFramed(std::move(framed));
    // Rows that did not leave: the other end never learns of their items, so both ends start afresh.
    if (f.rowsPart && !queued) sentItems_.reset();
    if (rowsLock.owns_lock()) rowsLock.unlock();
    if (oversize) {
        QL_LOG_ERROR("Process link: the reply of {} is over the frame size limit", spec->selector);
        return refuse(f.id, spec->selector, "the reply is over the frame size limit");
    }
}

SecretString LinkConnection::encodeReply(const MessageSpec *spec, Frame &f, const Values &values,
                                         const SearchItemResults *given) {
    f.parts.clear();
    f.parts.reserve(values.size());
    std::vector<const SearchItemResult *> results;
    for (size_t i = 0; i < values.size(); ++i) {
        const archive::Array *list =
            spec->reply[i].rows && !f.rowsPart && given == nullptr ? values[i].get<archive::Array>() : nullptr;
        if (spec->reply[i].rows && !f.rowsPart && (given != nullptr || list != nullptr)) {
            if (given != nullptr) {
                results.reserve(given->size());
                for (const auto &r : *given) results.push_back(r.get());
            } else {
                results.reserve(list->size());
                for (const Value &v : *list) {
                    auto o = v.get<std::shared_ptr<const archive::Codable>>();
                    results.push_back(o ? asSearchResult(*o) : nullptr);
                }
            }
            f.rowsPart = i;
            f.parts.emplace_back();
            continue;
        }
        f.parts.push_back(archive::archiveValue(values[i]));
    }
    auto head = [&f] {
        SecretString framed(kPrefixBytes, '\0');
        std::string archived = encodeFrame(f);
        framed.append(archived.data(), archived.size());
        wipe(archived);
        return framed;
    };
    SecretString framed = head();
    if (f.rowsPart && !sentItems_.encode(results, framed)) {
        QL_LOG_ERROR("Process link: the results of {} could not be written as rows", spec->selector);
        f.parts[*f.rowsPart] = archive::archiveValue(given != nullptr ? objectArray(*given) : values[*f.rowsPart]);
        f.rowsPart.reset();
        framed = head();
    }
    putLengthPrefix(framed);
    return framed;
}

void LinkConnection::refuse(int64_t id, const std::string &selector, const std::string &reason) {
    if (auto more = shouldLogRefusal()) QL_LOG_WARNING("Process link: refused {}: {}{}", selector, reason, *more);
    Frame f;
    f.kind = FrameKind::refusal;
    f.id = id;
    f.selector = selector;
    f.reason = reason;
    enqueue(encodeFrame(f));
}

void LinkConnection::Pending::fail(const SharedError &error) {
    if (results) {
        results->tryFailure(error);
    } else {
        values.tryFailure(error);
    }
}

void LinkConnection::Pending::succeed(Values replyValues) {
    if (results) {
        // A reply whose results came archived rather than as rows.
        results->trySuccess(objectsAt<const SearchItemResult>(replyValues, 0).value_or(SearchItemResults{}));
    } else {
        values.trySuccess(std::move(replyValues));
    }
}

bool LinkConnection::handleAnswer(Frame frame, std::string_view rowBytes, std::string &why) {
    if (frame.rowsPart) {
        const MessageSpec *spec = remote_.find(frame.selector);
        if (spec == nullptr || *frame.rowsPart >= spec->reply.size() || !spec->reply[*frame.rowsPart].rows) {
            why = "search rows in a reply of " + frame.selector;
            return false;
        }
    }
    std::optional<Pending> pending;
    {
        std::lock_guard lock(mutex_);
        auto it = pending_.find(frame.id);
        if (it != pending_.end()) {
            pending.emplace(std::move(it->second));
            pending_.erase(it);
        }
    }
    // Rows are read whether or not their call still waits: the table of items must follow every reply sent. A
    // call for the results alone takes them as they are read.
    std::optional<SearchItemResults> results;
    std::optional<std::pair<size_t, Value>> rows;
    if (frame.rowsPart) {
        bool read = false;
        if (pending && pending->results) {
            results = receivedItems_.decode(rowBytes, why);
            read = results.has_value();
        } else if (auto values = receivedItems_.decodeValues(rowBytes, why)) {
            rows.emplace(*frame.rowsPart, Value(std::move(*values)));
            read = true;
        }
        if (!read) {
            // The connection ends; its call fails as the others still pending do.
            if (pending) pending->fail(notConnected());
            return false;
        }
    }
    if (!pending) {
        QL_LOG_WARNING("Process link: an answer to no pending call ({})", frame.selector);
        return true;
    }
    if (frame.kind == FrameKind::refusal) {
        QL_LOG_WARNING("Process link: {} was refused: {}", pending->spec->selector, frame.reason);
        pending->fail(notConnected());
        return true;
    }
    if (frame.selector != pending->spec->selector) {
        QL_LOG_WARNING("Process link: the reply to {} names {}", pending->spec->selector, frame.selector);
        pending->fail(notConnected());
        return true;
    }
    // A reply with an error is a failure, whatever else it holds.
    if (frame.error) {
        pending->fail(SharedError::fromLinkError(*frame.error));
        return true;
    }
    if (results) {
        pending->results->trySuccess(std::move(*results));
        return true;
    }
    DecodedParts decoded = decodeParts(pending->spec->reply, frame.parts, std::move(rows));
    wipe(frame.parts);
    if (!decoded.ok()) {
        QL_LOG_WARNING("Process link: the reply to {} was refused: {}", frame.selector, decoded.error);
        pending->fail(notConnected());
        return true;
    }
    pending->succeed(std::move(decoded.values));
    return true;
}

Future<Values> LinkConnection::call(std::string_view selector, Values arguments, std::optional<double> timeoutSeconds) {
    const MessageSpec *spec = remote_.find(selector);
    if (spec == nullptr || spec->oneWay)
        return Future<Values>::failed(
            SharedError::generalError(std::string(selector) + " is not a message with a reply of " + remote_.name()));
    if (auto why = checkValues(spec->arguments, arguments))
        return Future<Values>::failed(SharedError::generalError(spec->selector + ": " + *why));
    Pending pending{spec, {}, std::nullopt};
    Future<Values> future = pending.values.future();
    startCall(arguments, timeoutSeconds, std::move(pending));
    return future;
}

Future<SearchItemResults> LinkConnection::callForResults(std::string_view selector, Values arguments,
                                                         std::optional<double> timeoutSeconds) {
    const MessageSpec *spec = remote_.find(selector);
    if (!answeredWithResults(spec))
        return Future<SearchItemResults>::failed(SharedError::generalError(
            std::string(selector) + " is not a message of " + remote_.name() + " answered with search results"));
    if (auto why = checkValues(spec->arguments, arguments))
        return Future<SearchItemResults>::failed(SharedError::generalError(spec->selector + ": " + *why));
    Pending pending{spec, {}, Promise<SearchItemResults>()};
    Future<SearchItemResults> future = pending.results->future();
    startCall(arguments, timeoutSeconds, std::move(pending));
    return future;
}

void LinkConnection::startCall(const Values &arguments, std::optional<double> timeoutSeconds, Pending pending) {
    const MessageSpec *spec = pending.spec;
    Frame f;
    f.kind = FrameKind::call;
    f.selector = spec->selector;
    f.parts = archiveParts(arguments);
    {
        std::lock_guard lock(mutex_);
        if (!open_) return pending.fail(notConnected());
        f.id = nextId_++;
        pending_.emplace(f.id, pending);
    }
    std::string bytes = encodeFrame(f);
    wipe(f.parts);
    const bool oversize = bytes.size() > options_.maxFrameBytes;
    const bool written = !oversize && enqueue(bytes);
    wipe(bytes);
    if (!written) {
        {
            std::lock_guard lock(mutex_);
            pending_.erase(f.id);
        }
        pending.fail(oversize ? SharedError::generalError(spec->selector + " is over the frame size limit")
                              : notConnected());
        return;
    }
    if (timeoutSeconds) {
        std::weak_ptr<LinkConnection> weak = weak_from_this();
        Queue::background()->asyncLater(
            *timeoutSeconds,
            [weak, id = f.id] {
                if (auto self = weak.lock()) self->expire(id);
            },
            options_.clock);
    }
}

void LinkConnection::expire(int64_t id) {
    std::optional<Pending> pending;
    {
        std::lock_guard lock(mutex_);
        auto it = pending_.find(id);
        if (it == pending_.end()) return;
        pending.emplace(std::move(it->second));
        pending_.erase(it);
    }
    QL_LOG_WARNING("Process link: {} timed out", pending->spec->selector);
    pending->fail(notConnected());
}

bool LinkConnection::send(std::string_view selector, Values arguments) {
    const MessageSpec *spec = remote_.find(selector);
    if (spec == nullptr || !spec->oneWay) return false;
    if (auto why = checkValues(spec->arguments, arguments)) {
        QL_LOG_ERROR("Process link: not sending {}: {}", spec->selector, *why);
        return false;
    }
    if (!isOpen()) return false;
    Frame f;
    f.kind = FrameKind::send;
    f.selector = spec->selector;
    f.parts = archiveParts(arguments);
    std::string bytes = encodeFrame(f);
    wipe(f.parts);
    const bool written = bytes.size() <= options_.maxFrameBytes && enqueue(bytes);
    wipe(bytes);
    return written;
}

}  // namespace hearthcore::link
