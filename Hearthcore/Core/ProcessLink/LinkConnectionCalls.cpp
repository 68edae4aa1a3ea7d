// The connection's calling side: calls and one-way messages to the other side, each call's pending future, its
// time-out, and the answers (replies and refusals) that settle it.
#include <optional>
#include <string>
#include <utility>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/ProcessLink/LinkConnection.h"
#include "Hearthcore/Core/ProcessLink/LinkConnectionParts.h"
#include "Hearthcore/Core/ProcessLink/LinkValues.h"

namespace hearthcore::link {

using archive::Value;
using detail::notConnected;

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
