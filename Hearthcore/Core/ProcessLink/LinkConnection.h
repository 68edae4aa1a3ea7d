// One end of the process link over a connected socket, and the objects that open it: the helper's listener and
// the app's client.
//
// Calls go out checked against the other side's contract and come back as futures: each is answered exactly
// once, by its reply, by a refusal (the other side could not read or admit it), when its time-out passes, or when
// the connection ends (then every pending call fails with agentError(serviceNotStarted)). Incoming messages are
// decoded under the local contract's classes and served in arrival order on the exports' queue; replies leave
// as their operations finish, in any order. A missing required argument is answered with a generalError, and a
// failed operation with the contract's fill values beside its error.
//
// Each connection has one I/O thread of its own on a non-blocking socket: it reads and decodes the incoming
// frames and writes the outgoing ones from the connection's bounded queue. Whoever replies or calls only queues
// a frame and returns, so no service thread ever waits on a peer; a reply served on the I/O thread itself is
// written as far as the socket takes it at once, without blocking. A peer whose queue passes its cap, or that
// takes no byte for a time while data waits for it, is disconnected (its pending calls fail as on any end of the
// connection), and that is logged once.
//
// Search results cross as compact rows (SearchRows.h): each end keeps the items it has sent or read on this
// connection, so a search repeats only the items the other end lacks.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Hearthcore/Core/Foundation/Clock.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/ProcessLink/LinkFrame.h"
#include "Hearthcore/Core/ProcessLink/LinkSchema.h"
#include "Hearthcore/Core/ProcessLink/LinkSocket.h"
#include "Hearthcore/Core/ProcessLink/SearchRows.h"

namespace hearthcore::link {

// Serves one message: receives its arguments, checked against the contract, and returns its reply values (for a
// one-way message the result is ignored).
using Handler = std::function<Future<Values>(const Values &arguments)>;
// Serves a message whose reply is a list of search results alone: the results go out as rows straight from the
// list the handler's future holds, with no list of values made of them.
using ResultsHandler = std::function<Future<SearchItemResults>(const Values &arguments)>;

// The local side of a contract: a handler per served selector, and the queue they run on.
class HEARTHCORE_EXPORT Exports {
public:
    // `queue` runs the handlers in arrival order (the app passes its main queue, so callbacks keep their order);
    // without one, every connection serves on its own reading thread, one message after the other. Handlers
    // return at once and finish their work through the future.
    explicit Exports(const Protocol &protocol, std::shared_ptr<Queue> queue = nullptr);
    // Serves `selector`, which must be one of the contract's (std::invalid_argument otherwise). Set up before
    // any connection uses these exports.
    Exports &on(std::string_view selector, Handler handler);
    // The same for a message answered with a list of search results alone (std::invalid_argument for another).
    Exports &onResults(std::string_view selector, ResultsHandler handler);

    const Protocol &protocol() const { return protocol_; }
    const Handler *handler(std::string_view selector) const;
    const ResultsHandler *resultsHandler(std::string_view selector) const;
    const std::shared_ptr<Queue> &queue() const { return queue_; }

private:
    const Protocol &protocol_;
    std::shared_ptr<Queue> queue_;
    std::map<std::string, Handler, std::less<>> handlers_;
    std::map<std::string, ResultsHandler, std::less<>> resultsHandlers_;
};

struct HEARTHCORE_EXPORT LinkOptions {
    size_t maxFrameBytes = kDefaultMaxFrameBytes;
    // Messages from the other side admitted and not yet served or answered; more are refused.
    size_t maxCallsInFlight = 4096;
    // Once a frame has begun, the rest of it must arrive within this many seconds, or the connection ends.
    double frameSeconds = kDefaultFrameSeconds;
    // The bytes queued for the other side; a frame that would pass the cap ends the connection, except a single
    // frame (up to the frame limit) into an empty queue.
    size_t maxQueuedBytes = 16u << 20;
    // While bytes wait for the other side, it must take some within this many seconds, or the connection ends.
    double writeStallSeconds = 30.0;
    // Runs the calls' time-outs.
    std::shared_ptr<Clock> clock = Clock::system();
};

class HEARTHCORE_EXPORT LinkConnection : public std::enable_shared_from_this<LinkConnection> {
public:
    using ClosedHandler = std::function<void(const std::shared_ptr<LinkConnection> &)>;

    // Takes `fd` over and starts reading. `remote` is the contract of the other side, `local` what this side serves.
    static std::shared_ptr<LinkConnection> open(int fd, PeerIdentity peer, const Protocol &remote,
                                                std::shared_ptr<const Exports> local, LinkOptions options,
                                                ClosedHandler onClosed = {});
    ~LinkConnection();
    LinkConnection(const LinkConnection &) = delete;
    LinkConnection &operator=(const LinkConnection &) = delete;

    // A message with a reply. Arguments that do not fit the contract fail at once with a generalError, as does a
    // frame over the size limit; a closed connection fails with agentError(serviceNotStarted).
    Future<Values> call(std::string_view selector, Values arguments, std::optional<double> timeoutSeconds = {});
    // A message whose reply is a list of search results alone: the results as they were read from the rows,
    // with no list of values to take them out of (an empty list for a null one). A message with another reply
    // fails at once with a generalError; the rest is as for call().
    Future<SearchItemResults> callForResults(std::string_view selector, Values arguments,
                                             std::optional<double> timeoutSeconds = {});
    // A one-way message; false when it was not sent.
    bool send(std::string_view selector, Values arguments);
    // Ends the connection; when it returns (outside the connection's own threads) every pending call has failed,
    // the closed handler has run, and no message of the connection is being served or will be.
    void close();
    bool isOpen() const;
    const PeerIdentity &peer() const { return peer_; }
    // The connection whose message the calling thread is serving right now (inside a handler); none elsewhere.
    static LinkConnection *serving();
    size_t pendingCalls() const;
    // The bytes waiting in the queue for the other side.
    size_t queuedBytes() const;
    // How long the connection has had nothing to do: no call of either side pending or being served, no frame
    // under way or waiting to leave, no byte read or written since; nothing while it is busy or once it has ended.
    std::optional<std::chrono::steady_clock::duration> idleTime() const;

private:
    LinkConnection(int fd, PeerIdentity peer, const Protocol &remote, std::shared_ptr<const Exports> local,
                   LinkOptions options, ClosedHandler onClosed);
    void ioLoop();
    // Reads what the socket has; false with the reason when the connection is to end.
    bool readAvailable(FrameAssembler &in, std::optional<std::chrono::steady_clock::time_point> &frameBegan,
                       std::string &why);
    // Writes from the queue until it is empty or the socket is full; false with the reason on a broken socket.
    bool flushQueue(std::string &why);
    // Queues a frame (its archive); false when the connection has ended or the frame ends it.
    bool enqueue(const std::string &archive);
    // The same for a frame already behind its length prefix.
    bool enqueueFramed(SecretString framed);
    void wake();
    // The text to add to a refusal's log line, or nothing when the line is to be left out.
    std::optional<std::string> shouldLogRefusal();
    void finish();
    void handleRequest(Frame frame);
    // False, with the reason, when the connection is to end.
    // `rows` are the frame's rows where they stand in the bytes read.
    bool handleAnswer(Frame frame, std::string_view rows, std::string &why);
    // The reply's frame behind its length prefix: its values archived, and a list of search results as compact
    // rows written straight after the archive. `results`, when given, stand for the list at the rows position.
    SecretString encodeReply(const MessageSpec *spec, Frame &f, const Values &values,
                             const SearchItemResults *results = nullptr);
    void serve(const MessageSpec *spec, int64_t id, bool expectsReply, Values arguments);
    // The frame of the reply to `id`, which no longer counts as in flight; nothing when the connection takes no
    // more frames.
    std::optional<Frame> replyFrame(const MessageSpec *spec, int64_t id);
    void reply(const MessageSpec *spec, int64_t id, const Result<Values> &result);
    // The reply of a message served with results alone.
    void replyResults(const MessageSpec *spec, int64_t id, const Result<SearchItemResults> &result);
    // Encodes and queues a reply whose values (or results) are ready.
    void sendReply(const MessageSpec *spec, Frame &f, const Values &values, const SearchItemResults *results);
    void done();
    void refuse(int64_t id, const std::string &selector, const std::string &reason);
    void expire(int64_t id);

    struct Pending {
        const MessageSpec *spec;
        Promise<Values> values;
        std::optional<Promise<SearchItemResults>> results;  // a call for the results alone
        void fail(const SharedError &error);
        void succeed(Values replyValues);
    };
    // Sends the call of `pending`, which its reply then answers; fails it when it cannot be sent.
    void startCall(const Values &arguments, std::optional<double> timeoutSeconds, Pending pending);

    int fd_;
    int wake_;
    PeerIdentity peer_;
    const Protocol &remote_;
    std::shared_ptr<const Exports> local_;
    LinkOptions options_;
    ClosedHandler onClosed_;
    std::shared_ptr<Queue> serveQueue_;  // none: served on the reading thread
    std::thread reader_;
    std::atomic<std::thread::id> ioThread_{};
    std::atomic<bool> shut_{false};

    mutable std::mutex mutex_;
    std::condition_variable finishedChanged_;
    bool open_ = true;
    std::deque<SecretString> queue_;  // framed bytes for the other side, the front one partly written
    size_t queueFrontWritten_ = 0;    // the I/O thread's
    size_t queuedBytes_ = 0;
    std::chrono::steady_clock::time_point lastWriteProgress_;
    std::chrono::steady_clock::time_point lastActivity_ = std::chrono::steady_clock::now();
    std::atomic<bool> frameUnderway_{false};  // the I/O thread's: a frame has begun to arrive
    std::optional<std::string> endReason_;    // why the connection is to end, set by whoever found out
    std::optional<std::chrono::steady_clock::time_point> lastRefusalLog_;
    size_t refusalsNotLogged_ = 0;
    bool finished_ = false;
    int64_t nextId_ = 1;
    std::map<int64_t, Pending> pending_;
    size_t inFlight_ = 0;

    // The items this end has sent in search rows (held from encoding a reply until it is queued, so that the
    // rows leave in the order they were made) and those it has read (the I/O thread's).
    std::mutex rowsMutex_;
    SentItems sentItems_;
    ReceivedItems receivedItems_;
};

// The helper's side: accepts connections at a socket path, checks each peer, and serves the exports on every
// admitted connection.
class HEARTHCORE_EXPORT LinkListener {
public:
    struct Config {
        std::filesystem::path path;
        PeerCheck check;
        std::shared_ptr<const Exports> exports;
        const Protocol *remote = nullptr;  // the callbacks' contract
        LinkOptions options;
        size_t maxConnections = 8;
        // At the cap, a peer that passes its check takes the place of the connection idle the longest, when that
        // has been idle at least this long (LinkConnection::idleTime) and is not held; only when none is, the
        // peer is refused.
        double idleSeconds = 1.0;
        // The connection the served side holds as its link (the app's), which is never closed to make room.
        std::function<bool(const std::shared_ptr<LinkConnection> &)> isHeld;
        std::function<void(const std::shared_ptr<LinkConnection> &)> onAccepted;
        std::function<void(const std::shared_ptr<LinkConnection> &)> onClosed;
        // A peer the check refused (at most once per refusal interval, naming how many more there were); a
        // peer that cannot be told or is one connection too many is only logged.
        std::function<void(const PeerIdentity &, const std::string &reason)> onRefused;
        double refusalReportSeconds = 10.0;
    };

    // Nothing, with the reason, when the socket cannot be opened.
    static std::unique_ptr<LinkListener> start(Config config, std::string &error);
    // Stops accepting, closes every connection and removes the socket.
    ~LinkListener();
    void stop();
    std::vector<std::shared_ptr<LinkConnection>> connections() const;

private:
    LinkListener(Config config, int fd, int wake);
    void acceptLoop();
    void admit(int fd);
    // Closes the idle connection that makes room for a new one; false when there is none to close.
    bool closeAnIdleConnection(pid_t newcomer);

    struct RefusalLog {
        enum class Kind { peerUnknown, peerCheck, connectionLimit, count };
        struct Entry {
            std::optional<std::chrono::steady_clock::time_point> reported;
            size_t suppressed = 0;
        };
        explicit RefusalLog(double seconds)
            : interval(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                  std::chrono::duration<double>(seconds))) {}
        // True when a refusal of `kind` is to be reported now; `suppressed` counts those not reported before.
        bool shouldReport(Kind kind, size_t &suppressed);
        std::chrono::steady_clock::duration interval;
        std::mutex mutex;
        Entry entries[size_t(Kind::count)];
    };

    Config config_;
    int fd_;
    int wake_;
    RefusalLog refusals_;
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<LinkConnection>> connections_;
    bool stopped_ = false;
};

// The app's side: one connection at a time to the helper's socket, its peer checked before anything is sent.
class HEARTHCORE_EXPORT LinkClient {
public:
    LinkClient(std::filesystem::path path, PeerCheck check, std::shared_ptr<const Exports> exports,
               const Protocol &remote, LinkOptions options = {});
    ~LinkClient();
    LinkClient(const LinkClient &) = delete;
    LinkClient &operator=(const LinkClient &) = delete;

    // Connects, closing the connection it replaces first (its pending calls fail); false with the reason when
    // the helper cannot be reached or is refused.
    bool connect(std::string &error);
    void disconnect();
    bool isConnected() const;
    // Runs (on the connection's reading thread) when a connection ends other than by disconnect() or connect();
    // it may call connect() itself.
    void setDisconnectHandler(std::function<void()> handler);

    // As LinkConnection's; without a connection they fail with agentError(serviceNotStarted) / return false.
    Future<Values> call(std::string_view selector, Values arguments, std::optional<double> timeoutSeconds = {});
    Future<SearchItemResults> callForResults(std::string_view selector, Values arguments,
                                             std::optional<double> timeoutSeconds = {});
    bool send(std::string_view selector, Values arguments);

private:
    std::filesystem::path path_;
    PeerCheck check_;
    std::shared_ptr<const Exports> exports_;
    const Protocol &remote_;
    LinkOptions options_;
    mutable std::mutex mutex_;
    std::shared_ptr<LinkConnection> connection_;
    std::shared_ptr<std::atomic<bool>> quiet_;
    struct DisconnectHandler;
    std::shared_ptr<DisconnectHandler> onDisconnect_;
};

}  // namespace hearthcore::link
