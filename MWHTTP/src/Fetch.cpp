#include "MWHTTP/Fetch.h"

#include <chrono>
#include <future>
#include <stdexcept>

#include "MWHTTP/Wire.h"
#include "Session.h"

namespace mwhttp {

namespace {

bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Where a redirect response sends the fetch next; none for a response that is not one.
std::optional<std::string> redirectTarget(const HTTPURLResponse &response) {
    if (!isRedirect(response.statusCode)) return std::nullopt;
    auto location = response.allHeaderFields.find(std::string_view("Location"));
    if (location == response.allHeaderFields.end()) return std::nullopt;
    return resolveReference(response.url, location->second);
}

// Hears one task: the body of a response that is no redirect goes to the caller.
class FetchDelegate : public URLSessionDelegate {
public:
    explicit FetchDelegate(const FetchRequest &request) : request_(request) {}

    void didReceiveData(const std::shared_ptr<URLSessionDataTask> &task, const std::uint8_t *bytes,
                        size_t length) override {
        auto response = task->response();
        if (response && redirectTarget(*response)) return;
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

    FetchResult wait() { return done_.get_future().get(); }

private:
    const FetchRequest &request_;
    std::promise<FetchResult> done_;
};

}  // namespace

FetchResult fetch(const FetchRequest &request) {
    URLSessionConfiguration configuration;
    configuration.timeoutIntervalForRequest = request.connectTimeoutSeconds;
    configuration.timeoutIntervalForResource = request.timeoutSeconds;
    configuration.lowSpeedLimit = 1;
    configuration.maximumResponseSize = request.maximumBytes;
    configuration.caFile = request.caFile;
    auto session = detail::Session::create(configuration);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(request.timeoutSeconds);

    std::string url = request.url;
    FetchResult result;
    for (int redirects = 0;; ++redirects) {
        auto delegate = std::make_shared<FetchDelegate>(request);
        session->setDelegate(delegate);
        URLRequest hop;
        hop.url = url;
        hop.allHTTPHeaderFields = request.headers;
        // What is left of the whole fetch's time (a zero would mean none).
        if (request.timeoutSeconds > 0)
            hop.timeoutInterval = std::max(
                0.001, std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count());
        auto task = session->dataTaskWithRequest(hop);
        session->resume(task);
        result = delegate->wait();
        if (result.error || !result.response) break;
        auto target = redirectTarget(*result.response);
        if (!target) break;
        if (redirects >= request.maximumRedirects) {
            result.error = Error{kTransportErrorDomain, kTransportErrorTooManyRedirects,
                                 "Maximum (" + std::to_string(request.maximumRedirects) + ") redirects followed"};
            break;
        }
        auto parts = parseURL(*target);
        if (!parts || !parts->tls()) {
            result.error = Error{kTransportErrorDomain, kTransportErrorUnsupportedScheme,
                                 "a redirect leads away from https; it is not followed"};
            break;
        }
        url = *target;
    }
    session->stop();
    return result;
}

}  // namespace mwhttp
