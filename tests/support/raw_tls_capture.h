// A one-shot TLS server on 127.0.0.1 that records the exact bytes of one HTTP request and answers "{}", or the
// reply it is given, then closes the TLS connection properly or, when told, only the TCP connection under it.
// For checks of wire formats that a parsing server would hide.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_pki.h"

namespace testsupport {

class RawTLSCapture {
public:
    explicit RawTLSCapture(std::vector<TestCertificate> chain,
                           std::string reply =
                               "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                               "Content-Length: 2\r\nConnection: close\r\n\r\n{}",
                           bool closeNotify = true)
        : chain_(std::move(chain)), reply_(std::move(reply)), closeNotify_(closeNotify) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address);
        listen(listener_, 1);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }

    ~RawTLSCapture() {
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        if (thread_.joinable()) thread_.join();
    }

    std::string root() const { return "https://127.0.0.1:" + std::to_string(port_); }

    // The request's bytes: header block and body, as sent.
    std::string request() { return captured_.get_future().get(); }

private:
    void serve() {
        std::string bytes;
        int client = accept(listener_, nullptr, nullptr);
        if (client < 0) {
            captured_.set_value(bytes);
            return;
        }
        SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(ctx, chain_[0].cert.get());
        SSL_CTX_use_PrivateKey(ctx, chain_[0].key.get());
        for (size_t i = 1; i < chain_.size(); ++i) SSL_CTX_add1_chain_cert(ctx, chain_[i].cert.get());
        SSL *ssl = SSL_new(ctx);
        SSL_set_fd(ssl, client);
        if (SSL_accept(ssl) == 1) {
            char buffer[16384];
            size_t expected = std::string::npos;
            while (expected == std::string::npos || bytes.size() < expected) {
                int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n <= 0) break;
                bytes.append(buffer, static_cast<size_t>(n));
                auto end = bytes.find("\r\n\r\n");
                if (expected == std::string::npos && end != std::string::npos) {
                    size_t bodyLength = 0;
                    std::string lower = bytes.substr(0, end);
                    for (auto &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    auto at = lower.find("\r\ncontent-length:");
                    if (at != std::string::npos) bodyLength = std::strtoul(lower.c_str() + at + 17, nullptr, 10);
                    expected = end + 4 + bodyLength;
                }
            }
            SSL_write(ssl, reply_.data(), static_cast<int>(reply_.size()));
            if (closeNotify_) SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        SSL_CTX_free(ctx);
        close(client);
        captured_.set_value(bytes);
    }

    std::vector<TestCertificate> chain_;
    std::string reply_;
    bool closeNotify_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::promise<std::string> captured_;
};

}  // namespace testsupport
