// A browser extension as the helper's WebSocket relay sees it: a QWebSocket with a chosen "Origin" that runs its
// own TLS client (OpenSSL memory BIOs, its own certificate) inside the WebSocket's text messages, as Base64. It
// computes the pairing phrase itself from the server's certificate and its own. Driven by the Qt loop of the
// thread that owns it: the tests spin the loop until a condition holds.
#pragma once

#include <QObject>
#include <QWebSocket>
#include <cstdint>
#include <optional>
#include <string>

#include "tests/support/test_pki.h"

using SSL_CTX = struct ssl_ctx_st;
using SSL = struct ssl_st;
using BIO = struct bio_st;

namespace testsupport {

class FakeExtension {
public:
    struct Options {
        // Sent as the "Origin" header; none when empty.
        QString origin = QStringLiteral("chrome-extension://pkhdmaglbdoefmkbnbhfdbbgolecbjhe");
        // Presented to the server; none when null.
        const TestCertificate *certificate = nullptr;
        // Every run of TLS bytes goes out as this many WebSocket messages (TLS records cut across messages).
        int piecesPerWrite = 1;
    };

    explicit FakeExtension(Options options);
    ~FakeExtension();
    FakeExtension(const FakeExtension &) = delete;
    FakeExtension &operator=(const FakeExtension &) = delete;

    // Opens ws://127.0.0.1:port/; the TLS handshake starts once the WebSocket is open.
    void open(std::uint16_t port);

    bool opened() const { return opened_; }
    // The WebSocket ended (refused upgrade included).
    bool closed() const { return closed_; }
    bool handshakeDone() const { return handshakeDone_; }
    bool handshakeFailed() const { return handshakeFailed_; }

    // Encrypts one framed message ("content-length:N\n" and the text) and sends it.
    bool sendMessage(const std::string &json);
    // Encrypts and sends the bytes as they are (a frame cut short, for one).
    bool sendPlain(const std::string &bytes);
    // A raw text message, for what a broken extension might send.
    void sendText(const QString &text);
    // The decrypted bytes received so far.
    const std::string &received() const { return received_; }

    // The server's certificate as PEM, once the server has sent it.
    std::string serverPem() const;
    // SHA-256(server PEM ‖ own PEM), Base64, first 6 characters; nothing before the server's certificate arrived.
    std::optional<std::string> phrase() const;

    QWebSocket &socket() { return socket_; }

private:
    void onText(const QString &message);
    void drive();
    void flushOut();

    Options options_;
    QWebSocket socket_;
    SSL_CTX *context_ = nullptr;
    SSL *ssl_ = nullptr;
    BIO *in_ = nullptr;
    BIO *out_ = nullptr;
    bool opened_ = false;
    bool closed_ = false;
    bool handshakeDone_ = false;
    bool handshakeFailed_ = false;
    std::string received_;
};

}  // namespace testsupport
