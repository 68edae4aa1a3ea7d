#include "MWHTTP/Trust.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <array>

namespace mwhttp {

namespace {

struct StoreCtxFree {
    void operator()(X509_STORE_CTX *c) const { X509_STORE_CTX_free(c); }
};
struct StackFree {
    void operator()(STACK_OF(X509) * s) const { sk_X509_free(s); }
};
struct StackPopFree {
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};

std::shared_ptr<X509_STORE> shareStore(X509_STORE *store) {
    if (store) {
        X509_STORE_up_ref(store);
    } else {
        store = X509_STORE_new();
        if (store) X509_STORE_set_default_paths(store);
    }
    return std::shared_ptr<X509_STORE>(store, X509_STORE_free);
}

bool isIPAddress(const std::string &host) {
    ASN1_OCTET_STRING *ip = a2i_IPADDRESS(host.c_str());
    if (!ip) return false;
    ASN1_OCTET_STRING_free(ip);
    return true;
}

// How host names are matched, by the evaluation and by the check of every handshake alike.
constexpr unsigned kHostFlags = X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT;

}  // namespace

bool certificateNamesHost(X509 *certificate, const std::string &host) {
    if (!certificate) return false;
    if (isIPAddress(host)) return X509_check_ip_asc(certificate, host.c_str(), 0) == 1;
    return X509_check_host(certificate, host.c_str(), host.size(), kHostFlags, nullptr) == 1;
}

std::optional<Certificate> Certificate::fromDER(const Data &der) {
    const unsigned char *p = der.data();
    X509 *cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (!cert) {
        ERR_clear_error();
        return std::nullopt;
    }
    if (p != der.data() + der.size()) {  // trailing bytes: not one certificate
        X509_free(cert);
        return std::nullopt;
    }
    Certificate c;
    c.cert_.reset(cert, X509_free);
    c.der_ = der;
    return c;
}

Certificate Certificate::fromX509(X509 *cert) {
    X509_up_ref(cert);
    Certificate c;
    c.cert_.reset(cert, X509_free);
    unsigned char *out = nullptr;
    int len = i2d_X509(cert, &out);
    if (len > 0) {
        c.der_.assign(out, out + len);
        OPENSSL_free(out);
    }
    return c;
}

std::string Certificate::description() const {
    std::array<char, 512> buf{};
    X509_NAME_oneline(X509_get_subject_name(cert_.get()), buf.data(), static_cast<int>(buf.size()));
    return buf.data();
}

std::optional<PublicKey> PublicKey::fromCertificate(const Certificate &cert) {
    X509_PUBKEY *key = X509_get_X509_PUBKEY(cert.x509());
    if (!key) return std::nullopt;
    unsigned char *out = nullptr;
    int len = i2d_X509_PUBKEY(key, &out);
    if (len <= 0) return std::nullopt;
    PublicKey k;
    k.spki_.assign(out, out + len);
    OPENSSL_free(out);
    return k;
}

ServerTrust::ServerTrust(std::vector<Certificate> certificates, X509_STORE *store)
    : certificates_(std::move(certificates)), store_(shareStore(store)) {}

TrustEvaluation ServerTrust::evaluate(const TrustPolicy &policy,
                                      const std::optional<std::vector<Certificate>> &anchors) const {
    TrustEvaluation out;
    if (certificates_.empty()) {
        out.result = TrustResult::invalid;
        return out;
    }
    std::shared_ptr<X509_STORE> store = store_;
    if (anchors) {
        store.reset(X509_STORE_new(), X509_STORE_free);
        for (const auto &a : *anchors) X509_STORE_add_cert(store.get(), a.x509());
    }
    if (!store) {
        out.result = TrustResult::otherError;
        return out;
    }
    std::unique_ptr<STACK_OF(X509), StackFree> untrusted(sk_X509_new_null());
    for (size_t i = 1; i < certificates_.size(); ++i) sk_X509_push(untrusted.get(), certificates_[i].x509());

    std::unique_ptr<X509_STORE_CTX, StoreCtxFree> ctx(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), certificates_[0].x509(), untrusted.get()) != 1) {
        ERR_clear_error();
        out.result = TrustResult::otherError;
        return out;
    }
    X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(ctx.get());
    // Any given anchor may end the chain, an intermediate included.
    if (anchors) X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
    if (policy.sslServer) {
        X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER);
        if (isIPAddress(policy.host)) {
            X509_VERIFY_PARAM_set1_ip_asc(param, policy.host.c_str());
        } else {
            X509_VERIFY_PARAM_set_hostflags(param, kHostFlags);
            X509_VERIFY_PARAM_set1_host(param, policy.host.c_str(), policy.host.size());
        }
    }
    int ok = X509_verify_cert(ctx.get());
    if (ok == 1) {
        out.result = TrustResult::unspecified;
        std::unique_ptr<STACK_OF(X509), StackPopFree> chain(X509_STORE_CTX_get1_chain(ctx.get()));
        for (int i = 0; chain && i < sk_X509_num(chain.get()); ++i) {
            out.chain.push_back(Certificate::fromX509(sk_X509_value(chain.get(), i)));
        }
    } else {
        out.result = TrustResult::recoverableTrustFailure;
        out.verifyError = X509_STORE_CTX_get_error(ctx.get());
    }
    ERR_clear_error();
    return out;
}

std::string AuthenticationChallenge::description() const {
    return protectionSpace.host + ":" + std::to_string(protectionSpace.port) + " " +
           protectionSpace.authenticationMethod;
}

std::optional<Credential> Credential::forTrust(const std::shared_ptr<const ServerTrust> &trust) {
    if (!trust) return std::nullopt;
    return Credential{trust};
}

}  // namespace mwhttp
