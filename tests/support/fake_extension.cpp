#include "tests/support/fake_extension.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <QNetworkRequest>
#include <QUrl>
#include <array>
#include <stdexcept>

namespace testsupport {

namespace {

std::string pemOf(X509 *cert) {
    std::string pem;
    if (!cert) return pem;
    BIO *bio = BIO_new(BIO_s_mem());
    if (bio && PEM_write_bio_X509(bio, cert) == 1) {
        char *data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        if (size > 0) pem.assign(data, static_cast<std::size_t>(size));
    }
    BIO_free(bio);
    return pem;
}

}  // namespace

FakeExtension::FakeExtension(Options options) : options_(std::move(options)) {
    context_ = SSL_CTX_new(TLS_client_method());
    if (!context_) throw std::runtime_error("no TLS context");
    SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr);
    if (options_.certificate) {
        SSL_CTX_use_certificate(context_, options_.certificate->cert.get());
        SSL_CTX_use_PrivateKey(context_, options_.certificate->key.get());
    }
    ssl_ = SSL_new(context_);
    in_ = BIO_new(BIO_s_mem());
    out_ = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl_, in_, out_);  // the engine owns both
    SSL_set_connect_state(ssl_);

    QObject::connect(&socket_, &QWebSocket::connected, &socket_, [this] {
        opened_ = true;
        drive();
    });
    QObject::connect(&socket_, &QWebSocket::disconnected, &socket_, [this] { closed_ = true; });
    QObject::connect(&socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &socket_, [this] {
        if (!opened_) closed_ = true;
    });
    QObject::connect(&socket_, &QWebSocket::textMessageReceived, &socket_,
                     [this](const QString &message) { onText(message); });
}

FakeExtension::~FakeExtension() {
    socket_.disconnect();
    socket_.abort();
    SSL_free(ssl_);
    SSL_CTX_free(context_);
}

void FakeExtension::open(std::uint16_t port) {
    QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)));
    if (!options_.origin.isEmpty()) request.setRawHeader("Origin", options_.origin.toUtf8());
    socket_.open(request);
}

void FakeExtension::onText(const QString &message) {
    const auto decoded = QByteArray::fromBase64Encoding(message.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return;
    BIO_write(in_, decoded.decoded.constData(), static_cast<int>(decoded.decoded.size()));
    drive();
}

void FakeExtension::drive() {
    if (!handshakeDone_ && !handshakeFailed_) {
        const int result = SSL_do_handshake(ssl_);
        if (result == 1) {
            handshakeDone_ = true;
        } else if (SSL_get_error(ssl_, result) != SSL_ERROR_WANT_READ) {
            handshakeFailed_ = true;
            ERR_clear_error();
        }
    }
    if (handshakeDone_) {
        std::array<char, 16384> buffer{};
        for (;;) {
            const int read = SSL_read(ssl_, buffer.data(), static_cast<int>(buffer.size()));
            if (read <= 0) break;
            received_.append(buffer.data(), static_cast<std::size_t>(read));
        }
        ERR_clear_error();
    }
    flushOut();
}

void FakeExtension::flushOut() {
    QByteArray pending;
    std::array<char, 16384> buffer{};
    for (;;) {
        const int read = BIO_read(out_, buffer.data(), static_cast<int>(buffer.size()));
        if (read <= 0) break;
        pending.append(buffer.data(), read);
    }
    if (pending.isEmpty()) return;
    const int pieces = std::max(1, options_.piecesPerWrite);
    const qsizetype step = std::max<qsizetype>(1, (pending.size() + pieces - 1) / pieces);
    for (qsizetype at = 0; at < pending.size(); at += step) {
        socket_.sendTextMessage(QString::fromLatin1(pending.mid(at, step).toBase64()));
    }
}

bool FakeExtension::sendMessage(const std::string &json) {
    return sendPlain("content-length:" + std::to_string(json.size()) + "\n" + json);
}

bool FakeExtension::sendPlain(const std::string &bytes) {
    if (!handshakeDone_) return false;
    if (SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) != static_cast<int>(bytes.size())) return false;
    flushOut();
    return true;
}

void FakeExtension::sendText(const QString &text) {
    socket_.sendTextMessage(text);
}

std::string FakeExtension::serverPem() const {
    return pemOf(SSL_get0_peer_certificate(ssl_));
}

std::optional<std::string> FakeExtension::phrase() const {
    const std::string server = serverPem();
    if (server.empty() || !options_.certificate) return std::nullopt;
    const std::string both = server + options_.certificate->pem();
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(both.data(), both.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) return std::nullopt;
    std::array<unsigned char, 2 * EVP_MAX_MD_SIZE> encoded{};
    const int written = EVP_EncodeBlock(encoded.data(), digest.data(), static_cast<int>(length));
    if (written < 6) return std::nullopt;
    return std::string(reinterpret_cast<const char *>(encoded.data()), 6);
}

}  // namespace testsupport
