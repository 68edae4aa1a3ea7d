#include "LocalWebService/BoundedServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>

namespace localservice {

namespace {

using Clock = std::chrono::steady_clock;

// TLS 1.2 offers forward-secret key exchange with AEAD ciphers only; TLS 1.3's suites are all of that kind.
constexpr const char *kTls12Ciphers =
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:"
    "ECDHE-RSA-CHACHA20-POLY1305:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256";
constexpr int kLingerMs = 2000;
constexpr long long kCrowdCheckMs = 100;
constexpr size_t kMaxLingerBytes = 64 * 1024 * 1024;
constexpr const char *kTls13Suites = "TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256";

// One request on a connection: how much of it was read, what it may still read, and until when.
struct Exchange {
    bool in_body = false;  // the head is read and checked
    bool no_body = false;  // neither a length nor chunks: the body is empty
    size_t read = 0;       // bytes read in the current part (head or body)
    size_t head_limit = 0, body_limit = 0;
    Clock::time_point deadline;  // of the head, then of the body
    bool over_head = false, over_body = false;
    bool close = false;  // the connection ends after the answer
};

// The exchange the calling pool thread is serving; the routing hooks find it here.
thread_local Exchange *current = nullptr;

Clock::time_point after_ms(int ms) {
    return Clock::now() + std::chrono::milliseconds(ms);
}

bool all_digits(const std::string &s) {
    return !s.empty() && s.size() <= 18 && s.find_first_not_of("0123456789") == std::string::npos;
}

bool equal_ignoring_case(const std::string &a, const char *b) {
    return a.size() == std::char_traits<char>::length(b) &&
           std::equal(a.begin(), a.end(), b, [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// A TLS connection whose reads and writes never wait past the exchange's deadlines or the server's stop.
class TlsStream final : public httplib::Stream {
public:
    // `crowded` tells whether the pool is nearly all taken.
    TlsStream(int fd, SSL *ssl, int stop_fd, const ServerLimits &limits, std::function<bool()> crowded)
        : fd_(fd), ssl_(ssl), stop_fd_(stop_fd), limits_(limits), crowded_(std::move(crowded)) {}

    void begin(Exchange *exchange) { exchange_ = exchange; }

    // The phases in which a connection has not yet said what it wants (handshake, head, keep-alive wait) begin
    // here; while the pool is crowded such a phase may last only `hurried_ms`.
    void hurry_from_now() { hurry_from_ = Clock::now(); }

    // true when the socket is ready for `events` (or failed) before `until`; false on time-out, on stop, or when
    // `may_hurry` and a crowded pool has waited long enough.
    bool wait(short events, Clock::time_point until, bool may_hurry) const {
        const auto hurried = hurry_from_ + std::chrono::milliseconds(limits_.hurried_ms);
        for (;;) {
            const auto now = Clock::now();
            if (may_hurry && now >= hurried && crowded_()) return false;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
            if (left <= 0) return false;
            if (may_hurry) left = std::min<long long>(left, kCrowdCheckMs);  // look at the pool now and then
            pollfd fds[2] = {{fd_, events, 0}, {stop_fd_, POLLIN, 0}};
            const int n = ::poll(fds, 2, static_cast<int>(std::min<long long>(left, INT_MAX)));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 || (n > 0 && fds[1].revents != 0)) return false;
            if (n > 0) return fds[0].revents != 0;
        }
    }

    // Completes the server side of the handshake before `until`.
    bool handshake(Clock::time_point until) {
        hurry_from_now();
        for (;;) {
            ERR_clear_error();
            const int r = SSL_accept(ssl_);
            if (r == 1) return true;
            if (!wait_for(SSL_get_error(ssl_, r), until, true)) return false;
        }
    }

    bool is_readable() const override {
        return SSL_pending(ssl_) > 0 || wait(POLLIN, after_ms(limits_.read_idle_ms), false);
    }
    bool is_writable() const override { return wait(POLLOUT, after_ms(limits_.write_ms), false); }

    ssize_t read(char *ptr, size_t size) override {
        if (exchange_ == nullptr) return -1;
        Exchange &e = *exchange_;
        if (e.in_body && e.no_body) return 0;
        const size_t limit = e.in_body ? e.body_limit : e.head_limit;
        if (e.read >= limit) {
            (e.in_body ? e.over_body : e.over_head) = true;
            return -1;
        }
        size = std::min({size, limit - e.read, static_cast<size_t>(INT_MAX)});
        for (;;) {
            ERR_clear_error();
            const int n = SSL_read(ssl_, ptr, static_cast<int>(size));
            if (n > 0) {
                e.read += static_cast<size_t>(n);
                return n;
            }
            const int error = SSL_get_error(ssl_, n);
            if (error == SSL_ERROR_ZERO_RETURN) return 0;
            // In a body a pause may last read_idle_ms, within the body's deadline; a head has its deadline alone.
            const auto until = e.in_body ? std::min(e.deadline, after_ms(limits_.read_idle_ms)) : e.deadline;
            if (!wait_for(error, until, !e.in_body)) return -1;
        }
    }

    ssize_t write(const char *ptr, size_t size) override {
        const auto until = after_ms(limits_.write_ms);
        size_t done = 0;
        while (done < size) {
            ERR_clear_error();
            const int n = SSL_write(ssl_, ptr + done, static_cast<int>(std::min(size - done, size_t{1} << 30)));
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (!wait_for(SSL_get_error(ssl_, n), until, false)) return -1;
        }
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override { address(false, ip, port); }
    void get_local_ip_and_port(std::string &ip, int &port) const override { address(true, ip, port); }
    socket_t socket() const override { return fd_; }

private:
    // Waits as an OpenSSL call that could not go on asks; false when it failed otherwise.
    bool wait_for(int ssl_error, Clock::time_point until, bool may_hurry) const {
        if (ssl_error == SSL_ERROR_WANT_READ) return wait(POLLIN, until, may_hurry);
        if (ssl_error == SSL_ERROR_WANT_WRITE) return wait(POLLOUT, until, may_hurry);
        return false;
    }

    void address(bool local, std::string &ip, int &port) const {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        auto *sa = reinterpret_cast<sockaddr *>(&addr);
        if ((local ? ::getsockname(fd_, sa, &len) : ::getpeername(fd_, sa, &len)) != 0) return;
        char text[INET6_ADDRSTRLEN] = {};
        if (addr.ss_family == AF_INET) {
            const auto *in = reinterpret_cast<const sockaddr_in *>(&addr);
            ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            port = ntohs(in->sin_port);
        } else if (addr.ss_family == AF_INET6) {
            const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&addr);
            ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
            port = ntohs(in6->sin6_port);
        }
        ip = text;
    }

    int fd_;
    SSL *ssl_;
    int stop_fd_;
    const ServerLimits &limits_;
    std::function<bool()> crowded_;
    Exchange *exchange_ = nullptr;
    Clock::time_point hurry_from_ = Clock::now();
};

}  // namespace

BoundedServer::BoundedServer(const std::string &chain_file, const std::string &key_file, ServerLimits limits)
    : limits_(limits) {
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (ctx_ != nullptr) {
        SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
        SSL_CTX_set_options(
            ctx_, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_TICKET);
        SSL_CTX_set_mode(ctx_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        SSL_CTX_set_num_tickets(ctx_, 0);  // no resumption: nothing is sent that the peer did not ask for
        if (SSL_CTX_set_cipher_list(ctx_, kTls12Ciphers) != 1 || SSL_CTX_set_ciphersuites(ctx_, kTls13Suites) != 1 ||
            SSL_CTX_use_certificate_chain_file(ctx_, chain_file.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx_, key_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_check_private_key(ctx_) != 1) {
            SSL_CTX_free(ctx_);
            ctx_ = nullptr;
        }
    }
    ERR_clear_error();
    set_payload_max_length(limits_.max_body_bytes);

    // The head is complete here: check its size and framing, and let the body be read under its own limits.
    set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        Exchange *e = current;
        if (e == nullptr) return HandlerResponse::Unhandled;
        e->in_body = true;
        e->read = 0;
        e->deadline = after_ms(limits_.body_ms);
        auto refuse = [&](int status) {
            res.status = status;
            e->close = true;
            return HandlerResponse::Handled;
        };
        // cpp-httplib adds the addresses of both ends as headers of its own; only the peer's count.
        size_t sent = req.headers.size();
        for (const char *own : {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"})
            sent -= std::min(sent, req.get_header_value_count(own));
        if (sent > limits_.max_headers) return refuse(431);
        const size_t lengths = req.get_header_value_count("Content-Length");
        const size_t encodings = req.get_header_value_count("Transfer-Encoding");
        if (lengths > 1 || encodings > 1 || (lengths == 1 && encodings == 1)) return refuse(400);
        if (encodings == 1 && !equal_ignoring_case(req.get_header_value("Transfer-Encoding"), "chunked"))
            return refuse(501);
        if (lengths == 1) {
            const std::string length = req.get_header_value("Content-Length");
            if (!all_digits(length)) return refuse(400);
            if (std::stoull(length) > limits_.max_body_bytes) return refuse(413);
        }
        e->no_body = lengths == 0 && encodings == 0;
        return HandlerResponse::Unhandled;
    });
    // A client that waits for leave to send its body hears the refusal of a body past the cap instead.
    set_expect_100_continue_handler([this](const httplib::Request &req, httplib::Response &res) {
        const std::string length = req.get_header_value("Content-Length");
        if (!all_digits(length) || std::stoull(length) <= limits_.max_body_bytes) return 100;
        if (current != nullptr) current->close = true;
        res.status = 413;
        return 413;
    });
    // A request refused while it was read ends its connection, and one cut off at a limit says which.
    set_error_handler(HandlerWithResponse([](const httplib::Request &, httplib::Response &res) {
        Exchange *e = current;
        if (e == nullptr) return HandlerResponse::Unhandled;
        if (e->over_body) res.status = 413;
        if (e->over_head) res.status = 431;
        if (!e->in_body || e->over_body) e->close = true;
        return HandlerResponse::Unhandled;
    }));
    set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
        res = httplib::Response();
        res.status = 500;
    });
}

BoundedServer::~BoundedServer() {
    if (ctx_ != nullptr) SSL_CTX_free(ctx_);
    if (stop_fd_ >= 0) ::close(stop_fd_);
}

bool BoundedServer::is_valid() const {
    return ctx_ != nullptr && stop_fd_ >= 0;
}

void BoundedServer::post(const std::string &pattern, Handler handler) {
    const size_t cap = limits_.max_body_bytes;
    Post(pattern,
         [cap, handler](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
             std::string body;
             bool over = false;
             const bool whole = reader([&](const char *data, size_t size) {
                 if (size > cap - body.size()) {
                     over = true;
                     return false;
                 }
                 body.append(data, size);
                 return true;
             });
             Exchange *e = current;
             if (!whole) {
                 if (e != nullptr) e->close = true;
                 res = httplib::Response();
                 res.status = over || (e != nullptr && e->over_body) ? 413 : 400;
                 return;
             }
             httplib::Request whole_request = req;
             whole_request.body = std::move(body);
             handler(whole_request, res);
         });
}

int BoundedServer::bind_loopback(int port) {
    const int bound = port == 0 ? bind_to_any_port("127.0.0.1") : (bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) return -1;
    if (::listen(svr_sock_, limits_.backlog) != 0) return -1;
    return bound;
}

void BoundedServer::shutdown() {
    stopping_ = true;
    const uint64_t one = 1;
    if (::write(stop_fd_, &one, sizeof one) < 0) {
        // the counter is already set
    }
    stop();
}

bool BoundedServer::process_and_close_socket(socket_t sock) {
    busy_ += 1;
    ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
    const int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    SSL *ssl = stopping_ || ctx_ == nullptr ? nullptr : SSL_new(ctx_);
    bool linger = false;
    if (ssl != nullptr && SSL_set_fd(ssl, sock) == 1) {
        // Nearly every thread of the pool is taken: a connection that has not said what it wants must hurry.
        const size_t crowd = limits_.workers - limits_.workers / 4;
        TlsStream stream(sock, ssl, stop_fd_, limits_, [this, crowd] { return busy_.load() >= crowd; });
        if (stream.handshake(after_ms(limits_.handshake_ms))) {
            for (size_t n = 0; n < limits_.requests_per_connection && !stopping_; ++n) {
                stream.hurry_from_now();
                if (n > 0 && SSL_pending(ssl) == 0 && !stream.wait(POLLIN, after_ms(limits_.keep_alive_ms), true))
                    break;
                stream.hurry_from_now();
                Exchange exchange;
                exchange.head_limit = limits_.max_head_bytes;
                // Chunk framing comes on top of the body; the body itself is capped exactly where it is read.
                exchange.body_limit = limits_.max_body_bytes + limits_.max_body_bytes / 8 + limits_.max_head_bytes;
                exchange.deadline = after_ms(limits_.head_ms);
                stream.begin(&exchange);
                current = &exchange;
                bool closed = false;
                const bool answered =
                    process_request(stream, n + 1 == limits_.requests_per_connection, closed, nullptr);
                current = nullptr;
                stream.begin(nullptr);
                if (!answered || closed || exchange.close) {
                    linger = answered && exchange.close;
                    break;
                }
            }
            ERR_clear_error();
            SSL_shutdown(ssl);
        }
    }
    // A refused request may still be on its way: what is left of it is read and dropped for a moment, so that
    // the peer reads the answer before the connection closes, rather than a reset.
    if (linger && ::shutdown(sock, SHUT_WR) == 0) {
        const auto until = after_ms(kLingerMs);
        char sink[16384];
        size_t dropped = 0;
        while (dropped < kMaxLingerBytes) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            pollfd fds[2] = {{sock, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
            if (left <= 0 || ::poll(fds, 2, static_cast<int>(left)) <= 0 || fds[1].revents != 0) break;
            const ssize_t n = ::recv(sock, sink, sizeof sink, 0);
            if (n <= 0) break;
            dropped += static_cast<size_t>(n);
        }
    }
    if (ssl != nullptr) SSL_free(ssl);
    ERR_clear_error();
    ::close(sock);
    busy_ -= 1;
    return true;
}

}  // namespace localservice
