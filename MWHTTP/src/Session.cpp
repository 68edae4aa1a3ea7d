#include "Session.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <new>

namespace mwhttp::detail {

namespace {

// Every worker thread of the process. One that has ended is joined by the next session that starts; at exit, every
// session still running is shut down and its worker joined.
class Workers {
public:
    // Made right after libcurl, and with it the TLS library, is initialised: destroyed at exit before the TLS
    // library's own clean-up runs, so that no worker is still inside it then.
    static Workers &instance() {
        static Workers workers;
        return workers;
    }

    void start(const std::shared_ptr<Session> &session) {
        std::vector<std::thread> ended;
        std::lock_guard<std::mutex> guard(mutex_);
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->second.ended) {
                ended.push_back(std::move(it->second.thread));
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
        // An ended worker has only its return left to do.
        for (auto &thread : ended) thread.join();
        const unsigned long id = nextId_++;
        Entry &entry = entries_[id];
        entry.session = session;
        // The worker owns the session too, so it may outlive its manager while it finishes its queued jobs; the
        // session ends on the worker before the worker counts as ended.
        entry.thread = std::thread([this, id, owned = session]() mutable {
            owned->run();
            owned.reset();
            std::lock_guard<std::mutex> done(mutex_);
            if (auto it = entries_.find(id); it != entries_.end()) it->second.ended = true;
        });
    }

    ~Workers() {
        std::vector<std::shared_ptr<Session>> running;
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            for (auto &[id, entry] : entries_) {
                if (auto session = entry.session.lock()) running.push_back(std::move(session));
                threads.push_back(std::move(entry.thread));
            }
            entries_.clear();
        }
        for (auto &session : running) session->shutdownForExit();
        running.clear();
        for (auto &thread : threads) {
            // A worker that called exit itself cannot wait for its own end.
            if (thread.get_id() == std::this_thread::get_id()) {
                thread.detach();
            } else if (thread.joinable()) {
                thread.join();
            }
        }
    }

private:
    Workers() = default;

    struct Entry {
        std::thread thread;
        std::weak_ptr<Session> session;
        bool ended = false;
    };
    std::mutex mutex_;
    std::map<unsigned long, Entry> entries_;
    unsigned long nextId_ = 1;
};

void initialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        Workers::instance();
    });
}

Error transportError(CURLcode code, const char *detail) {
    std::string text = detail && *detail ? detail : curl_easy_strerror(code);
    return Error{kTransportErrorDomain, static_cast<long>(code), text};
}

Error cancelledError() {
    return Error{kTransportErrorDomain, kTransportErrorCancelled, "cancelled"};
}

Error tooLargeError(const char *what, std::uint64_t limit) {
    return Error{kTransportErrorDomain, kTransportErrorTooLarge,
                 std::string("the response ") + what + " is larger than " + std::to_string(limit) + " bytes"};
}

// What an exception thrown by our own code inside one of libcurl's callbacks becomes; it never reaches libcurl.
Error exceptionError(std::exception_ptr caught) {
    try {
        std::rethrow_exception(caught);
    } catch (const std::bad_alloc &) {
        return Error{kTransportErrorDomain, kTransportErrorOutOfMemory, "out of memory while receiving the response"};
    } catch (const std::exception &e) {
        return Error{kTransportErrorDomain, CURLE_WRITE_ERROR,
                     std::string("receiving the response failed: ") + e.what()};
    } catch (...) {
        return Error{kTransportErrorDomain, CURLE_WRITE_ERROR, "receiving the response failed"};
    }
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool isTokenCharacter(unsigned char c) {
    return std::isalnum(c) || (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

// The name of the first header that would not travel as the one header it is: a name that is not a token (empty,
// or with a colon, a space, a separator or a control byte), or a value with a control byte other than a tab
// (a line break or NUL would start a header or request of its own; the others are refused by servers or shown
// as they are to whoever reads their logs).
std::optional<std::string> unsendableHeader(const HeaderFields &fields) {
    auto isToken = [](std::string_view text) {
        return !text.empty() && std::all_of(text.begin(), text.end(),
                                            [](char c) { return isTokenCharacter(static_cast<unsigned char>(c)); });
    };
    auto isFieldValue = [](std::string_view text) {
        return std::none_of(text.begin(), text.end(), [](char ch) {
            const auto c = static_cast<unsigned char>(ch);
            return (c < 0x20 && c != '\t') || c == 0x7F;
        });
    };
    for (const auto &[name, value] : fields) {
        if (!isToken(name) || !isFieldValue(value)) return name;
    }
    return std::nullopt;
}

// Scheme, host and port of a URL, in lower case; none when it does not parse.
std::optional<std::string> originOf(const std::string &url) {
    std::optional<std::string> origin;
    CURLU *parsed = curl_url();
    if (!parsed) return origin;
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        std::string text = std::string(scheme) + "://" + host + ":" + port;
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        origin = std::move(text);
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(parsed);
    return origin;
}

// `location` read against `base`; none when the two do not make a URL.
std::optional<std::string> resolveLocation(const std::string &base, const std::string &location) {
    std::optional<std::string> target;
    CURLU *parsed = curl_url();
    if (!parsed) return target;
    char *url = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        curl_url_set(parsed, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_URL, &url, 0) == CURLUE_OK) {
        target = url;
    }
    curl_free(url);
    curl_url_cleanup(parsed);
    return target;
}

bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

constexpr int kMaximumRedirects = 16;

std::string trim(std::string_view text) {
    auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) return {};
    auto end = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(begin, end - begin + 1));
}

}  // namespace

// The answer to one challenge, given once by whoever holds the completion handler; it wakes the worker, which
// takes up the transfer parked for it.
struct Session::ChallengeReply {
    std::mutex mutex;
    std::optional<std::pair<ChallengeDisposition, std::optional<Credential>>> answer;
    std::weak_ptr<Session> session;

    void set(ChallengeDisposition disposition, std::optional<Credential> credential) {
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (answer) return;
            answer.emplace(disposition, std::move(credential));
        }
        if (auto owner = session.lock()) owner->post([] {});
    }
};

namespace {

// Cancels the challenge when the last copy of its completion handler goes away unanswered.
struct ChallengeGuard {
    explicit ChallengeGuard(std::shared_ptr<Session::ChallengeReply> r) : reply(std::move(r)) {}
    ChallengeGuard(const ChallengeGuard &) = delete;
    ChallengeGuard &operator=(const ChallengeGuard &) = delete;
    std::shared_ptr<Session::ChallengeReply> reply;
    ~ChallengeGuard() { reply->set(ChallengeDisposition::cancelAuthenticationChallenge, std::nullopt); }
};

}  // namespace

struct Session::Transfer {
    std::shared_ptr<URLSessionDataTask> task;
    Session *session = nullptr;
    CURL *easy = nullptr;
    curl_slist *headers = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    HTTPURLResponse pending;
    bool cancelled = false;
    // The failure the session decided itself (a limit, an exception, an unanswered challenge); it wins over the
    // code libcurl reports for the aborted transfer.
    std::optional<Error> failure;
    std::uint64_t bodyLimit = 0;
    std::uint64_t bodyBytes = 0;
    std::uint64_t headerBytes = 0;
    // Where the current response sends the request next, when that redirect is followed; its body is dropped.
    std::optional<std::string> redirectTo;
    bool redirectAsGET = false;
    int redirects = 0;
    bool asGET = false;
    // A server-trust challenge whose answer did not come at once: the handshake that asked failed, and the
    // transfer waits off the multi handle, until the answer comes or the request time-out passes.
    std::shared_ptr<ChallengeReply> challenge;
    AuthenticationChallenge asked;
    std::chrono::steady_clock::time_point challengeDeadline;
    bool parked = false;
    int challenges = 0;
    // The chain an answer that came later accepted: the next handshake accepts exactly that chain without asking.
    std::vector<Data> acceptedChain;

    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        if (headers) curl_slist_free_all(headers);
    }

    // Hands the easy handle back for the next transfer, its options cleared.
    CURL *release() {
        CURL *handle = easy;
        easy = nullptr;
        curl_easy_reset(handle);
        return handle;
    }
};

std::shared_ptr<Session> Session::create(const URLSessionConfiguration &configuration) {
    initialiseCurl();
    std::shared_ptr<Session> session(new Session(configuration));
    Workers::instance().start(session);
    return session;
}

Session::Session(const URLSessionConfiguration &configuration)
    : configuration_(configuration), multi_(curl_multi_init()), wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

void Session::wake() {
    const std::uint64_t one = 1;
    if (wakeFd_ >= 0) {
        const ssize_t written = ::write(wakeFd_, &one, sizeof one);
        (void)written;  // fails only when the counter is full, and then the worker is woken anyway
    }
}

Session::~Session() {
    if (wakeFd_ >= 0) ::close(wakeFd_);
    transfers_.clear();
    for (CURL *easy : idleHandles_) curl_easy_cleanup(easy);
    if (multi_) curl_multi_cleanup(multi_);
}

void Session::setDelegate(const std::shared_ptr<URLSessionDelegate> &delegate) {
    std::lock_guard<std::mutex> guard(mutex_);
    delegate_ = delegate;
}

void Session::retainDelegate() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!invalidated_ && !keepAlive_) keepAlive_ = delegate_.lock();
}

std::shared_ptr<URLSessionDataTask> Session::dataTaskWithRequest(const URLRequest &request) {
    unsigned long identifier;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        identifier = nextIdentifier_++;
    }
    return std::make_shared<URLSessionDataTask>(identifier, request, weak_from_this());
}

void Session::post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        jobs_.push_back(std::move(job));
        // The worker drains its queue before it waits again; only other threads need to wake it.
        if (std::this_thread::get_id() == workerThread_) return;
    }
    // Woken once the lock is free, so that the worker does not wake only to wait for it.
    wake();
}

void Session::resume(const std::shared_ptr<URLSessionDataTask> &task) {
    // The delegate holds the task's completion: keep it until the task has started or completed, also when the
    // session was invalidated meanwhile and nothing else holds it any more.
    std::shared_ptr<URLSessionDelegate> delegate;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        delegate = delegate_.lock();
    }
    post([this, task, delegate] { start(task); });
}

void Session::cancel(unsigned long taskIdentifier) {
    post([this, taskIdentifier] {
        for (auto &[easy, transfer] : transfers_) {
            if (transfer->task->taskIdentifier() == taskIdentifier) {
                cancelTransfer(easy);
                return;
            }
        }
    });
}

void Session::invalidateAndCancel() {
    post([this] {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            invalidated_ = true;
        }
        while (!transfers_.empty()) cancelTransfer(transfers_.begin()->first);
        std::shared_ptr<URLSessionDelegate> released;
        {
            // A fresh multi handle: the old one closes the connections it kept for reuse.
            std::lock_guard<std::mutex> guard(mutex_);
            curl_multi_cleanup(multi_);
            multi_ = curl_multi_init();
            released = std::move(keepAlive_);
        }
        // `released` may be the last reference: the manager then ends here, on the worker.
    });
}

void Session::stop() {
    std::lock_guard<std::mutex> guard(mutex_);
    stopped_ = true;
    wake();
}

void Session::shutdownForExit() {
    std::lock_guard<std::mutex> guard(mutex_);
    exiting_ = stopped_ = true;
    wake();
}

bool Session::exiting() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return exiting_;
}

void Session::run() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        workerThread_ = std::this_thread::get_id();
    }
    for (;;) {
        std::deque<std::function<void()>> jobs;
        bool stopping;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (exiting_) break;
            jobs.swap(jobs_);
            stopping = stopped_;
        }
        for (auto &job : jobs) job();
        if (stopping && jobs.empty()) break;
        if (!jobs.empty()) continue;  // a job may have queued more; run them before waiting

        int running = 0;
        curl_multi_perform(multi_, &running);
        int left = 0;
        while (CURLMsg *message = curl_multi_info_read(multi_, &left)) {
            if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
        }
        const std::optional<long> challengeWait = resumeParked();
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (!jobs_.empty() || stopped_) continue;
        }
        curl_waitfd woken{wakeFd_, CURL_WAIT_POLLIN, 0};
        curl_multi_poll(multi_, wakeFd_ >= 0 ? &woken : nullptr, wakeFd_ >= 0 ? 1 : 0,
                        static_cast<int>(std::min(challengeWait.value_or(1000), 1000L)), nullptr);
        if (woken.revents != 0) {
            std::uint64_t count = 0;
            const ssize_t read = ::read(wakeFd_, &count, sizeof count);
            (void)read;
        }
    }
    // The delegate is gone, or the process exits: nothing is delivered any more. Whatever the jobs and the delegate
    // still hold is let go here, without the lock, since a manager ending here stops its session.
    std::deque<std::function<void()>> dropped;
    std::shared_ptr<URLSessionDelegate> released;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        dropped.swap(jobs_);
        released = std::move(keepAlive_);
    }
    for (auto &[easy, transfer] : transfers_) curl_multi_remove_handle(multi_, easy);
    transfers_.clear();
    dropped.clear();
    released.reset();
}

void Session::start(const std::shared_ptr<URLSessionDataTask> &task) {
    bool invalidated;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // A manager that is gone has completed its tasks as it went.
        if (delegate_.expired()) return;
        invalidated = invalidated_;
    }
    if (invalidated || task->isCancelled()) {
        complete(task, cancelledError());
        return;
    }
    if (auto name = unsendableHeader(task->originalRequest().allHTTPHeaderFields)) {
        complete(task, Error{kTransportErrorDomain, kTransportErrorBadRequest,
                             "the header field \"" + printableLogText(*name) +
                                 "\" is not a valid header line; nothing was sent"});
        return;
    }
    auto transfer = std::make_unique<Transfer>();
    transfer->task = task;
    transfer->session = this;
    CURL *easy = nullptr;
    if (!idleHandles_.empty()) {
        easy = idleHandles_.back();
        idleHandles_.pop_back();
    } else {
        easy = curl_easy_init();
    }
    if (!easy) {
        complete(task, transportError(CURLE_OUT_OF_MEMORY, nullptr));
        return;
    }
    transfer->easy = easy;
    const URLRequest &request = task->originalRequest();
    transfer->bodyLimit = request.maximumResponseSize.value_or(configuration_.maximumResponseSize);

    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorBuffer);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, not by libcurl, and only within the request's own https origin.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Session::onWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Session::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    curl_easy_setopt(
        easy, CURLOPT_MAXFILESIZE_LARGE,
        static_cast<curl_off_t>(std::min<std::uint64_t>(transfer->bodyLimit, std::numeric_limits<curl_off_t>::max())));

    auto millis = [](double seconds) { return static_cast<long>(std::max(0.0, seconds) * 1000.0); };
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, millis(configuration_.timeoutIntervalForRequest));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, configuration_.lowSpeedLimit));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                     std::max(1L, static_cast<long>(configuration_.timeoutIntervalForRequest)));
    // The whole transfer's deadline, however steadily a slow body arrives.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                     millis(request.timeoutInterval.value_or(configuration_.timeoutIntervalForResource)));

    // Every certificate decision goes through the session's challenge; the host name is always checked too.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &Session::onSSLContext);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, transfer.get());
    if (!configuration_.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, configuration_.caFile.c_str());
    if (!configuration_.caPath.empty()) curl_easy_setopt(easy, CURLOPT_CAPATH, configuration_.caPath.c_str());

    applyRequest(*transfer, request.url, false);

    if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
        complete(task, transportError(CURLE_FAILED_INIT, nullptr));
        return;
    }
    transfers_.emplace(easy, std::move(transfer));
}

void Session::applyRequest(Transfer &transfer, const std::string &url, bool asGET) {
    CURL *easy = transfer.easy;
    const URLRequest &request = transfer.task->originalRequest();
    transfer.asGET = asGET;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    const std::string &method = request.httpMethod;
    if (asGET || method == "GET") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        if (method == "POST") {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
        } else {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
        const Data *body = request.httpBody ? &*request.httpBody : nullptr;
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->size() : 0));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body && !body->empty() ? body->data() : (const void *)"");
    }

    if (transfer.headers) curl_slist_free_all(transfer.headers);
    transfer.headers = nullptr;
    bool hasContentType = false;
    for (const auto &[name, value] : request.allHTTPHeaderFields) {
        const bool describesBody =
            equalsIgnoringCase(name, "Content-Type") || equalsIgnoringCase(name, "Content-Length");
        // A request turned into a GET by a redirect carries no body, so nothing that describes one.
        if (asGET && describesBody) continue;
        if (equalsIgnoringCase(name, "Content-Type")) hasContentType = true;
        // "Name;" is libcurl's form of a header with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        transfer.headers = curl_slist_append(transfer.headers, line.c_str());
    }
    // No "Expect: 100-continue" round trip, and no form type that the request did not ask for.
    transfer.headers = curl_slist_append(transfer.headers, "Expect:");
    if (!hasContentType) transfer.headers = curl_slist_append(transfer.headers, "Content-Type:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers);
}

bool Session::followRedirect(Transfer &transfer) {
    curl_multi_remove_handle(multi_, transfer.easy);
    const std::string target = *transfer.redirectTo;
    const bool asGET = transfer.asGET || transfer.redirectAsGET;
    transfer.redirectTo.reset();
    transfer.redirectAsGET = false;
    transfer.pending = HTTPURLResponse{};
    ++transfer.redirects;
    applyRequest(transfer, target, asGET);
    return curl_multi_add_handle(multi_, transfer.easy) == CURLM_OK;
}

size_t Session::onWrite(char *data, size_t size, size_t count, void *user) {
    auto *transfer = static_cast<Transfer *>(user);
    size_t length = size * count;
    if (length == 0) return 0;
    try {
        transfer->bodyBytes += length;
        if (transfer->bodyBytes > transfer->bodyLimit) {
            transfer->failure = tooLargeError("body", transfer->bodyLimit);
            return 0;
        }
        if (transfer->redirectTo) return length;  // the body of a redirect that is followed
        std::shared_ptr<URLSessionDelegate> delegate;
        {
            std::lock_guard<std::mutex> guard(transfer->session->mutex_);
            delegate = transfer->session->delegate_.lock();
        }
        if (delegate) delegate->didReceiveData(transfer->task, reinterpret_cast<const std::uint8_t *>(data), length);
        return length;
    } catch (...) {
        transfer->failure = exceptionError(std::current_exception());
        return 0;
    }
}

size_t Session::onHeader(char *data, size_t size, size_t count, void *user) {
    auto *transfer = static_cast<Transfer *>(user);
    size_t length = size * count;
    try {
        transfer->headerBytes += length;
        const std::uint64_t limit = transfer->session->configuration_.maximumHeaderSize;
        if (transfer->headerBytes > limit) {
            transfer->failure = tooLargeError("header block", limit);
            return 0;
        }
        std::string_view line(data, length);
        if (line.rfind("HTTP/", 0) == 0) {
            transfer->pending = HTTPURLResponse{};
            transfer->headerBytes = length;
            auto space = line.find(' ');
            if (space != std::string_view::npos) {
                transfer->pending.statusCode = std::atol(std::string(line.substr(space + 1, 3)).c_str());
            }
        } else if (trim(line).empty()) {
            if (transfer->pending.statusCode >= 200) {
                char *url = nullptr;
                curl_easy_getinfo(transfer->easy, CURLINFO_EFFECTIVE_URL, &url);
                transfer->pending.url = url ? url : transfer->task->originalRequest().url;
                transfer->task->setResponse(transfer->pending);
                transfer->session->judgeRedirect(*transfer);
            }
        } else {
            auto colon = line.find(':');
            if (colon != std::string_view::npos) {
                std::string name = trim(line.substr(0, colon));
                std::string value = trim(line.substr(colon + 1));
                auto &fields = transfer->pending.allHeaderFields;
                auto it = fields.find(name);
                if (it == fields.end()) {
                    fields.emplace(std::move(name), std::move(value));
                } else {
                    it->second += ", " + value;
                }
            }
        }
        return length;
    } catch (...) {
        transfer->failure = exceptionError(std::current_exception());
        return 0;
    }
}

void Session::judgeRedirect(Transfer &transfer) {
    const HTTPURLResponse &response = transfer.pending;
    if (!isRedirect(response.statusCode)) return;
    auto location = response.allHeaderFields.find(std::string_view("Location"));
    if (location == response.allHeaderFields.end()) return;
    auto target = resolveLocation(response.url, location->second);
    if (!target) return;
    // Only within the request's own origin, and only over https: the body and the request's own headers
    // (session identifiers, sealed headers) never go anywhere else. Any other redirect is the final response.
    auto origin = originOf(transfer.task->originalRequest().url);
    if (!origin || origin->rfind("https://", 0) != 0 || originOf(*target) != origin) return;
    if (transfer.redirects >= kMaximumRedirects) {
        transfer.failure = Error{kTransportErrorDomain, kTransportErrorTooManyRedirects,
                                 "more than " + std::to_string(kMaximumRedirects) + " redirects"};
        return;
    }
    const std::string &method = transfer.task->originalRequest().httpMethod;
    transfer.redirectTo = std::move(target);
    // As browsers do: "see other" always, and "moved" or "found" after a POST, continue as a GET.
    transfer.redirectAsGET =
        method != "HEAD" && (response.statusCode == 303 || (method == "POST" && response.statusCode <= 302));
}

CURLcode Session::onSSLContext(CURL * /*easy*/, void *sslContext, void *user) {
    auto *ctx = static_cast<SSL_CTX *>(sslContext);
    // A renegotiation on a reused connection would ask a transfer that has already ended.
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_cert_verify_callback(ctx, &Session::onVerify, user);
    return CURLE_OK;
}

int Session::onVerify(X509_STORE_CTX *ctx, void *user) {
    try {
        return verify(ctx, *static_cast<Transfer *>(user));
    } catch (...) {
        static_cast<Transfer *>(user)->failure = exceptionError(std::current_exception());
        X509_STORE_CTX_set_error(ctx, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
    }
}

int Session::verify(X509_STORE_CTX *ctx, Transfer &transfer) {
    if (transfer.session->decideServerTrust(transfer, ctx)) {
        X509_STORE_CTX_set_error(ctx, X509_V_OK);
        return 1;
    }
    X509_STORE_CTX_set_error(ctx, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
}

namespace {

AuthenticationChallenge serverTrustChallenge(X509_STORE_CTX *ctx, CURL *easy) {
    std::vector<Certificate> presented;
    STACK_OF(X509) *sent = X509_STORE_CTX_get0_untrusted(ctx);
    for (int i = 0; sent && i < sk_X509_num(sent); ++i)
        presented.push_back(Certificate::fromX509(sk_X509_value(sent, i)));
    if (presented.empty() && X509_STORE_CTX_get0_cert(ctx)) {
        presented.push_back(Certificate::fromX509(X509_STORE_CTX_get0_cert(ctx)));
    }

    AuthenticationChallenge challenge;
    char *url = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
    if (CURLU *parsed = curl_url()) {
        if (curl_url_set(parsed, CURLUPART_URL, url ? url : "", 0) == CURLUE_OK) {
            char *host = nullptr;
            char *port = nullptr;
            if (curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
                challenge.protectionSpace.host = host;
                // An IPv6 literal comes in brackets.
                auto &h = challenge.protectionSpace.host;
                if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
            }
            if (curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
                challenge.protectionSpace.port = std::atoi(port);
            }
            curl_free(host);
            curl_free(port);
        }
        curl_url_cleanup(parsed);
    }
    challenge.protectionSpace.authenticationMethod = kAuthenticationMethodServerTrust;
    challenge.protectionSpace.serverTrust =
        std::make_shared<ServerTrust>(std::move(presented), X509_STORE_CTX_get0_store(ctx));
    return challenge;
}

Error unansweredChallengeError(double seconds) {
    return Error{
        kTransportErrorDomain, kTransportErrorTimedOut,
        "the server-trust challenge was not answered within " + std::to_string(static_cast<long>(seconds)) + " s"};
}

std::vector<Data> chainOf(const AuthenticationChallenge &challenge) {
    std::vector<Data> chain;
    if (challenge.protectionSpace.serverTrust) {
        for (const auto &certificate : challenge.protectionSpace.serverTrust->certificates()) {
            chain.push_back(certificate.der());
        }
    }
    return chain;
}

using ChallengeAnswer = std::pair<ChallengeDisposition, std::optional<Credential>>;

bool accepts(const AuthenticationChallenge &challenge, const ChallengeAnswer &answer) {
    switch (answer.first) {
        case ChallengeDisposition::useCredential:
            if (answer.second && answer.second->trust) return true;
            [[fallthrough]];
        case ChallengeDisposition::performDefaultHandling:
            return challenge.protectionSpace.serverTrust &&
                   trustSucceeded(
                       challenge.protectionSpace.serverTrust->evaluate(TrustPolicy::ssl(challenge.protectionSpace.host))
                           .result);
        default:
            return false;
    }
}

// How often one transfer asks about a chain that it then does not see again on its next handshake.
constexpr int kMaximumChallenges = 4;

}  // namespace

bool Session::decideServerTrust(Transfer &transfer, X509_STORE_CTX *ctx) {
    AuthenticationChallenge challenge = serverTrustChallenge(ctx, transfer.easy);
    if (!transfer.acceptedChain.empty()) {
        const bool same = chainOf(challenge) == transfer.acceptedChain;
        transfer.acceptedChain.clear();
        if (same) return true;
    }
    std::shared_ptr<URLSessionDelegate> delegate;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        delegate = delegate_.lock();
    }
    if (!delegate) return false;
    auto reply = std::make_shared<ChallengeReply>();
    reply->session = weak_from_this();
    {
        auto guard = std::make_shared<ChallengeGuard>(reply);
        ChallengeCompletionHandler handler = [guard](ChallengeDisposition disposition,
                                                     std::optional<Credential> credential) {
            guard->reply->set(disposition, std::move(credential));
        };
        delegate->didReceiveChallenge(challenge, handler);
    }
    std::optional<ChallengeAnswer> answer;
    {
        std::lock_guard<std::mutex> guard(reply->mutex);
        answer = reply->answer;
    }
    if (answer) return accepts(challenge, *answer);
    // The answer comes later: this handshake fails, and the transfer waits for the answer without holding the
    // worker, which goes on with every other transfer meanwhile.
    if (++transfer.challenges > kMaximumChallenges) {
        transfer.failure = Error{kTransportErrorDomain, CURLE_PEER_FAILED_VERIFICATION,
                                 "the server presented a different certificate chain on each connection"};
        return false;
    }
    const double seconds = std::max(0.0, configuration_.timeoutIntervalForRequest);
    transfer.challenge = std::move(reply);
    transfer.asked = std::move(challenge);
    transfer.challengeDeadline =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    return false;
}

void Session::park(CURL *easy, Transfer &transfer) {
    curl_multi_remove_handle(multi_, easy);
    transfer.parked = true;
    transfer.failure.reset();
    transfer.pending = HTTPURLResponse{};
    transfer.headerBytes = transfer.bodyBytes = 0;
}

std::optional<long> Session::resumeParked() {
    std::optional<long> wait;
    std::vector<std::pair<CURL *, Error>> ended;
    const auto now = std::chrono::steady_clock::now();
    for (auto &[easy, transfer] : transfers_) {
        if (!transfer->parked) continue;
        std::optional<ChallengeAnswer> answer;
        {
            std::lock_guard<std::mutex> guard(transfer->challenge->mutex);
            if (!transfer->challenge->answer && now >= transfer->challengeDeadline) {
                // Unanswered in time: refused, and an answer that comes later changes nothing.
                transfer->challenge->answer.emplace(ChallengeDisposition::cancelAuthenticationChallenge, std::nullopt);
                ended.emplace_back(easy,
                                   unansweredChallengeError(std::max(0.0, configuration_.timeoutIntervalForRequest)));
                continue;
            }
            answer = transfer->challenge->answer;
        }
        if (!answer) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(transfer->challengeDeadline - now).count() + 1;
            wait = std::min<long>(wait.value_or(left), static_cast<long>(left));
            continue;
        }
        transfer->challenge.reset();
        transfer->parked = false;
        if (!accepts(transfer->asked, *answer)) {
            ended.emplace_back(easy, Error{kTransportErrorDomain, CURLE_PEER_FAILED_VERIFICATION,
                                           "SSL certificate problem: the server-trust challenge refused the chain"});
            continue;
        }
        // Connect again; the handshake accepts the chain that was answered for.
        transfer->acceptedChain = chainOf(transfer->asked);
        if (curl_multi_add_handle(multi_, easy) != CURLM_OK)
            ended.emplace_back(easy, transportError(CURLE_FAILED_INIT, nullptr));
    }
    for (auto &[easy, error] : ended) {
        auto it = transfers_.find(easy);
        std::unique_ptr<Transfer> transfer = std::move(it->second);
        transfers_.erase(it);
        curl_multi_remove_handle(multi_, easy);
        if (idleHandles_.size() < kIdleHandles) idleHandles_.push_back(transfer->release());
        complete(transfer->task, error);
    }
    return wait;
}

void Session::complete(const std::shared_ptr<URLSessionDataTask> &task, const std::optional<Error> &error) {
    std::shared_ptr<URLSessionDelegate> delegate;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        delegate = delegate_.lock();
    }
    if (delegate) delegate->didCompleteWithError(task, error);
}

void Session::finish(CURL *easy, CURLcode code) {
    auto it = transfers_.find(easy);
    if (it == transfers_.end()) return;
    if (code == CURLE_OK && !it->second->failure && it->second->redirectTo) {
        if (followRedirect(*it->second)) return;
        it->second->failure = transportError(CURLE_FAILED_INIT, nullptr);
    }
    if (it->second->challenge && !it->second->parked) {
        // The handshake failed for a challenge still waiting for its answer.
        park(easy, *it->second);
        return;
    }
    std::unique_ptr<Transfer> transfer = std::move(it->second);
    transfers_.erase(it);
    curl_multi_remove_handle(multi_, easy);
    std::optional<Error> error = transfer->failure;
    if (!error && code == CURLE_FILESIZE_EXCEEDED) error = tooLargeError("body", transfer->bodyLimit);
    if (!error && code == CURLE_OUT_OF_MEMORY && !transfer->task->response()) {
        // libcurl refuses a single header line longer than it keeps, and says it ran out of memory.
        error = Error{kTransportErrorDomain, kTransportErrorTooLarge,
                      "a response header line is longer than " + std::to_string(CURL_MAX_HTTP_HEADER) + " bytes"};
    }
    if (!error && code != CURLE_OK) error = transportError(code, transfer->errorBuffer);
    if (idleHandles_.size() < kIdleHandles) idleHandles_.push_back(transfer->release());
    complete(transfer->task, error);
}

void Session::cancelTransfer(CURL *easy) {
    auto it = transfers_.find(easy);
    if (it == transfers_.end()) return;
    std::unique_ptr<Transfer> transfer = std::move(it->second);
    transfers_.erase(it);
    curl_multi_remove_handle(multi_, easy);
    complete(transfer->task, cancelledError());
}

}  // namespace mwhttp::detail
