// The URL session underneath a manager: one libcurl multi handle driven by one worker thread. Every worker is
// joined: by the next session that starts once it has ended, and at exit, before the TLS library cleans up.
//
// Its work lies in four files along the life of a transfer: Session.cpp (the worker, its queue and the end of
// each transfer), SessionRequest.cpp (a task's request set on a libcurl handle, and a redirect followed),
// SessionResponse.cpp (the response's header lines and body as they come, within their bounds) and SessionTrust.cpp
// (the server-trust decision inside the TLS handshake, and a transfer parked until its challenge is answered).
#pragma once

#include <curl/curl.h>
#include <openssl/x509.h>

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
    struct Transfer;

private:
    explicit Session(const URLSessionConfiguration &configuration);

    // ---- Session.cpp: the worker and the end of each transfer
    void complete(const std::shared_ptr<URLSessionDataTask> &task, const std::optional<Error> &error);
    // libcurl has ended the transfer with `code`: it completes, follows the redirect it accepted, or is parked.
    void finish(CURL *easy, CURLcode code);
    void cancelTransfer(CURL *easy);
    // Ends the transfer at once with `error`, its handle kept for the next one.
    void end(CURL *easy, const Error &error);
    std::shared_ptr<URLSessionDelegate> delegate() const;

    // ---- SessionRequest.cpp: a task's request on a handle
    void start(const std::shared_ptr<URLSessionDataTask> &task);
    // Sets the request's address, method, body and header lines on the transfer's handle, as a GET after a
    // redirect that turns the request into one.
    void applyRequest(Transfer &transfer, const std::string &url, bool asGET);
    // Follows the redirect the transfer has accepted; false when the handle could not be added again.
    bool followRedirect(Transfer &transfer);

    // ---- SessionResponse.cpp: the response as it arrives
    static size_t onWrite(char *data, size_t size, size_t count, void *user);
    static size_t onHeader(char *data, size_t size, size_t count, void *user);
    // Sees the bytes of the response's body before libcurl decodes them, for the chunk framing's bounds.
    static int onDebug(CURL *easy, curl_infotype type, char *data, size_t size, void *user);
    // Stops a transfer whose failure the session has decided outside libcurl's own callbacks.
    static int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    // One header line of the response (its line end included); false stops the transfer, its failure set.
    bool takeHeaderLine(Transfer &transfer, std::string_view line);
    // Decides, once the header block of a redirect has arrived, whether it is followed.
    void judgeRedirect(Transfer &transfer);

    // ---- SessionTrust.cpp: the server-trust decision
    static CURLcode onSSLContext(CURL *easy, void *sslContext, void *user);
    static int onVerify(::X509_STORE_CTX *ctx, void *user);
    // Asks the delegate about a server-trust challenge from inside the TLS handshake, then checks the host name.
    // An answer that does not come at once fails this handshake and leaves the challenge with the transfer,
    // which `finish` then parks.
    bool decideServerTrust(Transfer &transfer, ::X509_STORE_CTX *ctx);
    // Takes the transfer off the multi handle until its challenge is answered.
    void park(CURL *easy, Transfer &transfer);
    // Connects the parked transfers whose challenge was answered yes again, and ends those answered no or not in
    // time. Returns how long, in milliseconds, until the next of the others times out.
    std::optional<long> resumeParked();

    URLSessionConfiguration configuration_;
    CURLM *multi_ = nullptr;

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

    // Wakes the worker from its wait on the multi handle; made once, so any thread may use it without the lock.
    const int wakeFd_;
    void wake();

    // Worker-thread state.
    static constexpr size_t kIdleHandles = 4;
    std::map<CURL *, std::unique_ptr<Transfer>> transfers_;
    std::vector<CURL *> idleHandles_;
};

}  // namespace mwhttp::detail
