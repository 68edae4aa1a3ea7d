// The service's HTTPS front: cpp-httplib's routing and request parsing over connections of our own, so that
// every size and wait a peer controls has a limit. TLS is OpenSSL's with TLS 1.3 preferred and TLS 1.2 limited to
// ECDHE key exchange with AEAD ciphers. Each connection is served by one thread of the pool at a time, under
// deadlines for the handshake, the request head, the body, the wait for the next kept-alive request and each
// write. While the pool is nearly all taken, a connection that has not yet sent a whole head (or sits idle
// between requests) gets a short deadline, so slow or idle peers give their threads up to those that are ready.
// The head (request line and headers) is capped in bytes and headers, and POST bodies are counted as they arrive,
// whatever their transfer encoding, and refused with 413 at the cap before any handler sees them. A refused or
// malformed request ends its connection.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;

namespace localservice {

struct ServerLimits {
    size_t max_body_bytes = 16 * 1024 * 1024;
    size_t max_head_bytes = 64 * 1024;  // the request line and every header line
    size_t max_headers = 100;
    int handshake_ms = 10000;  // from accept to the end of the TLS handshake
    int head_ms = 10000;       // from a request's first byte (or the end of the handshake) to its last header
    int body_ms = 120000;      // for a whole body
    int read_idle_ms = 10000;  // the longest pause inside a body
    int keep_alive_ms = 5000;  // the longest wait for the next request on a kept-alive connection
    int write_ms = 30000;      // for each write of a response
    size_t requests_per_connection = 1000;
    size_t workers = 64;    // the pool's threads: connections served at once
    int hurried_ms = 2000;  // how long the handshake, a head or a keep-alive wait may take while the pool is
                            // three quarters taken or more
    int backlog = 1024;
};

class BoundedServer final : public httplib::Server {
public:
    // `chain_file`: PEM of the leaf, then its issuer; `key_file`: PEM of the leaf's key.
    BoundedServer(const std::string &chain_file, const std::string &key_file, ServerLimits limits);
    ~BoundedServer() override;
    BoundedServer(const BoundedServer &) = delete;
    BoundedServer &operator=(const BoundedServer &) = delete;

    bool is_valid() const override;

    // A POST route whose handler sees the whole body in `req.body`, read under the body cap.
    void post(const std::string &pattern, Handler handler);

    // Binds 127.0.0.1 (`port` 0: a free one) and listens with the limits' backlog; the port, or -1.
    int bind_loopback(int port);

    // Wakes every connection's waits and stops serving; `listen_after_bind` returns once the pool is done.
    void shutdown();

private:
    bool process_and_close_socket(socket_t sock) override;

    ServerLimits limits_;
    SSL_CTX *ctx_ = nullptr;
    int stop_fd_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<size_t> busy_{0};  // connections being served
};

}  // namespace localservice
