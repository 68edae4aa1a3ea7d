#include "MWHTTP/Fetch.h"

#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>

#include "MWHTTP/Wire.h"
#include "MWHTTP/src/Session.h"

namespace mwhttp {

namespace {

using Clock = std::chrono::steady_clock;

// How long past the fetch's deadline its session may take to report the end it has timed.
constexpr auto kDeadlineGrace = std::chrono::seconds(5);
// How often a waiting caller looks whether the process is exiting.
constexpr auto kExitCheck = std::chrono::milliseconds(100);

// The headers that carry a credential of the request's own origin.
bool isCredential(const std::string &name) {
    for (const char *credential : {"Authorization", "Proxy-Authorization", "Cookie"}) {
        if (equalsIgnoringCase(name, credential)) return true;
    }
    return false;
}

Error cancelled() {
    return Error{kTransportErrorDomain, kTransportErrorCancelled, "cancelled"};
}

// Hears one task: the body of a response that is no redirect goes to the caller.
class FetchDelegate : public URLSessionDelegate {
public:
    explicit FetchDelegate(const FetchRequest &request) : request_(request), result_(done_.get_future()) {}

    void didReceiveData(const std::shared_ptr<URLSessionDataTask> &task, const std::uint8_t *bytes,
                        size_t length) override {
        // A task's response does not change between its chunks: whether it is a redirect is read once.
        if (!isRedirect_) {
            auto response = task->response();
            isRedirect_ = response && redirectLocation(*response);
        }
        if (*isRedirect_) return;
        std::lock_guard<std::mutex> guard(mutex_);
        if (abandoned_) throw std::runtime_error("the fetch was given up");
        if (request_.onBody && !request_.onBody(bytes, length))
            throw std::runtime_error("the receiver took no more of the body");
    }
    void didCompleteWithError(const std::shared_ptr<URLSessionDataTask> &task,
                              const std::optional<Error> &error) override {
        done_.set_value(FetchResult{task->response(), error});
    }
    void didReceiveChallenge(const AuthenticationChallenge &,
                             const ChallengeCompletionHandler &completionHandler) override {
        // The standard evaluation for the host, against the configured anchors.
        completionHandler(ChallengeDisposition::performDefaultHandling, std::nullopt);
    }

    // The task's end; cancelled when the process exits meanwhile (its session then drops the task without a
    // word) or when the session has not ended the task well after its deadline.
    FetchResult wait(const detail::Session &session, std::optional<Clock::time_point> deadline) {
        while (result_.wait_for(kExitCheck) != std::future_status::ready) {
            const bool exiting = session.exiting();
            if (exiting || (deadline && Clock::now() > *deadline + kDeadlineGrace)) {
                // The caller's receiver is not called again once the fetch has returned.
                std::lock_guard<std::mutex> guard(mutex_);
                abandoned_ = true;
                return FetchResult{std::nullopt, exiting ? cancelled()
                                                         : Error{kTransportErrorDomain, kTransportErrorTimedOut,
                                                                 "the fetch took longer than its time limit"}};
            }
        }
        return result_.get();
    }

private:
    const FetchRequest &request_;
    std::optional<bool> isRedirect_;  // read on the session's worker only
    std::mutex mutex_;                // held while the receiver runs
    bool abandoned_ = false;
    std::promise<FetchResult> done_;
    std::future<FetchResult> result_;
};

}  // namespace

FetchResult fetch(const FetchRequest &request) {
    URLSessionConfiguration configuration;
    configuration.timeoutIntervalForRequest = request.connectTimeoutSeconds;
    configuration.timeoutIntervalForResource = request.timeoutSeconds;
    configuration.lowSpeedLimit = 1;
    configuration.maximumResponseSize = request.maximumBytes;
    configuration.caFile = request.caFile;
    std::optional<Clock::time_point> deadline;
    if (request.timeoutSeconds > 0)
        deadline = Clock::now() +
                   std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(request.timeoutSeconds));
    const auto origin = parseURL(request.url);

    std::string url = request.url;
    FetchResult result;
    for (int redirects = 0;;) {
        // Each hop has a session of its own, allowed the redirects the fetch has left; they lead to another
        // origin anyway, so there is no connection to share.
        configuration.maximumRedirects = std::max(0, request.maximumRedirects - redirects);
        auto session = detail::Session::create(configuration);
        auto delegate = std::make_shared<FetchDelegate>(request);
        session->setDelegate(delegate);
        URLRequest hop;
        hop.url = url;
        // The caller's credentials go only to the request's own origin; its other headers (a condition such as
        // If-Modified-Since) to every hop.
        const auto parts = parseURL(url);
        const bool ownOrigin = origin && parts && parts->origin() == origin->origin();
        for (const auto &[name, value] : request.headers) {
            if (ownOrigin || !isCredential(name)) hop.allHTTPHeaderFields.emplace(name, value);
        }
        // What is left of the whole fetch's time (a zero would mean none).
        if (deadline)
            hop.timeoutInterval = std::max(0.001, std::chrono::duration<double>(*deadline - Clock::now()).count());
        auto task = session->dataTaskWithRequest(hop);
        session->resume(task);
        result = delegate->wait(*session, deadline);
        session->stop();
        redirects += task->redirectCount();
        if (result.error && result.error->code == kTransportErrorTooManyRedirects) {
            // The hop's session counts against what the fetch had left; the caller knows the fetch's own limit.
            result.error->localizedDescription =
                "Maximum (" + std::to_string(request.maximumRedirects) + ") redirects followed";
        }
        if (result.error || !result.response) break;
        auto target = redirectLocation(*result.response);
        if (!target) break;
        if (redirects >= request.maximumRedirects) {
            result.error = Error{kTransportErrorDomain, kTransportErrorTooManyRedirects,
                                 "Maximum (" + std::to_string(request.maximumRedirects) + ") redirects followed"};
            break;
        }
        auto next = parseURL(*target);
        if (!next || !next->tls()) {
            result.error = Error{kTransportErrorDomain, kTransportErrorUnsupportedScheme,
                                 "a redirect leads away from https; it is not followed"};
            break;
        }
        url = *target;
        ++redirects;
    }
    return result;
}

}  // namespace mwhttp
