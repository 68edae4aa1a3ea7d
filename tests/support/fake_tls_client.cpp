#include "tests/support/fake_tls_client.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testsupport {

TestCertificate issueRsaCertificate(const std::string &commonName) {
    EVP_PKEY *key = EVP_RSA_gen(2048);
    X509 *cert = X509_new();
    if (!key || !cert) throw std::runtime_error("cannot make an RSA key");
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 60L * 60 * 24 * 30);
    X509_set_pubkey(cert, key);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName.c_str()),
                               -1, -1, 0);
    X509_set_issuer_name(cert, name);
    if (X509_sign(cert, key, EVP_sha256()) == 0) throw std::runtime_error("cannot sign the certificate");
    return TestCertificate{std::shared_ptr<X509>(cert, X509_free), std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free)};
}

FakeTlsClient::FakeTlsClient(int fd, const Options &options) : fd_(fd) {
    context_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_cipher_list(context_, options.cipherList.c_str());
    if (options.minVersion) SSL_CTX_set_min_proto_version(context_, options.minVersion);
    if (options.maxVersion) SSL_CTX_set_max_proto_version(context_, options.maxVersion);
    if (options.certificate) {
        SSL_CTX_use_certificate(context_, options.certificate->cert.get());
        SSL_CTX_use_PrivateKey(context_, options.certificate->key.get());
        for (const auto &extra : options.chain) {
            X509_up_ref(extra.cert.get());
            SSL_CTX_add_extra_chain_cert(context_, extra.cert.get());
        }
    }
    ssl_ = SSL_new(context_);
    SSL_set_bio(ssl_, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
    SSL_set_connect_state(ssl_);
    if (options.resume) SSL_set_session(ssl_, options.resume);
}

FakeTlsClient::~FakeTlsClient() {
    SSL_free(ssl_);
    SSL_CTX_free(context_);
    if (fd_ >= 0) ::close(fd_);
}

bool FakeTlsClient::flush() {
    char buffer[16 * 1024];
    BIO *out = SSL_get_wbio(ssl_);
    for (;;) {
        const int n = BIO_read(out, buffer, sizeof buffer);
        if (n <= 0) return true;
        for (int done = 0; done < n;) {
            const ssize_t sent = ::send(fd_, buffer + done, static_cast<std::size_t>(n - done), MSG_NOSIGNAL);
            if (sent <= 0) return false;
            done += static_cast<int>(sent);
        }
    }
}

bool FakeTlsClient::pump(std::chrono::milliseconds timeout) {
    if (eof_) return false;
    pollfd fd{fd_, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return true;
    char buffer[16 * 1024];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
        eof_ = true;
        return false;
    }
    BIO_write(SSL_get_rbio(ssl_), buffer, static_cast<int>(n));
    return true;
}

bool FakeTlsClient::handshake(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const int result = SSL_do_handshake(ssl_);
        if (!flush()) return false;
        if (result == 1) {
            // In TLS 1.2 the server's refusal of the client's certificate may come after the client's Finished:
            // the handshake only counts once the server answers without an alert, which the first read shows.
            return true;
        }
        if (SSL_get_error(ssl_, result) != SSL_ERROR_WANT_READ) {
            ERR_clear_error();
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (!pump(std::chrono::milliseconds(100))) return false;
    }
}

bool FakeTlsClient::send(const std::string &plain) {
    std::size_t done = 0;
    while (done < plain.size()) {
        const int n = SSL_write(ssl_, plain.data() + done, static_cast<int>(plain.size() - done));
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
        if (!flush()) return false;
    }
    return true;
}

std::string FakeTlsClient::receive(std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string got;
    char buffer[16 * 1024];
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
        const int n = SSL_read(ssl_, buffer, sizeof buffer);
        flush();
        if (n > 0) {
            got.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (SSL_get_error(ssl_, n) != SSL_ERROR_WANT_READ) break;
        if (!pump(std::chrono::milliseconds(100))) break;
    }
    ERR_clear_error();
    return got;
}

bool FakeTlsClient::waitClosed(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[16 * 1024];
    while (std::chrono::steady_clock::now() < deadline) {
        const int n = SSL_read(ssl_, buffer, sizeof buffer);
        flush();
        if (n > 0) continue;
        const int reason = SSL_get_error(ssl_, n);
        if (reason != SSL_ERROR_WANT_READ) {
            ERR_clear_error();
            return true;
        }
        if (!pump(std::chrono::milliseconds(100))) return true;
    }
    return false;
}

bool FakeTlsClient::sessionReused() const {
    return SSL_session_reused(ssl_) == 1;
}
std::string FakeTlsClient::version() const {
    return SSL_get_version(ssl_);
}
std::string FakeTlsClient::cipher() const {
    return SSL_get_cipher_name(ssl_);
}
SSL_SESSION *FakeTlsClient::takeSession() const {
    return SSL_get1_session(ssl_);
}

}  // namespace testsupport
