// The URL session underneath a manager: one libcurl multi handle driven by one worker thread. Every worker is
// joined: by the next session that starts once it has ended, and at exit, before the TLS library cleans up.
#pragma once

#include <curl/curl.h>
#include <openssl/x509.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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

private:
    struct Transfer;
    explicit Session(const URLSessionConfiguration &configuration);

    // Asks the delegate about a server-trust challenge from inside the TLS handshake. An answer that does not come
    // at once fails this handshake and leaves the challenge with the transfer, which `finish` then parks.
    bool decideServerTrust(Transfer &transfer, ::X509_STORE_CTX *ctx);
    // Takes the transfer off the multi handle until its challenge is answered.
    void park(CURL *easy, Transfer &transfer);
    // Connects the parked transfers whose challenge was answered yes again, and ends those answered no or not in
    // time. Returns how long, in milliseconds, until the next of the others times out.
    std::optional<long> resumeParked();
    // Sets the request's URL, method, body and header lines on the transfer's handle.
    void applyRequest(Transfer &transfer, const std::string &url, bool asGET);
    // Follows the redirect the transfer has accepted; false when the handle could not be added again.
    bool followRedirect(Transfer &transfer);

    void start(const std::shared_ptr<URLSessionDataTask> &task);
    void finish(CURL *easy, CURLcode code);
    void complete(const std::shared_ptr<URLSessionDataTask> &task, const std::optional<Error> &error);
    void cancelTransfer(CURL *easy);

    static size_t onWrite(char *data, size_t size, size_t count, void *user);
    static size_t onHeader(char *data, size_t size, size_t count, void *user);
    static CURLcode onSSLContext(CURL *easy, void *sslContext, void *user);
    static int onVerify(::X509_STORE_CTX *ctx, void *user);
    static int verify(::X509_STORE_CTX *ctx, Transfer &transfer);
    // Decides, once the header block of a redirect has arrived, whether it is followed.
    void judgeRedirect(Transfer &transfer);

    URLSessionConfiguration configuration_;
    CURLM *multi_ = nullptr;

    mutable std::mutex mutex_;  // guards the fields below
    std::deque<std::function<void()>> jobs_;
    std::weak_ptr<URLSessionDelegate> delegate_;
    std::shared_ptr<URLSessionDelegate> keepAlive_;
    bool invalidated_ = false;
    bool stopped_ = false;
    bool exiting_ = false;
    unsigned long nextIdentifier_ = 1;

    std::thread::id workerThread_;
    // Wakes the worker from its wait on the multi handle; made once, so any thread may use it without the lock.
    const int wakeFd_;
    void wake();

    // Worker-thread state.
    static constexpr size_t kIdleHandles = 4;
    std::map<CURL *, std::unique_ptr<Transfer>> transfers_;
    std::vector<CURL *> idleHandles_;
};

}  // namespace mwhttp::detail
