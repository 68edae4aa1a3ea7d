// The connection's serving side: the other side's messages admitted, decoded and handed to the exports' handlers,
// and their replies (or refusals) queued as the handlers finish.
#include <exception>
#include <string>
#include <utility>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/ProcessLink/LinkConnection.h"
#include "Hearthcore/Core/ProcessLink/LinkConnectionParts.h"
#include "Hearthcore/Core/ProcessLink/LinkValues.h"

namespace hearthcore::link {

using archive::Value;
using detail::kPrefixBytes;
using detail::putLengthPrefix;

namespace {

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

}  // namespace hearthcore::link
