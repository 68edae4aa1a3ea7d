// A TLS client over a connected TCP socket, the way a browser extension talks to the helper's TLS message server:
// the TLS engine runs in OpenSSL memory BIOs and this class carries its bytes to and from the socket, as the
// extension carries them through its WebSocket. For tests of the server's handshake rules and frames.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "tests/support/test_pki.h"

using SSL_CTX = struct ssl_ctx_st;
using SSL = struct ssl_st;
using SSL_SESSION = struct ssl_session_st;

namespace testsupport {

// An RSA-2048 key with a self-signed certificate, as the helper's server keys are.
TestCertificate issueRsaCertificate(const std::string &commonName);

class FakeTlsClient {
public:
    struct Options {
        // The certificate and key presented to the server; none when empty.
        const TestCertificate *certificate = nullptr;
        // Extra certificates sent after the leaf.
        std::vector<TestCertificate> chain;
        std::string cipherList = "ALL";
        int minVersion = 0;  // 0: OpenSSL's default
        int maxVersion = 0;
        // A session of an earlier connection offered for resumption.
        SSL_SESSION *resume = nullptr;
    };

    // Takes ownership of the connected socket.
    FakeTlsClient(int fd, const Options &options);
    ~FakeTlsClient();
    FakeTlsClient(const FakeTlsClient &) = delete;
    FakeTlsClient &operator=(const FakeTlsClient &) = delete;

    // Runs the handshake; false when it fails or the server closes instead.
    bool handshake(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Encrypts and sends; writes larger than a record go out as several records.
    bool send(const std::string &plain);
    // Decrypted bytes until `count` have arrived, the connection ends, or the time is up.
    std::string receive(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // True once the server ends the connection (close_notify, EOF or a reset) within the time.
    bool waitClosed(std::chrono::milliseconds timeout = std::chrono::seconds(20));

    bool sessionReused() const;
    std::string version() const;
    std::string cipher() const;
    // The session of this connection (owned by the caller; SSL_SESSION_free).
    SSL_SESSION *takeSession() const;
    SSL *ssl() const { return ssl_; }
    // Moves the engine's pending output to the socket.
    bool flush();
    // Waits up to `timeout` for socket bytes and feeds them to the engine; false on EOF or error.
    bool pump(std::chrono::milliseconds timeout);

private:
    int fd_ = -1;
    SSL_CTX *context_ = nullptr;
    SSL *ssl_ = nullptr;
    bool eof_ = false;
};

}  // namespace testsupport
