// The URL session underneath a manager: HTTP/1.1 over TCP and OpenSSL, every transfer driven without blocking by
// one worker thread that waits in poll; names are looked up on threads of their own. Connections are kept for
// reuse per origin. Every worker is joined: by the next session that starts once it has ended, and at exit, before
// the TLS library cleans up.
#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "MWHTTP/MWURLSessionManager.h"

namespace mwhttp::detail {

class Session : public std::enable_shared_from_this<Session> {
public:
    static std::shared_ptr<Session> create(const URLSessionConfiguration &configuration);
    ~Session();

    void setDelegate(const std::shared_ptr<URLSessionDelegate> &delegate);
    // Holds the delegate strongly until the session is invalidated.
    void retainDelegate();

    std::shared_ptr<URLSessionDataTask> dataTaskWithRequest(const URLRequest &request);
    void resume(const std::shared_ptr<URLSessionDataTask> &task);
    void cancel(unsigned long taskIdentifier);
    // Cancels running tasks, refuses new ones, then lets go of the delegate.
    void invalidateAndCancel();
    // The delegate is gone: the worker finishes its queued jobs and ends.
    void stop();
    // The process is exiting: the worker drops its transfers and queued jobs unrun, lets go of the delegate and
    // ends; nothing is delivered any more.
    void shutdownForExit();
    bool exiting() const;

    // Runs the job on the worker thread, after whatever it is doing now.
    void post(std::function<void()> job);

    // The worker thread's loop, until the session is stopped.
    void run();

    struct ChallengeReply;
    struct Connection;
    struct Lookup;
    struct Transfer;

private:
    using Clock = std::chrono::steady_clock;
    explicit Session(const URLSessionConfiguration &configuration);

    // Asks the delegate about a server-trust challenge from inside the TLS handshake. An answer that does not come
    // at once fails this handshake and leaves the challenge with the transfer, which is then parked.
    bool decideServerTrust(Transfer &transfer, ::X509_STORE_CTX *ctx);
    // Closes the transfer's connection until its challenge is answered.
    void park(Transfer &transfer);
    // Connects the parked transfers whose challenge was answered yes again, and ends those answered no or not in
    // time. Returns how long, in milliseconds, until the next of the others times out.
    std::optional<long> resumeParked();
    // Writes the request's head for the transfer's current address.
    void applyRequest(Transfer &transfer, bool asGET);

    void start(const std::shared_ptr<URLSessionDataTask> &task);
    // Takes a kept connection to the transfer's origin, or starts one (looking up the name, connecting, the TLS
    // handshake), and restarts the transfer's clocks.
    void begin(Transfer &transfer, bool mayReuse);
    // Moves the transfer on as far as it goes without waiting.
    void drive(Transfer &transfer);
    void connectNext(Transfer &transfer);
    void startTLS(Transfer &transfer);
    void checkClocks(Transfer &transfer, Clock::time_point now);
    // The response is read whole: the transfer completes, or follows the redirect it accepted.
    void succeed(Transfer &transfer);
    void fail(Transfer &transfer, Error error);
    // A kept connection that died before any of the reply came is tried once more on a fresh one.
    bool retryStale(Transfer &transfer);
    void end(Transfer &transfer, const std::optional<Error> &error);
    void complete(const std::shared_ptr<URLSessionDataTask> &task, const std::optional<Error> &error);
    void cancelTransfer(Transfer &transfer);
    void keep(std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> takeKept(const std::string &key);
    SSL_CTX *tlsContext(std::optional<Error> &error);

    static int onVerify(::X509_STORE_CTX *ctx, void *user);
    // Decides, once the header block of a redirect has arrived, whether it is followed.
    void judgeRedirect(Transfer &transfer);

    URLSessionConfiguration configuration_;
    SSL_CTX *tls_ = nullptr;

    mutable std::mutex mutex_;  // guards the fields below
    std::deque<std::function<void()>> jobs_;
    std::weak_ptr<URLSessionDelegate> delegate_;
    std::shared_ptr<URLSessionDelegate> keepAlive_;
    bool invalidated_ = false;
    bool stopped_ = false;
    bool exiting_ = false;
    // The worker has found its queue empty and waits, or is about to wait, in poll.
    bool polling_ = false;
    unsigned long nextIdentifier_ = 1;

    // Wakes the worker from its wait in poll; made once, so any thread may use it without the lock.
    const int wakeFd_;
    void wake();

    // Worker-thread state.
    static constexpr size_t kKeptConnections = 8;
    std::vector<std::unique_ptr<Transfer>> transfers_;
    std::vector<std::unique_ptr<Transfer>> ended_;
    std::vector<std::unique_ptr<Connection>> kept_;
};

}  // namespace mwhttp::detail
