#include "QuenlockHelper/Bridge/QLHTTPServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "QuenlockHelper/Bridge/ProxyProtocol.h"

namespace quenlockhelper::bridge {

namespace {

using Clock = std::chrono::steady_clock;

void signal(int fd) {
    const std::uint64_t one = 1;
    (void)!::write(fd, &one, sizeof one);
}

void drain(int fd) {
    std::uint64_t count = 0;
    (void)!::read(fd, &count, sizeof count);
}

std::string sslError() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "no detail";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// The client's leaf alone decides: whatever chain it sent, and whatever OpenSSL's own chain checks would say.
int verifyLeaf(X509_STORE_CTX *store, void *arg) {
    const auto *check = static_cast<const QLHTTPServer::CertVerifyFunc *>(arg);
    X509 *leaf = X509_STORE_CTX_get0_cert(store);
    if (!leaf || !check || !*check) {
        X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
        return 0;
    }
    std::string pem;
    if (BIO *bio = BIO_new(BIO_s_mem())) {
        if (PEM_write_bio_X509(bio, leaf) == 1) {
            char *data = nullptr;
            const long size = BIO_get_mem_data(bio, &data);
            if (size > 0) pem.assign(data, static_cast<std::size_t>(size));
        }
        BIO_free(bio);
    }
    std::uint16_t peerPort = 0;
    auto *ssl = static_cast<SSL *>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    if (const int fd = ssl ? SSL_get_fd(ssl) : -1; fd >= 0) {
        sockaddr_in peer{};
        socklen_t length = sizeof(peer);
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) == 0 && peer.sin_family == AF_INET) {
            peerPort = ntohs(peer.sin_port);
        }
    }
    if (pem.empty() || !(*check)(pem, peerPort)) {
        X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
        return 0;
    }
    return 1;
}

}  // namespace

struct QLHTTPServer::Connection {
    ConnectionId id = 0;
    std::uint16_t peerPort = 0;
    int fd = -1;
    int wake = -1;
    std::mutex mutex;
    std::deque<hearthcore::SecretString> outbound;
    std::size_t queuedBytes = 0;
    bool closed = false;
};

QLHTTPServer::QLHTTPServer() = default;

QLHTTPServer::~QLHTTPServer() {
    stop();
}

void QLHTTPServer::post(std::function<void()> task) {
    if (config_.deliver) {
        config_.deliver(std::move(task));
    } else {
        hearthcore::Queue::main()->async(std::move(task));
    }
}

bool QLHTTPServer::start(Configuration configuration, std::string &error) {
    if (isRunning()) {
        error = "the server is running";
        return false;
    }
    config_ = std::move(configuration);
    stopping_ = false;
    context_ = SSL_CTX_new(TLS_server_method());
    if (!context_) {
        error = "no TLS context: " + sslError();
        return false;
    }
    auto fail = [&](std::string reason) {
        error = std::move(reason);
        SSL_CTX_free(context_);
        context_ = nullptr;
        for (int *fd : {&listener_, &stopFd_, &reapFd_}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
        return false;
    };
    SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(context_, TLS1_2_VERSION);
    if (SSL_CTX_set_cipher_list(context_, kCipherList) != 1) return fail("cipher list refused: " + sslError());
    SSL_CTX_set_options(
        context_, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
    SSL_CTX_set_session_cache_mode(context_, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    SSL_CTX_set_cert_verify_callback(context_, verifyLeaf, &config_.certVerifyFunc);

    {
        BIO *bio = BIO_new_mem_buf(config_.certificatePem.data(), static_cast<int>(config_.certificatePem.size()));
        X509 *cert = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(bio);
        const bool used = cert && SSL_CTX_use_certificate(context_, cert) == 1;
        X509_free(cert);
        if (!used) return fail("the server certificate cannot be used: " + sslError());
    }
    {
        BIO *bio = BIO_new_mem_buf(config_.privateKeyPem.data(), static_cast<int>(config_.privateKeyPem.size()));
        EVP_PKEY *key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(bio);
        const bool used = key && SSL_CTX_use_PrivateKey(context_, key) == 1;
        EVP_PKEY_free(key);
        if (!used || SSL_CTX_check_private_key(context_) != 1) {
            return fail("the server key cannot be used: " + sslError());
        }
    }

    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0) return fail(std::string("no socket: ") + std::strerror(errno));
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(config_.port);
    if (::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        return fail("cannot bind 127.0.0.1:" + std::to_string(config_.port) + ": " + std::strerror(errno));
    }
    if (::listen(listener_, 64) != 0) return fail(std::string("cannot listen: ") + std::strerror(errno));
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
    port_ = ntohs(address.sin_port);
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    reapFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0 || reapFd_ < 0) return fail(std::string("no eventfd: ") + std::strerror(errno));
    acceptor_ = std::thread([this] { acceptLoop(); });
    QL_LOG_INFO("TLS message server listening on 127.0.0.1:{}", port_);
    return true;
}

void QLHTTPServer::stop() {
    if (listener_ < 0) return;
    stopping_ = true;
    signal(stopFd_);
    if (acceptor_.joinable()) acceptor_.join();
    std::map<ConnectionId, std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
    }
    for (auto &[id, thread] : threads) {
        if (thread.joinable()) thread.join();
    }
    {
        std::lock_guard lock(mutex_);
        connections_.clear();
        ended_.clear();
        relayPorts_.clear();
    }
    ::close(listener_);
    listener_ = -1;
    ::close(stopFd_);
    stopFd_ = -1;
    ::close(reapFd_);
    reapFd_ = -1;
    SSL_CTX_free(context_);
    context_ = nullptr;
    QL_LOG_INFO("TLS message server stopped");
}

int QLHTTPServer::openRelayConnection(std::string &error) {
    if (!isRunning()) {
        error = "the server is not running";
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("no socket: ") + std::strerror(errno);
        return -1;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    // The source port is fixed before the connection exists, so that it is registered before the server can
    // accept it; while this socket holds the port no other socket can connect from it.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0) {
        error = std::string("cannot bind the relay's socket: ") + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    const std::uint16_t sourcePort = ntohs(local.sin_port);
    {
        std::lock_guard lock(mutex_);
        relayPorts_.insert(sourcePort);
    }
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server.sin_port = htons(port_);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&server), sizeof server) != 0) {
        error = std::string("cannot connect to the TLS server: ") + std::strerror(errno);
        std::lock_guard lock(mutex_);
        relayPorts_.erase(sourcePort);
        ::close(fd);
        return -1;
    }
    return fd;
}

bool QLHTTPServer::send(ConnectionId id, std::string_view message) {
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard lock(mutex_);
        const auto found = connections_.find(id);
        if (found == connections_.end()) return false;
        connection = found->second;
    }
    {
        std::lock_guard lock(connection->mutex);
        if (connection->closed) return false;
        auto frame = ProxyProtocol::encodeFrame(message);
        if (connection->queuedBytes + frame.size() > config_.maxQueuedBytes) {
            QL_LOG_WARNING("connection {}: outbound queue full, {} bytes refused", id, frame.size());
            return false;
        }
        connection->queuedBytes += frame.size();
        connection->outbound.push_back(std::move(frame));
        // Under the lock: finish() closes the descriptor under it, so its number is never one reused since.
        signal(connection->wake);
    }
    return true;
}

bool QLHTTPServer::hasConnection(ConnectionId id) {
    std::lock_guard lock(mutex_);
    return connections_.count(id) == 1;
}

std::optional<std::uint16_t> QLHTTPServer::peerPort(ConnectionId id) {
    std::lock_guard lock(mutex_);
    const auto found = connections_.find(id);
    if (found == connections_.end()) return std::nullopt;
    return found->second->peerPort;
}

void QLHTTPServer::acceptLoop() {
    for (;;) {
        pollfd fds[3] = {{listener_, POLLIN, 0}, {stopFd_, POLLIN, 0}, {reapFd_, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0 && errno != EINTR) break;
        if (stopping_) break;
        if (fds[2].revents & POLLIN) drain(reapFd_);
        {
            // Threads of ended connections are joined here, never by themselves.
            std::lock_guard lock(mutex_);
            for (const ConnectionId id : ended_) {
                const auto found = threads_.find(id);
                if (found == threads_.end()) continue;
                if (found->second.joinable()) found->second.join();
                threads_.erase(found);
            }
            ended_.clear();
        }
        if (!(fds[0].revents & POLLIN)) continue;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(listener_, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) continue;
        // Small records both ways, each waited for: sent at once rather than held for the peer's acknowledgement.
        const int noDelay = 1;
        (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        const std::uint16_t peerPort = ntohs(peer.sin_port);
        bool admitted = false;
        std::shared_ptr<Connection> connection;
        {
            std::lock_guard lock(mutex_);
            if (peer.sin_family == AF_INET && peer.sin_addr.s_addr == htonl(INADDR_LOOPBACK) &&
                relayPorts_.erase(peerPort) == 1) {
                admitted = true;
                connection = std::make_shared<Connection>();
                connection->id = nextId_++;
                connection->peerPort = peerPort;
                connection->fd = fd;
                connection->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
                connections_[connection->id] = connection;
            }
        }
        if (!admitted) {
            ++refused_;
            QL_LOG_WARNING("TLS connection refused: not opened by the relay");
            ::close(fd);
            continue;
        }
        QL_LOG_DEBUG("handling connection {}", connection->id);
        std::lock_guard lock(mutex_);
        threads_[connection->id] = std::thread([this, connection] { serve(connection); });
    }
}

void QLHTTPServer::finish(const std::shared_ptr<Connection> &connection) {
    {
        std::lock_guard lock(connection->mutex);
        connection->closed = true;
        connection->outbound.clear();
        connection->queuedBytes = 0;
        if (connection->wake >= 0) ::close(connection->wake);
        connection->wake = -1;
    }
    ::close(connection->fd);
    if (auto closed = config_.closedHandler) {
        const ConnectionId id = connection->id;
        post([closed, id] { closed(id); });
    }
    std::lock_guard lock(mutex_);
    connections_.erase(connection->id);
    ended_.insert(connection->id);
    signal(reapFd_);
}

void QLHTTPServer::serve(const std::shared_ptr<Connection> &connection) {
    SSL *ssl = SSL_new(context_);
    if (!ssl || SSL_set_fd(ssl, connection->fd) != 1) {
        SSL_free(ssl);
        finish(connection);
        return;
    }
    // Waits for the socket or for queued frames; false when stopping.
    auto wait = [&](short events, int timeoutMs) {
        pollfd fds[3] = {{connection->fd, events, 0}, {stopFd_, POLLIN, 0}, {connection->wake, POLLIN, 0}};
        const int ready = ::poll(fds, 3, timeoutMs);
        if (stopping_) return false;
        if (fds[2].revents & POLLIN) drain(connection->wake);
        return ready > 0 || (ready < 0 && errno == EINTR);
    };

    const auto deadline = Clock::now() + std::chrono::milliseconds(config_.handshakeTimeoutMs);
    bool shaken = false;
    for (;;) {
        const int result = SSL_accept(ssl);
        if (result == 1) {
            shaken = true;
            break;
        }
        const int reason = SSL_get_error(ssl, result);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if ((reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE) || left <= 0) {
            QL_LOG_WARNING("connection {}: TLS handshake failed: {}", connection->id,
                           left <= 0 ? std::string("out of time") : sslError());
            break;
        }
        if (!wait(reason == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, static_cast<int>(left))) break;
    }

    if (shaken) {
        QL_LOG_DEBUG("connection {}: {} with {}", connection->id, SSL_get_version(ssl), SSL_get_cipher_name(ssl));
        ProxyProtocol::Decoder decoder;
        hearthcore::SecretString writing;
        bool open = true;
        char buffer[16 * 1024];
        const auto handler = config_.messageHandler;
        while (open) {
            bool wantWrite = false;
            for (;;) {
                const int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n > 0) {
                    QL_LOG_DEBUG("connection {}: received {} bytes from the client", connection->id, n);
                    const bool good = decoder.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
                    OPENSSL_cleanse(buffer, static_cast<std::size_t>(n));
                    while (decoder.hasFrame()) {
                        auto frame = decoder.takeFrame();
                        if (!frame.validUtf8) {
                            QL_LOG_WARNING("connection {}: frame of {} bytes skipped: not UTF-8", connection->id,
                                           frame.payload.size());
                            continue;
                        }
                        if (handler) {
                            auto message = std::make_shared<hearthcore::SecretString>(std::move(frame.payload));
                            const ConnectionId id = connection->id;
                            post([handler, id, message] { handler(id, *message); });
                        }
                    }
                    if (!good) {
                        QL_LOG_WARNING("connection {}: error parsing a frame; closing", connection->id);
                        open = false;
                        break;
                    }
                    continue;
                }
                const int reason = SSL_get_error(ssl, n);
                if (reason == SSL_ERROR_WANT_READ) break;
                if (reason == SSL_ERROR_WANT_WRITE) {
                    wantWrite = true;
                    break;
                }
                if (decoder.midFrame()) {
                    QL_LOG_WARNING("connection {}: ended within a frame", connection->id);
                }
                open = false;
                break;
            }
            if (!open) break;

            for (;;) {
                if (writing.empty()) {
                    std::lock_guard lock(connection->mutex);
                    if (connection->outbound.empty()) break;
                    writing.swap(connection->outbound.front());
                    connection->outbound.pop_front();
                    connection->queuedBytes -= writing.size();
                }
                const int n = SSL_write(ssl, writing.data(), static_cast<int>(writing.size()));
                if (n > 0) {
                    hearthcore::SecretString().swap(writing);
                    continue;
                }
                const int reason = SSL_get_error(ssl, n);
                if (reason == SSL_ERROR_WANT_WRITE) {
                    wantWrite = true;
                } else if (reason != SSL_ERROR_WANT_READ) {
                    QL_LOG_WARNING("connection {}: write failed; closing", connection->id);
                    open = false;
                }
                break;
            }
            if (!open) break;
            if (!wait(static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), -1)) break;
        }
        SSL_shutdown(ssl);
    }
    ERR_clear_error();
    SSL_free(ssl);
    finish(connection);
}

}  // namespace quenlockhelper::bridge
