// The URL session underneath a manager: one libcurl multi handle driven by one worker thread.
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

    // Runs the job on the worker thread, after whatever it is doing now.
    void post(std::function<void()> job);

private:
    struct Transfer;
    explicit Session(const URLSessionConfiguration &configuration);

    // Answers a server-trust challenge from inside the TLS handshake; waits for the answer no longer than the
    // request time-out.
    bool decideServerTrust(const AuthenticationChallenge &challenge, Transfer &transfer);
    // Sets the request's URL, method, body and header lines on the transfer's handle.
    void applyRequest(Transfer &transfer, const std::string &url, bool asGET);
    // Follows the redirect the transfer has accepted; false when the handle could not be added again.
    bool followRedirect(Transfer &transfer);

    void run();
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

    std::mutex mutex_;  // guards the fields below
    std::deque<std::function<void()>> jobs_;
    std::weak_ptr<URLSessionDelegate> delegate_;
    std::shared_ptr<URLSessionDelegate> keepAlive_;
    bool invalidated_ = false;
    bool stopped_ = false;
    unsigned long nextIdentifier_ = 1;

    std::thread::id workerThread_;

    // Worker-thread state.
    static constexpr size_t kIdleHandles = 4;
    std::map<CURL *, std::unique_ptr<Transfer>> transfers_;
    std::vector<CURL *> idleHandles_;
};

}  // namespace mwhttp::detail
