// The server-trust decision, made inside the TLS handshake that libcurl drives: the delegate is asked about the
// chain the server presents, and the host name is checked against the certificate's alternative names alone. An
// answer that comes later parks the transfer; the next handshake accepts exactly the chain that was answered for.
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>

#include "MWHTTP/Trust.h"
#include "MWHTTP/src/SessionTransfer.h"

namespace mwhttp::detail {

namespace {

// Cancels the challenge when the last copy of its completion handler goes away unanswered.
struct ChallengeGuard {
    explicit ChallengeGuard(std::shared_ptr<Session::ChallengeReply> r) : reply(std::move(r)) {}
    ChallengeGuard(const ChallengeGuard &) = delete;
    ChallengeGuard &operator=(const ChallengeGuard &) = delete;
    std::shared_ptr<Session::ChallengeReply> reply;
    ~ChallengeGuard() { reply->set(ChallengeDisposition::cancelAuthenticationChallenge, std::nullopt); }
};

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

// The SSL object's share of its connection's closing-message flag.
using TLSCloseHolder = std::shared_ptr<TLSClose>;

void freeTLSCloseHolder(void *, void *holder, CRYPTO_EX_DATA *, int, long, void *) {
    delete static_cast<TLSCloseHolder *>(holder);
}

int tlsCloseIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, &freeTLSCloseHolder);
    return index;
}

void onTLSInfo(const SSL *ssl, int where, int value) {
    if ((where & SSL_CB_READ_ALERT) != SSL_CB_READ_ALERT || (value & 0xFF) != SSL_AD_CLOSE_NOTIFY) return;
    if (auto *holder = static_cast<TLSCloseHolder *>(SSL_get_ex_data(ssl, tlsCloseIndex()))) (*holder)->received = true;
}

// How often one transfer asks about a chain that it then does not see again on its next handshake.
constexpr int kMaximumChallenges = 4;

}  // namespace

CURLcode Session::onSSLContext(CURL * /*easy*/, void *sslContext, void *user) {
    auto *ctx = static_cast<SSL_CTX *>(sslContext);
    // A renegotiation on a reused connection would ask a transfer that has already ended; a resumed session would
    // skip the certificate decision.
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_TICKET);
    // A TLS connection that ends without its closing message may have been cut by anyone: that is an error.
    SSL_CTX_clear_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // A kept connection holds no record buffers while it waits for its next request.
    SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS);
    SSL_CTX_set_cert_verify_callback(ctx, &Session::onVerify, user);
    SSL_CTX_set_info_callback(ctx, &onTLSInfo);
    return CURLE_OK;
}

void watchTLSClose(Session::Transfer &transfer) {
    transfer.tlsClose.reset();
    const curl_tlssessioninfo *info = nullptr;
    if (curl_easy_getinfo(transfer.easy, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || info == nullptr ||
        info->backend != CURLSSLBACKEND_OPENSSL || info->internals == nullptr)
        return;
    auto *ssl = static_cast<SSL *>(info->internals);
    transfer.tlsClose = std::make_shared<TLSClose>();
    delete static_cast<TLSCloseHolder *>(SSL_get_ex_data(ssl, tlsCloseIndex()));
    SSL_set_ex_data(ssl, tlsCloseIndex(), new TLSCloseHolder(transfer.tlsClose));
}

bool bodyFramingHeld(Session::Transfer &transfer) {
    if (!transfer.parts.tls() || !transfer.task->response()) return true;
    const HTTPURLResponse &response = transfer.pending;
    const long status = response.statusCode;
    long version = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_HTTP_VERSION, &version);
    const bool http1 = version == CURL_HTTP_VERSION_1_0 || version == CURL_HTTP_VERSION_1_1;
    const bool noBody = transfer.task->originalRequest().httpMethod == "HEAD" || status == 204 || status == 304;
    const auto coding = response.allHeaderFields.find(std::string_view("Transfer-Encoding"));
    const bool framed =
        response.allHeaderFields.count(std::string_view("Content-Length")) > 0 ||
        (coding != response.allHeaderFields.end() && coding->second.find("chunked") != std::string::npos);
    if (!http1 || noBody || framed) return true;
    return transfer.tlsClose && transfer.tlsClose->received;
}

int Session::onVerify(X509_STORE_CTX *ctx, void *user) {
    auto *transfer = static_cast<Transfer *>(user);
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

bool Session::decideServerTrust(Transfer &transfer, X509_STORE_CTX *ctx) {
    // The host name is always checked, whatever the certificate decision is; only the alternative names count.
    const auto namesHost = [&] {
        if (certificateNamesHost(X509_STORE_CTX_get0_cert(ctx), transfer.parts.host)) return true;
        transfer.failure = transportError(
            kTransportErrorPeerVerification,
            "SSL: no alternative certificate subject name matches target host name '" + transfer.parts.host + "'");
        return false;
    };
    AuthenticationChallenge challenge = serverTrustChallenge(ctx, transfer.parts);
    if (!transfer.acceptedChain.empty()) {
        const bool same = chainOf(challenge) == transfer.acceptedChain;
        transfer.acceptedChain.clear();
        if (same) return namesHost();
    }
    std::shared_ptr<URLSessionDelegate> d = delegate();
    if (!d) return false;
    auto reply = std::make_shared<ChallengeReply>();
    reply->session = weak_from_this();
    {
        auto guard = std::make_shared<ChallengeGuard>(reply);
        ChallengeCompletionHandler handler = [guard](ChallengeDisposition disposition,
                                                     std::optional<Credential> credential) {
            guard->reply->set(disposition, std::move(credential));
        };
        d->didReceiveChallenge(challenge, handler);
    }
    std::optional<ChallengeAnswer> answer;
    {
        std::lock_guard<std::mutex> guard(reply->mutex);
        answer = reply->answer;
    }
    if (answer) return accepts(challenge, *answer) && namesHost();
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

void Session::park(CURL *easy, Transfer &transfer) {
    curl_multi_remove_handle(multi_, easy);
    transfer.parked = true;
    transfer.failure.reset();
    transfer.pending = HTTPURLResponse{};
    transfer.headerBytes = transfer.bodyBytes = 0;
    transfer.headerFields = 0;
    transfer.interim = transfer.headRead = false;
}

std::optional<long> Session::resumeParked() {
    std::optional<long> wait;
    std::vector<std::pair<CURL *, Error>> ended;
    const auto now = std::chrono::steady_clock::now();
    for (auto &[easy, transfer] : transfers_) {
        if (!transfer->parked) continue;
        std::optional<ChallengeAnswer> answer;
        {
            std::lock_guard<std::mutex> guard(transfer->challenge->mutex);
            if (!transfer->challenge->answer && now >= transfer->challengeDeadline) {
                // Unanswered in time: refused, and an answer that comes later changes nothing.
                transfer->challenge->answer.emplace(ChallengeDisposition::cancelAuthenticationChallenge, std::nullopt);
                ended.emplace_back(easy,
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
            ended.emplace_back(easy,
                               transportError(kTransportErrorPeerVerification,
                                              "SSL certificate problem: the server-trust challenge refused the chain"));
            continue;
        }
        // Connect again; the handshake accepts the chain that was answered for.
        transfer->acceptedChain = chainOf(transfer->asked);
        if (curl_multi_add_handle(multi_, easy) != CURLM_OK)
            ended.emplace_back(easy, transportError(CURLE_FAILED_INIT, curl_easy_strerror(CURLE_FAILED_INIT)));
    }
    for (auto &[easy, error] : ended) end(easy, error);
    return wait;
}

}  // namespace mwhttp::detail
