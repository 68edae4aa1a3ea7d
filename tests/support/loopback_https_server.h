// An HTTPS server on 127.0.0.1 and an ephemeral port, presenting a chain from the test PKI. Needs cpp-httplib.
#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_pki.h"

namespace testsupport {

class LoopbackHTTPSServer {
public:
    // chain: the leaf (whose key the server uses) first, then whatever else it sends.
    explicit LoopbackHTTPSServer(std::vector<TestCertificate> chain)
        : chain_(std::move(chain)), server_([this](SSL_CTX &ctx) { return setup(ctx); }) {}

    ~LoopbackHTTPSServer() { stop(); }

    httplib::Server &server() { return server_; }

    void start() {
        server_.set_tcp_nodelay(true);
        server_.set_keep_alive_max_count(1000000);
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("loopback server: bind failed");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        for (int i = 0; i < 2000 && !server_.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void stop() {
        if (thread_.joinable()) {
            server_.stop();
            thread_.join();
        }
    }

    int port() const { return port_; }
    // The TLS handshakes completed so far (each new connection makes one; a kept connection none).
    int handshakes() const { return handshakes_.load(); }
    std::string root() const { return "https://127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string &path) const { return root() + path; }

private:
    bool setup(SSL_CTX &ctx) {
        if (chain_.empty()) return false;
        if (SSL_CTX_use_certificate(&ctx, chain_[0].cert.get()) != 1) return false;
        if (SSL_CTX_use_PrivateKey(&ctx, chain_[0].key.get()) != 1) return false;
        for (size_t i = 1; i < chain_.size(); ++i) {
            if (SSL_CTX_add1_chain_cert(&ctx, chain_[i].cert.get()) != 1) return false;
        }
        SSL_CTX_set_app_data(&ctx, this);
        SSL_CTX_set_info_callback(&ctx, [](const SSL *ssl, int where, int) {
            // Counted once per connection: TLS 1.3 signals the end of post-handshake messages the same way.
            static const int counted = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
            if ((where & SSL_CB_HANDSHAKE_DONE) == 0 || SSL_get_ex_data(ssl, counted) != nullptr) return;
            SSL_set_ex_data(const_cast<SSL *>(ssl), counted, const_cast<SSL *>(ssl));
            auto *self = static_cast<LoopbackHTTPSServer *>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
            if (self != nullptr) ++self->handshakes_;
        });
        return true;
    }

    std::vector<TestCertificate> chain_;
    httplib::SSLServer server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<int> handshakes_{0};
};

}  // namespace testsupport
