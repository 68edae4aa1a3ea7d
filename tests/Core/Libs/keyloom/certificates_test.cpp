// RSA key pairs with their self-signed certificate, and the PKCS#12 bundles made from them.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "Hearthcore/Core/Libs/keyloom/src/base64.h"
#include "Hearthcore/Core/Libs/keyloom/src/json.h"
#include "keyloom.h"
#include "tests/support/keyloom_result.h"

using namespace keyloom;
using testsupport::take;

namespace {

struct Free {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
    void operator()(X509 *x) const { X509_free(x); }
    void operator()(BIO *b) const { BIO_free_all(b); }
    void operator()(PKCS12 *p) const { PKCS12_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Cert = std::unique_ptr<X509, Free>;
using Bio = std::unique_ptr<BIO, Free>;

Bio reader(const std::string &pem) {
    return Bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
}
Key read_public(const std::string &pem) {
    return Key(PEM_read_bio_PUBKEY(reader(pem).get(), nullptr, nullptr, nullptr));
}
Key read_private(const std::string &pem) {
    return Key(PEM_read_bio_PrivateKey(reader(pem).get(), nullptr, nullptr, nullptr));
}
Cert read_cert(const std::string &pem) {
    return Cert(PEM_read_bio_X509(reader(pem).get(), nullptr, nullptr, nullptr));
}

std::string written(int (*write)(BIO *, EVP_PKEY *), EVP_PKEY *key) {
    Bio out(BIO_new(BIO_s_mem()));
    write(out.get(), key);
    char *data = nullptr;
    long n = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<size_t>(n));
}

struct RsaKeys {
    std::string public_key, private_key, public_cert;
};

RsaKeys generate(int bits) {
    auto r = take(generate_rsa_keys(bits));
    EXPECT_EQ(r.status, 200) << r.body;
    auto v = json_parse(r.body);
    EXPECT_TRUE(v.ok());
    const auto &m = v->members();
    EXPECT_EQ(m.size(), 3u);
    return {m.at(0).second.as_string(), m.at(1).second.as_string(), m.at(2).second.as_string()};
}

struct Bundle {
    Key key;
    Cert cert;
    int extra_certs = 0;
    std::string friendly_name;
};

// Opens the Base64 bundle of a {"public_cert": ...} body with the empty password.
std::optional<Bundle> open_bundle(const std::string &body) {
    auto v = json_parse(body);
    if (!v || v->members().size() != 1 || v->members()[0].first != "public_cert") return std::nullopt;
    auto der = base64_decode(v->find("public_cert")->as_string());
    if (!der) return std::nullopt;
    const unsigned char *p = der->data();
    std::unique_ptr<PKCS12, Free> p12(d2i_PKCS12(nullptr, &p, static_cast<long>(der->size())));
    if (!p12 || PKCS12_verify_mac(p12.get(), "", 0) != 1) return std::nullopt;
    EVP_PKEY *key = nullptr;
    X509 *cert = nullptr;
    STACK_OF(X509) *ca = nullptr;
    if (PKCS12_parse(p12.get(), "", &key, &cert, &ca) != 1) return std::nullopt;
    Bundle b{Key(key), Cert(cert), ca ? sk_X509_num(ca) : 0, ""};
    sk_X509_pop_free(ca, X509_free);
    if (const unsigned char *alias = X509_alias_get0(b.cert.get(), nullptr)) {
        b.friendly_name = reinterpret_cast<const char *>(alias);
    }
    return b;
}

std::string common_name(X509_NAME *name) {
    char cn[64] = {};
    X509_NAME_get_text_by_NID(name, NID_commonName, cn, sizeof cn);
    return cn;
}

class Certificates : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        initialise_library();
        keys_ = new RsaKeys(generate(2048));
    }
    static void TearDownTestSuite() { delete keys_; }
    static RsaKeys *keys_;
};
RsaKeys *Certificates::keys_ = nullptr;

}  // namespace

TEST_F(Certificates, KeyPairAndCertificateFields) {
    Key pub = read_public(keys_->public_key);
    Key priv = read_private(keys_->private_key);
    Cert cert = read_cert(keys_->public_cert);
    ASSERT_TRUE(pub && priv && cert);
    EXPECT_EQ(keys_->private_key.rfind("-----BEGIN RSA PRIVATE KEY-----\n", 0), 0u);
    EXPECT_EQ(keys_->private_key.find("ENCRYPTED"), std::string::npos);
    EXPECT_EQ(keys_->public_key.rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u);
    EXPECT_EQ(EVP_PKEY_get_bits(pub.get()), 2048);
    BIGNUM *e = nullptr;
    ASSERT_EQ(EVP_PKEY_get_bn_param(pub.get(), "e", &e), 1);
    EXPECT_EQ(BN_get_word(e), 65537u);
    BN_free(e);

    // The certificate holds the same key, signed by its private half.
    EXPECT_EQ(EVP_PKEY_eq(X509_get0_pubkey(cert.get()), pub.get()), 1);
    EXPECT_EQ(X509_check_private_key(cert.get(), priv.get()), 1);
    EXPECT_EQ(X509_verify(cert.get(), pub.get()), 1);
    EXPECT_EQ(X509_get_signature_nid(cert.get()), NID_sha256WithRSAEncryption);

    EXPECT_EQ(X509_get_version(cert.get()), X509_VERSION_3);
    EXPECT_EQ(common_name(X509_get_subject_name(cert.get())), "Quenlock");
    EXPECT_EQ(X509_NAME_entry_count(X509_get_subject_name(cert.get())), 1);
    EXPECT_EQ(X509_NAME_cmp(X509_get_issuer_name(cert.get()), X509_get_subject_name(cert.get())), 0);
    BIGNUM *serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert.get()), nullptr);
    EXPECT_FALSE(BN_is_zero(serial));
    EXPECT_FALSE(BN_is_negative(serial));
    BN_free(serial);

    int days = 0, seconds = 0;
    ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(cert.get()), X509_get0_notAfter(cert.get())), 1);
    EXPECT_EQ(static_cast<long long>(days) * 86400 + seconds, 864000000LL);
    ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, nullptr, X509_get0_notBefore(cert.get())), 1);
    EXPECT_LE(std::abs(days * 86400 + seconds), 5);
}

TEST_F(Certificates, EachCertificateHasItsOwnSerial) {
    RsaKeys other = generate(2048);
    Cert a = read_cert(keys_->public_cert), b = read_cert(other.public_cert);
    ASSERT_TRUE(a && b);
    EXPECT_NE(ASN1_INTEGER_cmp(X509_get0_serialNumber(a.get()), X509_get0_serialNumber(b.get())), 0);
}

TEST_F(Certificates, KeySizeOutsideTheBoundsIsRefusedAtOnce) {
    // Weak keys and sizes that would run for minutes (16385 bits took over four minutes) are refused before any
    // work is done.
    for (int bits : {INT_MIN, -1, 0, 100, 1024, 2047, 4097, 8192, 16385, INT_MAX}) {
        auto r = take(generate_rsa_keys(bits));
        EXPECT_EQ(r.status, 403) << bits;
        EXPECT_EQ(r.body, "Key size must be between 2048 and 4096 bits") << bits;
        EXPECT_EQ(take(generate_pkcs12_keys(bits)).status, 403) << bits;
    }
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST_F(Certificates, GeneratedBundleOpensWithEmptyPassword) {
    auto r = take(generate_pkcs12_keys(2048));
    ASSERT_EQ(r.status, 200) << r.body;
    auto bundle = open_bundle(r.body);
    ASSERT_TRUE(bundle.has_value());
    EXPECT_EQ(X509_check_private_key(bundle->cert.get(), bundle->key.get()), 1);
    EXPECT_EQ(common_name(X509_get_subject_name(bundle->cert.get())), "Quenlock");
    EXPECT_EQ(bundle->extra_certs, 0);
    EXPECT_EQ(bundle->friendly_name, "quenlock.com");
}

TEST_F(Certificates, ConvertPemRoundTripKeepsOnlyTheFirstCertificate) {
    RsaKeys other = generate(2048);
    Key priv = read_private(keys_->private_key);
    std::string pkcs8 = written(
        [](BIO *b, EVP_PKEY *k) { return PEM_write_bio_PrivateKey(b, k, nullptr, nullptr, 0, nullptr, nullptr); },
        priv.get());
    for (const std::string &key_pem : {keys_->private_key, pkcs8}) {
        auto r = take(convert_pem_pkcs12(key_pem.c_str(), (keys_->public_cert + other.public_cert).c_str()));
        ASSERT_EQ(r.status, 200) << r.body;
        auto bundle = open_bundle(r.body);
        ASSERT_TRUE(bundle.has_value());
        EXPECT_EQ(EVP_PKEY_eq(bundle->key.get(), priv.get()), 1);
        EXPECT_EQ(X509_cmp(bundle->cert.get(), read_cert(keys_->public_cert).get()), 0);
        EXPECT_EQ(bundle->extra_certs, 0);
    }
}

TEST_F(Certificates, ConvertRefusesWhatItCannotBundle) {
    RsaKeys other = generate(2048);
    Key priv = read_private(keys_->private_key);
    std::string encrypted = written(
        [](BIO *b, EVP_PKEY *k) {
            return PEM_write_bio_PrivateKey(b, k, EVP_aes_128_cbc(), reinterpret_cast<const unsigned char *>("pw"), 2,
                                            nullptr, nullptr);
        },
        priv.get());
    std::string cert = keys_->public_cert;
    std::string broken = "-----BEGIN CERTIFICATE-----\nMIIBroken\n-----END CERTIFICATE-----\n";
    struct Case {
        std::string key, certs, message;
    } cases[] = {
        {"not a key", cert, "Could not read the private key"},
        {encrypted, cert, "Could not read the private key"},  // never prompts for a passphrase
        {keys_->private_key, "", "No certificate found"},
        {keys_->private_key, broken, "Could not read the certificate"},
        {keys_->private_key, cert + broken, "Could not read the certificate"},
        {other.private_key, cert, "The private key does not belong to the certificate"},
    };
    for (const auto &c : cases) {
        auto r = take(convert_pem_pkcs12(c.key.c_str(), c.certs.c_str()));
        EXPECT_EQ(r.status, 403) << c.message;
        EXPECT_EQ(r.body, c.message);
    }
}
