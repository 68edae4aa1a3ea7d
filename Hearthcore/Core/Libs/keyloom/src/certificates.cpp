#include "certificates.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <ctime>
#include <memory>
#include <vector>

#include "openssl_helpers.h"

namespace keyloom::certificates {

namespace {

struct X509Free {
    void operator()(X509 *x) const { X509_free(x); }
};
struct X509NameFree {
    void operator()(X509_NAME *n) const { X509_NAME_free(n); }
};
struct Pkcs12Free {
    void operator()(PKCS12 *p) const { PKCS12_free(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX *c) const { EVP_PKEY_CTX_free(c); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using X509NamePtr = std::unique_ptr<X509_NAME, X509NameFree>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, Pkcs12Free>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

constexpr char kKeyFailed[] = "Could not generate the RSA key";
constexpr char kCertFailed[] = "Could not create the certificate";

struct KeyAndCertificate {
    EvpPkeyPtr key;
    X509Ptr certificate;
};

// Refuses every passphrase: an encrypted PEM key fails to read instead of prompting on a terminal.
int no_passphrase(char *, int, int, void *) {
    return -1;
}

// An RSA key (exponent 65537) and a self-signed X.509 v3 certificate for it: subject and issuer CN "Quenlock",
// a random positive 159-bit serial, valid from now for 10,000 days, signed with SHA-256.
Outcome<KeyAndCertificate> make_key_and_certificate(int32_t bits) {
    if (bits < kMinRsaBits || bits > kMaxRsaBits) return fail("Key size must be between 2048 and 4096 bits");
    ERR_clear_error();
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    BnPtr exponent(BN_new());
    if (!ctx || !exponent || BN_set_word(exponent.get(), RSA_F4) != 1 || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) != 1 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) != 1) {
        return openssl_failure(kKeyFailed);
    }
    EVP_PKEY *raw_key = nullptr;
    if (EVP_PKEY_keygen(ctx.get(), &raw_key) != 1) return openssl_failure(kKeyFailed);
    KeyAndCertificate out{EvpPkeyPtr(raw_key), X509Ptr(X509_new())};

    X509NamePtr name(X509_NAME_new());
    BnPtr serial(BN_new());
    X509 *cert = out.certificate.get();
    if (!cert || !name || !serial ||
        X509_NAME_add_entry_by_txt(name.get(), "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(kCommonName),
                                   -1, -1, 0) != 1 ||
        X509_set_version(cert, X509_VERSION_3) != 1 ||
        BN_rand(serial.get(), 159, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY) != 1 ||
        BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert)) == nullptr ||
        X509_set_subject_name(cert, name.get()) != 1 || X509_set_issuer_name(cert, name.get()) != 1 ||
        X509_set_pubkey(cert, out.key.get()) != 1) {
        return openssl_failure(kCertFailed);
    }
    // One clock reading for both ends, so the validity is exactly 10,000 days.
    time_t now = std::time(nullptr);
    if (X509_time_adj_ex(X509_getm_notBefore(cert), 0, 0, &now) == nullptr ||
        X509_time_adj_ex(X509_getm_notAfter(cert), static_cast<int>(kValidityDays), 0, &now) == nullptr ||
        X509_sign(cert, out.key.get(), EVP_sha256()) <= 0) {
        return openssl_failure(kCertFailed);
    }
    return out;
}

Outcome<Pkcs12Bundle> make_bundle(EVP_PKEY *key, X509 *certificate) {
    Pkcs12Ptr p12(
        PKCS12_create("", kFriendlyName, key, certificate, nullptr, 0, 0, kPkcs12Iterations, kPkcs12Iterations, 0));
    if (!p12) return openssl_failure("Could not create the PKCS#12 bundle");
    unsigned char *der = nullptr;
    int len = i2d_PKCS12(p12.get(), &der);
    if (len <= 0 || der == nullptr) return openssl_failure("Could not encode the PKCS#12 bundle");
    Pkcs12Bundle out{SecretBytes(der, static_cast<size_t>(len))};
    OPENSSL_clear_free(der, static_cast<size_t>(len));
    return out;
}

BioPtr memory_bio(std::string_view text) {
    return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

}  // namespace

void RsaKeys::write_json(JsonWriter &w) const {
    w.field_string("public_key", public_key)
        .field_string("private_key", private_key)
        .field_string("public_cert", public_cert);
}

void Pkcs12Bundle::write_json(JsonWriter &w) const {
    w.field_base64("public_cert", der.data(), der.size());
}

Outcome<RsaKeys> generate_rsa_keys(int32_t bits) {
    auto made = make_key_and_certificate(bits);
    if (!made) return made.failure();
    BioPtr pub(BIO_new(BIO_s_mem()));
    BioPtr priv(BIO_new(BIO_s_secmem()));  // cleared when freed
    BioPtr cert(BIO_new(BIO_s_mem()));
    if (!pub || !priv || !cert || PEM_write_bio_PUBKEY(pub.get(), made->key.get()) != 1 ||
        PEM_write_bio_PrivateKey_traditional(priv.get(), made->key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
        PEM_write_bio_X509(cert.get(), made->certificate.get()) != 1) {
        return openssl_failure("Could not write the keys");
    }
    RsaKeys out;
    out.public_key = bio_contents(pub.get());
    out.private_key = bio_contents(priv.get());
    out.public_cert = bio_contents(cert.get());
    return out;
}

Outcome<Pkcs12Bundle> generate_pkcs12_keys(int32_t bits) {
    auto made = make_key_and_certificate(bits);
    if (!made) return made.failure();
    return make_bundle(made->key.get(), made->certificate.get());
}

Outcome<Pkcs12Bundle> convert_pem_pkcs12(std::string_view private_key_pem, std::string_view certificates_pem) {
    ERR_clear_error();
    BioPtr key_bio = memory_bio(private_key_pem);
    EvpPkeyPtr key(key_bio ? PEM_read_bio_PrivateKey(key_bio.get(), nullptr, no_passphrase, nullptr) : nullptr);
    if (!key) {
        ERR_clear_error();
        return fail("Could not read the private key");
    }

    BioPtr cert_bio = memory_bio(certificates_pem);
    if (!cert_bio) return openssl_failure("Could not read the certificate");
    X509Ptr first;
    while (X509 *raw = PEM_read_bio_X509(cert_bio.get(), nullptr, no_passphrase, nullptr)) {
        if (!first)
            first.reset(raw);
        else
            X509_free(raw);  // further certificates are read but not bundled
    }
    unsigned long last = ERR_peek_last_error();
    if (ERR_GET_LIB(last) == ERR_LIB_PEM && ERR_GET_REASON(last) == PEM_R_NO_START_LINE) {
        ERR_clear_error();  // the end of the text
    } else {
        ERR_clear_error();
        return fail("Could not read the certificate");
    }
    if (!first) return fail("No certificate found");
    if (X509_check_private_key(first.get(), key.get()) != 1) {
        ERR_clear_error();
        return fail("The private key does not belong to the certificate");
    }
    return make_bundle(key.get(), first.get());
}

}  // namespace keyloom::certificates
