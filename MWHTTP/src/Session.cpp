#include "Session.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <new>

#include "MWHTTP/Wire.h"

namespace mwhttp::detail {

namespace {

// Set first thing when the exit shuts the workers down: a session made from then on gets no worker and is shut
// down from the start (a fetch that returned at exit may be followed by another on the same thread).
std::atomic<bool> exitBegun{false};

// Every worker thread of the process. One that has ended is joined by the next session that starts; at exit, every
// session still running is shut down and its worker joined.
class Workers {
public:
    // Made right after the TLS library is initialised: destroyed at exit before the TLS library's own clean-up
    // runs, so that no worker is still inside it then.
    static Workers &instance() {
        static Workers workers;
        return workers;
    }

    // False, with the session left without a worker, once the exit has begun.
    bool start(const std::shared_ptr<Session> &session) {
        std::vector<std::thread> ended;
        std::lock_guard<std::mutex> guard(mutex_);
        if (exitBegun.load()) return false;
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
        return true;
    }

    ~Workers() {
        exitBegun.store(true);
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

void initialiseTLS() {
    static std::once_flag once;
    std::call_once(once, [] {
        OPENSSL_init_ssl(0, nullptr);
        Workers::instance();
    });
}

Error transportError(long code, std::string text) {
    return Error{kTransportErrorDomain, code, std::move(text)};
}

Error cancelledError() {
    return transportError(kTransportErrorCancelled, "cancelled");
}

Error tooLargeError(const char *what, std::uint64_t limit) {
    return transportError(kTransportErrorTooLarge,
                          std::string("the response ") + what + " is larger than " + std::to_string(limit) + " bytes");
}

// What an exception thrown by our own code while a response is received becomes.
Error exceptionError(std::exception_ptr caught) {
    try {
        std::rethrow_exception(caught);
    } catch (const std::bad_alloc &) {
        return transportError(kTransportErrorOutOfMemory, "out of memory while receiving the response");
    } catch (const std::exception &e) {
        return transportError(kTransportErrorReceiving, std::string("receiving the response failed: ") + e.what());
    } catch (...) {
        return transportError(kTransportErrorReceiving, "receiving the response failed");
    }
}

std::string systemText(int error) {
    char buffer[128];
    return ::strerror_r(error, buffer, sizeof buffer);
}

// The TLS library's queued errors in one line, the queue emptied.
std::string tlsErrors() {
    std::string text;
    while (unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty()) text += "; ";
        text += buffer;
    }
    return text.empty() ? "unknown error" : text;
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

// Scheme, host and port of a URL; none when it does not parse.
std::optional<std::string> originOf(const std::string &url) {
    auto parts = parseURL(url);
    if (!parts) return std::nullopt;
    return parts->origin();
}

// How long a kept connection may wait for its next request.
constexpr auto kKeptConnectionAge = std::chrono::seconds(60);
// How much of one response the worker reads before it looks at the other transfers again.
constexpr std::size_t kReadSlice = 1u << 20;

long millisecondsOf(double seconds) {
    return static_cast<long>(std::max(0.0, std::min(seconds, 1e9)) * 1000.0);
}

// The proxy the environment names for the address, as the usual variables give it: `http_proxy` for http
// (lower case only: a CGI environment sets HTTP_PROXY from a request header), `https_proxy` or `HTTPS_PROXY` for
// https, `all_proxy` or `ALL_PROXY` for both, except for the hosts `no_proxy` or `NO_PROXY` lists.
// The user information of a proxy's address, percent-decoded, as a Basic credential; empty without one.
std::string proxyCredential(std::string_view userInformation) {
    // Each text is made at its full size, so that no growing copy of the secret is left behind.
    std::string decoded;
    decoded.reserve(userInformation.size() + 1);
    for (std::size_t i = 0; i < userInformation.size(); ++i) {
        const char c = userInformation[i];
        if (c == '%' && i + 2 < userInformation.size() && std::isxdigit(static_cast<unsigned char>(userInformation[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(userInformation[i + 2]))) {
            const auto hex = [](char h) { return std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (h | 0x20) - 'a' + 10; };
            decoded += static_cast<char>(hex(userInformation[i + 1]) * 16 + hex(userInformation[i + 2]));
            i += 2;
        } else {
            decoded += c;
        }
    }
    if (decoded.find(':') == std::string::npos) decoded += ':';
    std::string encoded(4 * ((decoded.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(encoded.data()),
                                       reinterpret_cast<const unsigned char *>(decoded.data()),
                                       static_cast<int>(decoded.size()));
    OPENSSL_cleanse(decoded.data(), decoded.size());
    std::string credential;
    credential.reserve(6 + encoded.size());
    credential.append("Basic ").append(encoded.data(), static_cast<std::size_t>(std::max(0, length)));
    OPENSSL_cleanse(encoded.data(), encoded.size());
    return credential;
}

std::optional<URLParts> proxyFor(const URLParts &url, std::optional<Error> &error, std::string &credential) {
    auto variable = [](std::initializer_list<const char *> names) -> std::string {
        for (const char *name : names) {
            if (const char *value = std::getenv(name); value && *value) return value;
        }
        return {};
    };
    std::string proxy = url.tls() ? variable({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
                                  : variable({"http_proxy", "all_proxy", "ALL_PROXY"});
    if (proxy.empty()) return std::nullopt;
    const std::string exceptions = variable({"no_proxy", "NO_PROXY"});
    std::string_view rest = exceptions;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        std::string_view entry = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t')) entry.remove_prefix(1);
        while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t')) entry.remove_suffix(1);
        if (entry == "*") return std::nullopt;
        if (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
        if (entry.empty()) continue;
        const std::string &host = url.host;
        if (equalsIgnoringCase(host, entry)) return std::nullopt;
        if (host.size() > entry.size() && host[host.size() - entry.size() - 1] == '.' &&
            equalsIgnoringCase(std::string_view(host).substr(host.size() - entry.size()), entry))
            return std::nullopt;
    }
    if (proxy.find("://") == std::string::npos) proxy = "http://" + proxy;
    auto parsed = parseURL(proxy);
    if (!parsed || parsed->tls()) {
        error = transportError(kTransportErrorCannotResolveProxy, "the proxy address is not one this client can use");
        return std::nullopt;
    }
    // A proxy named without a port listens on the usual proxy port.
    std::string_view authority = std::string_view(proxy).substr(proxy.find("://") + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        credential = proxyCredential(authority.substr(0, at));
        authority.remove_prefix(at + 1);
    }
    if (auto bracket = authority.rfind(']'); bracket != std::string_view::npos) authority.remove_prefix(bracket + 1);
    if (authority.find(':') == std::string_view::npos) parsed->port = 1080;
    return parsed;
}

}  // namespace

// ---- name look-ups ----------------------------------------------------------------------------------------

// One name looked up on a thread of its own, so that a slow resolver holds no transfer but its own; the worker
// reads the answer once it is there and gives up on it at the transfer's connect time-out.
struct Session::Lookup {
    std::mutex mutex;
    bool done = false;
    std::vector<std::pair<sockaddr_storage, socklen_t>> addresses;
    std::string failure;

    // `wakeFd` is the worker's wake-up eventfd: the lookup's thread wakes the worker through a copy of it of its own,
    // holding no reference to the session (which would make that thread the one to end it, perhaps at exit).
    static std::shared_ptr<Lookup> start(const std::string &host, int port, int wakeFd) {
        auto lookup = std::make_shared<Lookup>();
        // Numeric addresses need no resolver.
        sockaddr_storage storage{};
        auto *v4 = reinterpret_cast<sockaddr_in *>(&storage);
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(&storage);
        const bool isV4 = ::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1;
        if (isV4 || ::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
            const auto networkPort = htons(static_cast<std::uint16_t>(port));
            if (isV4) {
                v4->sin_family = AF_INET;
                v4->sin_port = networkPort;
            } else {
                v6->sin6_family = AF_INET6;
                v6->sin6_port = networkPort;
            }
            lookup->addresses.emplace_back(storage, static_cast<socklen_t>(isV4 ? sizeof(sockaddr_in) : sizeof(sockaddr_in6)));
            lookup->done = true;
            return lookup;
        }
        const int wake = wakeFd >= 0 ? ::fcntl(wakeFd, F_DUPFD_CLOEXEC, 0) : -1;
        std::thread([lookup, host, port, wake] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            hints.ai_flags = AI_ADDRCONFIG;
            addrinfo *found = nullptr;
            const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
            {
                std::lock_guard<std::mutex> guard(lookup->mutex);
                if (rc != 0) {
                    lookup->failure = ::gai_strerror(rc);
                } else {
                    for (addrinfo *a = found; a && lookup->addresses.size() < 16; a = a->ai_next) {
                        if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
                        sockaddr_storage address{};
                        std::memcpy(&address, a->ai_addr, a->ai_addrlen);
                        lookup->addresses.emplace_back(address, a->ai_addrlen);
                    }
                    if (lookup->addresses.empty()) lookup->failure = "no address";
                }
                lookup->done = true;
            }
            if (found) ::freeaddrinfo(found);
            if (wake >= 0) {
                const std::uint64_t one = 1;
                const ssize_t written = ::write(wake, &one, sizeof one);
                (void)written;  // fails only when the counter is full, and then the worker is woken anyway
                ::close(wake);
            }
        }).detach();
        return lookup;
    }
};

// ---- connections ------------------------------------------------------------------------------------------

struct Session::Connection {
    std::string key;  // the origin, and the proxy it goes through
    int fd = -1;
    SSL *ssl = nullptr;
    Clock::time_point keptSince;

    ~Connection() {
        if (ssl) SSL_free(ssl);
        if (fd >= 0) ::close(fd);
    }

    // `cutShort`: the peer closed the connection without TLS's close_notify, so an attacker may have ended it.
    enum class IO { done, wait, ended, cutShort, failed };

    // Reads or writes some bytes; `want` is what to wait for on `wait`, `text` what went wrong on `failed`.
    IO read(std::uint8_t *bytes, std::size_t length, std::size_t &got, short &want, std::string &text) {
        got = 0;
        if (ssl) {
            ERR_clear_error();
            if (SSL_read_ex(ssl, bytes, length, &got) == 1) return IO::done;
            return tlsOutcome(SSL_get_error(ssl, 0), want, text, "Recv failure");
        }
        const ssize_t n = ::recv(fd, bytes, length, 0);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return IO::done;
        }
        if (n == 0) return IO::ended;
        return socketOutcome(errno, want, POLLIN, text, "Recv failure");
    }

    IO write(const std::uint8_t *bytes, std::size_t length, std::size_t &put, short &want, std::string &text) {
        put = 0;
        if (ssl) {
            ERR_clear_error();
            if (SSL_write_ex(ssl, bytes, length, &put) == 1) return IO::done;
            return tlsOutcome(SSL_get_error(ssl, 0), want, text, "Send failure");
        }
        const ssize_t n = ::send(fd, bytes, length, MSG_NOSIGNAL);
        if (n >= 0) {
            put = static_cast<std::size_t>(n);
            return IO::done;
        }
        return socketOutcome(errno, want, POLLOUT, text, "Send failure");
    }

    static IO socketOutcome(int error, short &want, short direction, std::string &text, const char *what) {
        if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) {
            want = direction;
            return IO::wait;
        }
        text = std::string(what) + ": " + systemText(error);
        return IO::failed;
    }

    static IO tlsOutcome(int code, short &want, std::string &text, const char *what) {
        switch (code) {
            case SSL_ERROR_WANT_READ:
                want = POLLIN;
                return IO::wait;
            case SSL_ERROR_WANT_WRITE:
                want = POLLOUT;
                return IO::wait;
            case SSL_ERROR_ZERO_RETURN:
                return IO::ended;
            case SSL_ERROR_SYSCALL:
                if (errno == 0) return IO::cutShort;
                text = std::string(what) + ": " + systemText(errno);
                ERR_clear_error();
                return IO::failed;
            default:
                if (ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
                    ERR_clear_error();
                    return IO::cutShort;
                }
                text = std::string(what) + ": " + tlsErrors();
                return IO::failed;
        }
    }

    // A kept connection the server has closed, or has sent something on unasked, is of no use.
    bool stillUsable() const {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 0;
    }
};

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

struct Session::Transfer : ResponseReader::Listener {
    enum class Phase { resolving, connecting, tunnelling, handshaking, sending, receiving, parked };

    std::shared_ptr<URLSessionDataTask> task;
    Session *session = nullptr;
    // The address asked now (the request's, or where a redirect led), and its text, the response's URL.
    URLParts url;
    std::string urlText;
    std::optional<URLParts> proxy;
    std::string key;
    Phase phase = Phase::resolving;
    std::unique_ptr<Connection> connection;
    bool reused = false;
    bool retried = false;
    std::shared_ptr<Lookup> lookup;
    std::size_t nextAddress = 0;
    std::string lastConnectFailure;
    short want = 0;
    bool again = false;  // has more to do without waiting
    // Completed: out of the session's list, kept until the worker's next turn so that no step still under way
    // holds a dangling reference.
    bool ended = false;

    // The request on the wire: the head, then the body (the task's own bytes, never copied).
    std::string head;
    const Data *body = nullptr;
    std::size_t sent = 0;
    std::optional<ResponseReader> reader;
    // The proxy's answer to a tunnel.
    std::optional<ResponseReader> tunnelReader;

    Clock::time_point started, connectDeadline, attemptDeadline, totalDeadline, windowStart;
    std::uint64_t windowBytes = 0;
    std::uint64_t receivedBytes = 0;

    // The failure the session decided itself (a limit, an exception, an unanswered challenge); it wins over
    // whatever the connection reports for the stopped transfer.
    std::optional<Error> failure;
    std::uint64_t bodyLimit = 0;
    std::uint64_t bodyBytes = 0;
    HTTPURLResponse pending;
    // Where the current response sends the request next, when that redirect is followed; its body is dropped.
    std::optional<std::string> redirectTo;
    bool redirectAsGET = false;
    int redirects = 0;
    bool asGET = false;
    // A server-trust challenge whose answer did not come at once: the handshake that asked failed, and the
    // transfer waits without a connection, until the answer comes or the request time-out passes.
    std::shared_ptr<ChallengeReply> challenge;
    AuthenticationChallenge asked;
    std::chrono::steady_clock::time_point challengeDeadline;
    bool parked = false;
    int challenges = 0;
    // The chain an answer that came later accepted: the next handshake accepts exactly that chain without asking.
    std::vector<Data> acceptedChain;

    // The proxy's Basic credential, when its address names one.
    std::string proxyCredential;

    ~Transfer() override {
        OPENSSL_cleanse(head.data(), head.size());
        OPENSSL_cleanse(proxyCredential.data(), proxyCredential.size());
    }

    bool onHead(long status, HeaderFields &fields) override {
        try {
            pending = HTTPURLResponse{urlText, status, std::move(fields)};
            if (!task->originalRequest().httpMethod.empty() && task->originalRequest().httpMethod != "HEAD") {
                const auto length = pending.allHeaderFields.find(std::string_view("Content-Length"));
                if (length != pending.allHeaderFields.end() && length->second.find(',') == std::string::npos &&
                    std::strtoull(length->second.c_str(), nullptr, 10) > bodyLimit) {
                    failure = tooLargeError("body", bodyLimit);
                    return false;
                }
            }
            task->setResponse(pending);
            session->judgeRedirect(*this);
            return !failure;
        } catch (...) {
            failure = exceptionError(std::current_exception());
            return false;
        }
    }

    bool onBody(const std::uint8_t *bytes, std::size_t length) override {
        try {
            bodyBytes += length;
            if (bodyBytes > bodyLimit) {
                failure = tooLargeError("body", bodyLimit);
                return false;
            }
            if (redirectTo) return true;  // the body of a redirect that is followed
            std::shared_ptr<URLSessionDelegate> delegate;
            {
                std::lock_guard<std::mutex> guard(session->mutex_);
                delegate = session->delegate_.lock();
            }
            if (delegate) delegate->didReceiveData(task, bytes, length);
            return true;
        } catch (...) {
            failure = exceptionError(std::current_exception());
            return false;
        }
    }
};

std::shared_ptr<Session> Session::create(const URLSessionConfiguration &configuration) {
    initialiseTLS();
    std::shared_ptr<Session> session(new Session(configuration));
    if (exitBegun.load() || !Workers::instance().start(session)) session->shutdownForExit();
    return session;
}

Session::Session(const URLSessionConfiguration &configuration)
    : configuration_(configuration), wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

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
    ended_.clear();
    kept_.clear();
    if (tls_) SSL_CTX_free(tls_);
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
        // The worker looks at its queue before it waits again: only a worker waiting in poll needs waking.
        if (!polling_) return;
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
        for (auto &transfer : transfers_) {
            if (transfer->task->taskIdentifier() == taskIdentifier) {
                cancelTransfer(*transfer);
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
        while (!transfers_.empty()) cancelTransfer(*transfers_.front());
        // The connections kept for reuse are closed.
        kept_.clear();
        std::shared_ptr<URLSessionDelegate> released;
        {
            std::lock_guard<std::mutex> guard(mutex_);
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
    std::vector<pollfd> polled;
    std::vector<Transfer *> order;
    for (;;) {
        std::deque<std::function<void()>> jobs;
        bool stopping;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            polling_ = false;
            if (exiting_) break;
            jobs.swap(jobs_);
            stopping = stopped_;
        }
        ended_.clear();
        for (auto &job : jobs) job();
        if (stopping && jobs.empty()) break;
        if (!jobs.empty()) continue;  // a job may have queued more; run them before waiting

        // Every transfer that can move on does, then the clocks of all are read.
        order.clear();
        for (auto &transfer : transfers_) order.push_back(transfer.get());
        auto present = [this](Transfer *t) {
            return std::any_of(transfers_.begin(), transfers_.end(), [t](const auto &p) { return p.get() == t; });
        };
        for (Transfer *transfer : order) {
            if (present(transfer) && !transfer->parked) drive(*transfer);
        }
        const auto now = Clock::now();
        order.clear();
        for (auto &transfer : transfers_) order.push_back(transfer.get());
        for (Transfer *transfer : order) {
            if (present(transfer) && !transfer->parked) checkClocks(*transfer, now);
        }
        std::optional<long> wait = resumeParked();
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (!jobs_.empty() || stopped_) continue;
            // From here on, whatever is posted wakes the worker.
            polling_ = true;
        }

        ended_.clear();
        polled.clear();
        polled.push_back(pollfd{wakeFd_, POLLIN, 0});
        bool busy = false;
        for (auto &transfer : transfers_) {
            if (transfer->parked) continue;
            busy = busy || transfer->again;
            if (transfer->phase == Transfer::Phase::resolving) {
                wait = std::min<long>(wait.value_or(50), 50);  // a look-up's answer also posts a wake-up
                continue;
            }
            if (transfer->connection && transfer->want)
                polled.push_back(pollfd{transfer->connection->fd, transfer->want, 0});
            // The rate of a transfer under way is read at least once a second anyway.
            auto deadline = transfer->totalDeadline;
            if (transfer->phase == Transfer::Phase::connecting) {
                deadline = std::min(deadline, transfer->attemptDeadline);
            } else if (transfer->phase != Transfer::Phase::sending && transfer->phase != Transfer::Phase::receiving) {
                deadline = std::min(deadline, transfer->connectDeadline);
            }
            const long left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
            wait = std::min<long>(wait.value_or(left), std::max(0L, left));
        }
        const int timeout = busy ? 0 : static_cast<int>(std::min(wait.value_or(1000), 1000L));
        const int ready = ::poll(polled.data(), polled.size(), timeout);
        if (ready > 0 && polled[0].revents != 0) {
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
    transfers_.clear();
    ended_.clear();
    kept_.clear();
    dropped.clear();
    released.reset();
}

SSL_CTX *Session::tlsContext(std::optional<Error> &error) {
    if (tls_) return tls_;
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
        error = transportError(kTransportErrorTLSConnect, "the TLS context cannot be made: " + tlsErrors());
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // A renegotiation on a reused connection would ask a transfer that has already ended; a resumed session would
    // skip the certificate decision, so there is none.
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_TICKET);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    // A kept connection holds no record buffers while it waits for its next request.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_RELEASE_BUFFERS);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    // Every certificate decision goes through the session's challenge.
    SSL_CTX_set_cert_verify_callback(ctx, &Session::onVerify, this);
    static const unsigned char alpn[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
    SSL_CTX_set_alpn_protos(ctx, alpn, sizeof alpn);
    const bool anchors =
        configuration_.caFile.empty() && configuration_.caPath.empty()
            ? SSL_CTX_set_default_verify_paths(ctx) == 1
            : SSL_CTX_load_verify_locations(ctx, configuration_.caFile.empty() ? nullptr : configuration_.caFile.c_str(),
                                            configuration_.caPath.empty() ? nullptr : configuration_.caPath.c_str()) == 1;
    if (!anchors) {
        error = transportError(kTransportErrorTrustStore,
                               "error setting certificate file: " + configuration_.caFile + " " + configuration_.caPath);
        ERR_clear_error();
        SSL_CTX_free(ctx);
        return nullptr;
    }
    tls_ = ctx;
    return tls_;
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
    const URLRequest &request = task->originalRequest();
    if (auto name = unsendableHeader(request.allHTTPHeaderFields)) {
        complete(task, transportError(kTransportErrorBadRequest, "the header field \"" + printableLogText(*name) +
                                                                     "\" is not a valid header line; nothing was sent"));
        return;
    }
    auto url = parseURL(request.url);
    if (!url) {
        const bool otherScheme = request.url.find("://") != std::string::npos && request.url.rfind("http", 0) != 0;
        complete(task, otherScheme ? transportError(kTransportErrorUnsupportedScheme,
                                                    "Protocol not supported or disabled")
                                   : transportError(kTransportErrorMalformedURL, "URL using bad/illegal format"));
        return;
    }
    if (request.httpMethod.empty() || unsendableHeader(HeaderFields{{request.httpMethod, ""}})) {
        complete(task, transportError(kTransportErrorBadRequest, "the request method is not a token"));
        return;
    }
    auto transfer = std::make_unique<Transfer>();
    transfer->task = task;
    transfer->session = this;
    transfer->url = std::move(*url);
    transfer->urlText = request.url;
    transfer->bodyLimit = request.maximumResponseSize.value_or(configuration_.maximumResponseSize);
    Transfer &t = *transfer;
    transfers_.push_back(std::move(transfer));
    applyRequest(t, false);
    begin(t, true);
}

void Session::applyRequest(Transfer &transfer, bool asGET) {
    const URLRequest &request = transfer.task->originalRequest();
    transfer.asGET = asGET;
    const std::string &method = asGET ? std::string("GET") : request.httpMethod;
    transfer.body = nullptr;
    const bool sendsBody = !asGET && method != "GET" && method != "HEAD";
    static const Data none;
    if (sendsBody) transfer.body = request.httpBody ? &*request.httpBody : &none;

    OPENSSL_cleanse(transfer.head.data(), transfer.head.size());
    std::string head;
    std::optional<Error> proxyError;
    OPENSSL_cleanse(transfer.proxyCredential.data(), transfer.proxyCredential.size());
    transfer.proxyCredential.clear();
    transfer.proxy = proxyFor(transfer.url, proxyError, transfer.proxyCredential);
    if (proxyError) transfer.failure = proxyError;
    // The head is made at its full size: its header values (credentials, sealed headers) leave no copies behind
    // in memory a growing text gave back.
    std::size_t room = 128 + method.size() + transfer.url.text().size() + transfer.url.hostHeader().size() +
                       transfer.proxyCredential.size();
    for (const auto &[name, value] : request.allHTTPHeaderFields) room += name.size() + value.size() + 4;
    head.reserve(room);
    // Through a proxy, a plain request names its whole address; a tunnel carries the usual form.
    const bool absolute = transfer.proxy && !transfer.url.tls();
    head.append(method).append(" ").append(absolute ? transfer.url.text() : transfer.url.target).append(" HTTP/1.1\r\n");
    if (!request.allHTTPHeaderFields.count(std::string_view("Host")))
        head.append("Host: ").append(transfer.url.hostHeader()).append("\r\n");
    bool hasAccept = false;
    for (const auto &[name, value] : request.allHTTPHeaderFields) {
        const bool describesBody =
            equalsIgnoringCase(name, "Content-Type") || equalsIgnoringCase(name, "Content-Length");
        // A request turned into a GET by a redirect carries no body, so nothing that describes one; the length
        // is always the body's own, and the body is never sent in another framing beside it.
        if ((asGET && describesBody) || equalsIgnoringCase(name, "Content-Length") ||
            equalsIgnoringCase(name, "Transfer-Encoding"))
            continue;
        if (equalsIgnoringCase(name, "Accept")) hasAccept = true;
        head.append(name).append(":");
        if (!value.empty()) head.append(" ").append(value);
        head.append("\r\n");
    }
    if (!hasAccept) head.append("Accept: */*\r\n");
    if (absolute && !transfer.proxyCredential.empty())
        head.append("Proxy-Authorization: ").append(transfer.proxyCredential).append("\r\n");
    if (transfer.body) head.append("Content-Length: ").append(std::to_string(transfer.body->size())).append("\r\n");
    head.append("\r\n");
    transfer.head = std::move(head);
    transfer.key = transfer.url.origin() + (transfer.proxy ? " via " + transfer.proxy->origin() : "");
}

void Session::begin(Transfer &transfer, bool mayReuse) {
    const auto now = Clock::now();
    const URLRequest &request = transfer.task->originalRequest();
    transfer.started = now;
    // As the transport always took them: no connect time-out means five minutes, no total one means none.
    const long connectMs = millisecondsOf(configuration_.timeoutIntervalForRequest);
    const long totalMs = millisecondsOf(request.timeoutInterval.value_or(configuration_.timeoutIntervalForResource));
    transfer.connectDeadline = now + std::chrono::milliseconds(connectMs > 0 ? connectMs : 300000);
    transfer.attemptDeadline = transfer.connectDeadline;
    transfer.totalDeadline = totalMs > 0 ? now + std::chrono::milliseconds(totalMs) : Clock::time_point::max();
    transfer.windowStart = now;
    transfer.windowBytes = 0;
    transfer.receivedBytes = 0;
    transfer.sent = 0;
    transfer.want = 0;
    transfer.again = true;
    transfer.pending = HTTPURLResponse{};
    transfer.bodyBytes = 0;
    const bool head = !transfer.asGET && request.httpMethod == "HEAD";
    transfer.reader.emplace(static_cast<std::size_t>(std::min<std::uint64_t>(
                                configuration_.maximumHeaderSize, std::numeric_limits<std::size_t>::max() / 2)),
                            head);
    transfer.connection.reset();
    transfer.reused = false;
    if (transfer.failure) {
        fail(transfer, *transfer.failure);
        return;
    }
    if (mayReuse) {
        if (auto kept = takeKept(transfer.key)) {
            transfer.connection = std::move(kept);
            transfer.reused = true;
            transfer.phase = Transfer::Phase::sending;
            return;
        }
    }
    const URLParts &target = transfer.proxy ? *transfer.proxy : transfer.url;
    transfer.phase = Transfer::Phase::resolving;
    transfer.nextAddress = 0;
    transfer.lastConnectFailure.clear();
    transfer.lookup = Lookup::start(target.host, target.port, wakeFd_);
}

void Session::connectNext(Transfer &transfer) {
    const URLParts &target = transfer.proxy ? *transfer.proxy : transfer.url;
    transfer.connection.reset();
    while (transfer.nextAddress < transfer.lookup->addresses.size()) {
        const auto &[address, length] = transfer.lookup->addresses[transfer.nextAddress++];
        const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            transfer.lastConnectFailure = systemText(errno);
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->key = transfer.key;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) != 0 && errno != EINPROGRESS) {
            transfer.lastConnectFailure = systemText(errno);
            continue;
        }
        transfer.connection = std::move(connection);
        transfer.phase = Transfer::Phase::connecting;
        transfer.want = POLLOUT;
        // With more addresses to try, one that never answers may take only half of the time that is left.
        const auto now = Clock::now();
        transfer.attemptDeadline = transfer.nextAddress < transfer.lookup->addresses.size()
                                       ? now + (transfer.connectDeadline - now) / 2
                                       : transfer.connectDeadline;
        return;
    }
    fail(transfer, transportError(kTransportErrorCannotConnect,
                                  "Failed to connect to " + target.host + " port " + std::to_string(target.port) +
                                      ": " + (transfer.lastConnectFailure.empty() ? "no address"
                                                                                   : transfer.lastConnectFailure)));
}

void Session::startTLS(Transfer &transfer) {
    std::optional<Error> error;
    SSL_CTX *ctx = tlsContext(error);
    if (!ctx) {
        fail(transfer, *error);
        return;
    }
    SSL *ssl = SSL_new(ctx);
    if (!ssl || SSL_set_fd(ssl, transfer.connection->fd) != 1) {
        if (ssl) SSL_free(ssl);
        fail(transfer, transportError(kTransportErrorTLSConnect, "TLS connect error: " + tlsErrors()));
        return;
    }
    transfer.connection->ssl = ssl;
    const bool literal = transfer.url.ipv6 || transfer.url.host.find_first_not_of("0123456789.") == std::string::npos;
    if (!literal) SSL_set_tlsext_host_name(ssl, transfer.url.host.c_str());
    transfer.phase = Transfer::Phase::handshaking;
    transfer.want = POLLOUT;
}

void Session::drive(Transfer &transfer) {
    transfer.again = false;
    using Phase = Transfer::Phase;
    using IO = Connection::IO;
    for (;;) {
        if (transfer.ended) return;
        switch (transfer.phase) {
            case Phase::parked:
                return;
            case Phase::resolving: {
                Lookup &lookup = *transfer.lookup;
                {
                    std::lock_guard<std::mutex> guard(lookup.mutex);
                    if (!lookup.done) return;
                }
                if (lookup.addresses.empty()) {
                    const URLParts &target = transfer.proxy ? *transfer.proxy : transfer.url;
                    fail(transfer, transportError(transfer.proxy ? kTransportErrorCannotResolveProxy
                                                                 : kTransportErrorCannotResolveHost,
                                                  std::string(transfer.proxy ? "Could not resolve proxy: "
                                                                             : "Could not resolve host: ") +
                                                      target.host + " (" + lookup.failure + ")"));
                    return;
                }
                connectNext(transfer);
                if (transfer.ended) return;
                break;
            }
            case Phase::connecting: {
                pollfd p{transfer.connection->fd, POLLOUT, 0};
                if (::poll(&p, 1, 0) == 0) return;
                int error = 0;
                socklen_t length = sizeof error;
                ::getsockopt(transfer.connection->fd, SOL_SOCKET, SO_ERROR, &error, &length);
                if (error != 0) {
                    transfer.lastConnectFailure = systemText(error);
                    connectNext(transfer);
                    if (transfer.ended) return;
                    break;
                }
                if (transfer.proxy && transfer.url.tls()) {
                    transfer.phase = Phase::tunnelling;
                    transfer.sent = 0;
                    transfer.tunnelReader.emplace(ResponseReader::kMaximumLine, true);
                } else if (transfer.url.tls()) {
                    startTLS(transfer);
                    if (transfer.ended) return;
                } else {
                    transfer.phase = Phase::sending;
                }
                break;
            }
            case Phase::tunnelling: {
                const std::string authority = transfer.url.authority(true);
                std::string request;
                request.reserve(64 + 2 * authority.size() + transfer.proxyCredential.size());
                request.append("CONNECT ").append(authority).append(" HTTP/1.1\r\nHost: ").append(authority).append("\r\n");
                if (!transfer.proxyCredential.empty())
                    request.append("Proxy-Authorization: ").append(transfer.proxyCredential).append("\r\n");
                request.append("\r\n");
                struct Wiped {
                    std::string &text;
                    ~Wiped() { OPENSSL_cleanse(text.data(), text.size()); }
                } wiped{request};
                std::string text;
                while (transfer.sent < request.size()) {
                    std::size_t put = 0;
                    const IO io = transfer.connection->write(
                        reinterpret_cast<const std::uint8_t *>(request.data()) + transfer.sent,
                        request.size() - transfer.sent, put, transfer.want, text);
                    if (io == IO::wait) return;
                    if (io != IO::done) {
                        fail(transfer, transportError(kTransportErrorSend, text));
                        return;
                    }
                    transfer.sent += put;
                }
                struct TunnelListener : ResponseReader::Listener {
                    long status = 0;
                    bool onHead(long s, HeaderFields &) override {
                        status = s;
                        return true;
                    }
                    bool onBody(const std::uint8_t *, std::size_t) override { return true; }
                } listener;
                // Read a byte at a time: what follows the proxy's answer belongs to the TLS handshake.
                while (transfer.tunnelReader->state() == ResponseReader::State::reading) {
                    std::uint8_t byte = 0;
                    std::size_t got = 0;
                    const IO io = transfer.connection->read(&byte, 1, got, transfer.want, text);
                    if (io == IO::wait) {
                        transfer.want = POLLIN;
                        return;
                    }
                    if (io != IO::done) {
                        fail(transfer, transportError(kTransportErrorCannotConnect, "the proxy closed the tunnel"));
                        return;
                    }
                    transfer.tunnelReader->feed(&byte, 1, listener);
                }
                if (transfer.tunnelReader->state() != ResponseReader::State::done || !transfer.tunnelReader->headRead() ||
                    listener.status / 100 != 2) {
                    fail(transfer, transportError(kTransportErrorCannotConnect,
                                                  "the proxy refused the tunnel (status " +
                                                      std::to_string(listener.status) + ")"));
                    return;
                }
                transfer.tunnelReader.reset();
                startTLS(transfer);
                if (transfer.ended) return;
                break;
            }
            case Phase::handshaking: {
                SSL *ssl = transfer.connection->ssl;
                SSL_set_app_data(ssl, &transfer);
                ERR_clear_error();
                const int rc = SSL_connect(ssl);
                if (rc == 1) {
                    SSL_set_app_data(ssl, nullptr);
                    // The host name is always checked, whatever the certificate decision was.
                    X509 *peer = SSL_get1_peer_certificate(ssl);
                    const std::string &host = transfer.url.host;
                    const bool matches = certificateNamesHost(peer, host);
                    if (peer) X509_free(peer);
                    if (!matches) {
                        fail(transfer, transportError(kTransportErrorPeerVerification,
                                                      "SSL: no alternative certificate subject name matches target "
                                                      "host name '" + host + "'"));
                        return;
                    }
                    transfer.phase = Phase::sending;
                    transfer.sent = 0;
                    break;
                }
                const int code = SSL_get_error(ssl, rc);
                if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) {
                    transfer.want = code == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
                    return;
                }
                SSL_set_app_data(ssl, nullptr);
                if (transfer.failure) {
                    fail(transfer, *transfer.failure);
                    return;
                }
                if (transfer.challenge && !transfer.parked) {
                    // The handshake failed for a challenge still waiting for its answer.
                    ERR_clear_error();
                    park(transfer);
                    return;
                }
                const long verified = SSL_get_verify_result(ssl);
                if (verified != X509_V_OK) {
                    ERR_clear_error();
                    fail(transfer, transportError(kTransportErrorPeerVerification,
                                                  std::string("SSL certificate problem: ") +
                                                      X509_verify_cert_error_string(verified)));
                    return;
                }
                const std::string text = code == SSL_ERROR_SYSCALL && errno != 0 ? systemText(errno) : tlsErrors();
                fail(transfer, transportError(kTransportErrorTLSConnect, "TLS connect error: " + text));
                return;
            }
            case Phase::sending: {
                std::string text;
                const std::size_t total = transfer.head.size() + (transfer.body ? transfer.body->size() : 0);
                while (transfer.sent < total) {
                    const bool inHead = transfer.sent < transfer.head.size();
                    const std::uint8_t *from =
                        inHead ? reinterpret_cast<const std::uint8_t *>(transfer.head.data()) + transfer.sent
                               : transfer.body->data() + (transfer.sent - transfer.head.size());
                    const std::size_t length =
                        inHead ? transfer.head.size() - transfer.sent : total - transfer.sent;
                    std::size_t put = 0;
                    const IO io = transfer.connection->write(from, length, put, transfer.want, text);
                    if (io == IO::wait) return;
                    if (io != IO::done) {
                        if (retryStale(transfer)) return;
                        fail(transfer, transportError(kTransportErrorSend, text.empty() ? "Send failure" : text));
                        return;
                    }
                    transfer.sent += put;
                    transfer.windowBytes += put;
                }
                transfer.phase = Phase::receiving;
                transfer.want = POLLIN;
                break;
            }
            case Phase::receiving: {
                ResponseReader &reader = *transfer.reader;
                std::uint8_t buffer[16 * 1024];
                std::size_t slice = 0;
                std::string text;
                while (reader.state() == ResponseReader::State::reading) {
                    if (slice >= kReadSlice) {
                        transfer.again = true;
                        return;
                    }
                    std::size_t got = 0;
                    const IO io = transfer.connection->read(buffer, sizeof buffer, got, transfer.want, text);
                    if (io == IO::wait) return;
                    if (io == IO::failed) {
                        if (retryStale(transfer)) return;
                        fail(transfer, transportError(kTransportErrorReceive, text));
                        return;
                    }
                    if (io == IO::ended || io == IO::cutShort) {
                        if (retryStale(transfer)) return;
                        reader.end(io == IO::cutShort);
                        break;
                    }
                    slice += got;
                    transfer.windowBytes += got;
                    transfer.receivedBytes += got;
                    const std::size_t used = reader.feed(buffer, got, transfer);
                    // Bytes beyond the response: the connection is not used again.
                    if (used < got && reader.state() == ResponseReader::State::done) transfer.connection.reset();
                }
                switch (reader.state()) {
                    case ResponseReader::State::done:
                        succeed(transfer);
                        return;
                    case ResponseReader::State::failed:
                        fail(transfer, reader.error());
                        return;
                    default:
                        fail(transfer, transfer.failure.value_or(
                                           transportError(kTransportErrorReceiving, "the response was refused")));
                        return;
                }
            }
        }
    }
}

bool Session::retryStale(Transfer &transfer) {
    if (!transfer.reused || transfer.retried || transfer.reader->started()) return false;
    transfer.retried = true;
    begin(transfer, false);
    return true;
}

void Session::checkClocks(Transfer &transfer, Clock::time_point now) {
    using Phase = Transfer::Phase;
    const auto elapsed = [&] {
        return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now - transfer.started).count());
    };
    if (now >= transfer.totalDeadline) {
        fail(transfer, transportError(kTransportErrorTimedOut, "Operation timed out after " + elapsed() +
                                                                   " milliseconds with " +
                                                                   std::to_string(transfer.bodyBytes) +
                                                                   " bytes received"));
        return;
    }
    // The rate is measured from when the request starts to go out.
    if (transfer.phase != Phase::sending && transfer.phase != Phase::receiving) {
        transfer.windowStart = now;
        transfer.windowBytes = 0;
    }
    switch (transfer.phase) {
        case Phase::resolving:
            if (now >= transfer.connectDeadline)
                fail(transfer, transportError(kTransportErrorTimedOut, "Resolving timed out after " + elapsed() +
                                                                           " milliseconds"));
            return;
        case Phase::connecting:
            if (now >= transfer.connectDeadline) {
                fail(transfer, transportError(kTransportErrorTimedOut,
                                              "Connection timed out after " + elapsed() + " milliseconds"));
            } else if (now >= transfer.attemptDeadline) {
                transfer.lastConnectFailure = "timed out";
                connectNext(transfer);
            }
            return;
        case Phase::tunnelling:
        case Phase::handshaking:
            if (now >= transfer.connectDeadline)
                fail(transfer, transportError(kTransportErrorTimedOut,
                                              "Connection timed out after " + elapsed() + " milliseconds"));
            return;
        case Phase::sending:
        case Phase::receiving: {
            // Less than the lowest rate over the request time-out: stalled.
            const long seconds = std::max(1L, static_cast<long>(configuration_.timeoutIntervalForRequest));
            const long rate = std::max(1L, configuration_.lowSpeedLimit);
            if (now - transfer.windowStart < std::chrono::seconds(seconds)) return;
            if (transfer.windowBytes < static_cast<std::uint64_t>(rate) * static_cast<std::uint64_t>(seconds)) {
                fail(transfer, transportError(kTransportErrorTimedOut,
                                              "Operation too slow. Less than " + std::to_string(rate) +
                                                  " bytes/sec transferred the last " + std::to_string(seconds) +
                                                  " seconds"));
                return;
            }
            transfer.windowStart = now;
            transfer.windowBytes = 0;
            return;
        }
        case Phase::parked:
            return;
    }
}

void Session::judgeRedirect(Transfer &transfer) {
    const HTTPURLResponse &response = transfer.pending;
    auto target = redirectLocation(response);
    if (!target) return;
    // Only within the request's own origin, and only over https: the body and the request's own headers
    // (session identifiers, sealed headers) never go anywhere else. Any other redirect is the final response.
    auto origin = originOf(transfer.task->originalRequest().url);
    if (!origin || origin->rfind("https://", 0) != 0 || originOf(*target) != origin) return;
    if (transfer.redirects >= configuration_.maximumRedirects) {
        transfer.failure = transportError(kTransportErrorTooManyRedirects,
                                          "more than " + std::to_string(configuration_.maximumRedirects) + " redirects");
        return;
    }
    const std::string &method = transfer.task->originalRequest().httpMethod;
    transfer.redirectTo = std::move(target);
    // As browsers do: "see other" always, and "moved" or "found" after a POST, continue as a GET.
    transfer.redirectAsGET =
        method != "HEAD" && (response.statusCode == 303 || (method == "POST" && response.statusCode <= 302));
}

int Session::onVerify(X509_STORE_CTX *ctx, void * /*user*/) {
    auto *ssl = static_cast<SSL *>(X509_STORE_CTX_get_ex_data(ctx, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto *transfer = ssl ? static_cast<Transfer *>(SSL_get_app_data(ssl)) : nullptr;
    if (!transfer) {
        X509_STORE_CTX_set_error(ctx, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
    }
    try {
        if (transfer->session->decideServerTrust(*transfer, ctx)) {
            X509_STORE_CTX_set_error(ctx, X509_V_OK);
            return 1;
        }
    } catch (...) {
        transfer->failure = exceptionError(std::current_exception());
    }
    X509_STORE_CTX_set_error(ctx, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
}

namespace {

AuthenticationChallenge serverTrustChallenge(X509_STORE_CTX *ctx, const URLParts &url) {
    std::vector<Certificate> presented;
    STACK_OF(X509) *sent = X509_STORE_CTX_get0_untrusted(ctx);
    for (int i = 0; sent && i < sk_X509_num(sent); ++i)
        presented.push_back(Certificate::fromX509(sk_X509_value(sent, i)));
    if (presented.empty() && X509_STORE_CTX_get0_cert(ctx)) {
        presented.push_back(Certificate::fromX509(X509_STORE_CTX_get0_cert(ctx)));
    }

    AuthenticationChallenge challenge;
    challenge.protectionSpace.host = url.host;
    challenge.protectionSpace.port = url.port;
    challenge.protectionSpace.authenticationMethod = kAuthenticationMethodServerTrust;
    challenge.protectionSpace.serverTrust =
        std::make_shared<ServerTrust>(std::move(presented), X509_STORE_CTX_get0_store(ctx));
    return challenge;
}

Error unansweredChallengeError(double seconds) {
    return transportError(kTransportErrorTimedOut, "the server-trust challenge was not answered within " +
                                                       std::to_string(static_cast<long>(seconds)) + " s");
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
    AuthenticationChallenge challenge = serverTrustChallenge(ctx, transfer.url);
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
        transfer.failure = transportError(kTransportErrorPeerVerification,
                                          "the server presented a different certificate chain on each connection");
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

void Session::park(Transfer &transfer) {
    transfer.connection.reset();
    transfer.parked = true;
    transfer.phase = Transfer::Phase::parked;
    transfer.failure.reset();
    transfer.pending = HTTPURLResponse{};
    transfer.bodyBytes = 0;
}

std::optional<long> Session::resumeParked() {
    std::optional<long> wait;
    std::vector<std::pair<Transfer *, Error>> ended;
    std::vector<Transfer *> resumed;
    const auto now = std::chrono::steady_clock::now();
    for (auto &transfer : transfers_) {
        if (!transfer->parked) continue;
        std::optional<ChallengeAnswer> answer;
        {
            std::lock_guard<std::mutex> guard(transfer->challenge->mutex);
            if (!transfer->challenge->answer && now >= transfer->challengeDeadline) {
                // Unanswered in time: refused, and an answer that comes later changes nothing.
                transfer->challenge->answer.emplace(ChallengeDisposition::cancelAuthenticationChallenge, std::nullopt);
                ended.emplace_back(transfer.get(),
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
            ended.emplace_back(transfer.get(),
                               transportError(kTransportErrorPeerVerification,
                                              "SSL certificate problem: the server-trust challenge refused the chain"));
            continue;
        }
        // Connect again; the handshake accepts the chain that was answered for.
        transfer->acceptedChain = chainOf(transfer->asked);
        resumed.push_back(transfer.get());
    }
    for (Transfer *transfer : resumed) begin(*transfer, false);
    for (auto &[transfer, error] : ended) end(*transfer, error);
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

void Session::succeed(Transfer &transfer) {
    if (transfer.connection && transfer.reader->keepAlive() && !transfer.failure)
        keep(std::move(transfer.connection));
    transfer.connection.reset();
    if (!transfer.failure && transfer.redirectTo) {
        auto target = parseURL(*transfer.redirectTo);
        if (target) {
            transfer.url = std::move(*target);
            transfer.urlText = *transfer.redirectTo;
            const bool asGET = transfer.asGET || transfer.redirectAsGET;
            transfer.redirectTo.reset();
            transfer.redirectAsGET = false;
            ++transfer.redirects;
            transfer.task->setRedirectCount(transfer.redirects);
            transfer.retried = false;
            applyRequest(transfer, asGET);
            begin(transfer, true);
            return;
        }
        transfer.failure = transportError(kTransportErrorMalformedURL, "the redirect's address cannot be used");
    }
    end(transfer, transfer.failure);
}

void Session::fail(Transfer &transfer, Error error) {
    transfer.connection.reset();
    end(transfer, transfer.failure ? *transfer.failure : error);
}

void Session::end(Transfer &transfer, const std::optional<Error> &error) {
    auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](const auto &p) { return p.get() == &transfer; });
    if (it == transfers_.end()) return;
    ended_.push_back(std::move(*it));
    transfers_.erase(it);
    transfer.ended = true;
    transfer.connection.reset();
    complete(transfer.task, error);
}

void Session::cancelTransfer(Transfer &transfer) {
    end(transfer, cancelledError());
}

void Session::keep(std::unique_ptr<Connection> connection) {
    connection->keptSince = Clock::now();
    kept_.push_back(std::move(connection));
    if (kept_.size() > kKeptConnections) kept_.erase(kept_.begin());
}

std::unique_ptr<Session::Connection> Session::takeKept(const std::string &key) {
    const auto now = Clock::now();
    kept_.erase(std::remove_if(kept_.begin(), kept_.end(),
                               [&](const auto &c) { return now - c->keptSince > kKeptConnectionAge; }),
                kept_.end());
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
        if ((*it)->key != key) continue;
        std::unique_ptr<Connection> connection = std::move(*it);
        kept_.erase(std::next(it).base());
        if (connection->stillUsable()) return connection;
        return takeKept(key);
    }
    return nullptr;
}

}  // namespace mwhttp::detail
