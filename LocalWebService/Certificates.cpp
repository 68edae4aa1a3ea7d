#include "LocalWebService/Certificates.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "LocalWebService/Text.h"

namespace localservice {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509 *c) const { X509_free(c); }
};
struct FileClose {
    void operator()(FILE *f) const { std::fclose(f); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;
using File = std::unique_ptr<FILE, FileClose>;

constexpr long kLeafDays = 825;
constexpr long kRenewBeforeDays = 30;

[[noreturn]] void fail(const std::string &what) {
    throw std::runtime_error("certificates: " + what);
}

Key make_key() {
    Key key(EVP_RSA_gen(2048));
    if (!key) fail("cannot make an RSA key");
    return key;
}

void add_extension(X509 *cert, X509 *issuer, int nid, const char *value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) fail("cannot make an extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

Cert make_certificate(EVP_PKEY *key, const char *common_name, bool is_ca, X509 *issuer, EVP_PKEY *issuer_key, long days,
                      std::time_t now) {
    Cert cert(X509_new());
    X509_set_version(cert.get(), 2);
    std::string serial_hex = random_hex(16);
    BIGNUM *bn = nullptr;
    BN_hex2bn(&bn, serial_hex.c_str());
    BN_set_bit(bn, 0);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    X509_time_adj_ex(X509_getm_notBefore(cert.get()), 0, -3600, &now);
    X509_time_adj_ex(X509_getm_notAfter(cert.get()), static_cast<int>(days), 0, &now);
    X509_set_pubkey(cert.get(), key);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Quenlock"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(common_name), -1, -1,
                               0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509 *signer = issuer ? issuer : cert.get();
    if (is_ca) {
        add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
        add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        add_extension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost");
    }
    add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) == 0) fail("cannot sign");
    return cert;
}

File open_private(const std::string &path) {
    std::filesystem::remove(path);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) fail("cannot write " + path);
    File f(fdopen(fd, "w"));
    if (!f) fail("cannot write " + path);
    return f;
}

void write_cert(FILE *f, X509 *cert) {
    if (PEM_write_X509(f, cert) != 1) fail("cannot write a certificate");
}

Cert read_cert(FILE *f) {
    Cert cert(PEM_read_X509(f, nullptr, nullptr, nullptr));
    if (!cert) fail("cannot read a certificate");
    return cert;
}

std::string spki_pin(X509 *cert) {
    EVP_PKEY *key = X509_get0_pubkey(cert);
    unsigned char *der = nullptr;
    int len = i2d_PUBKEY(key, &der);
    if (len <= 0) fail("cannot encode a public key");
    unsigned char hash[SHA256_DIGEST_LENGTH];
    SHA256(der, static_cast<size_t>(len), hash);
    OPENSSL_free(der);
    return base64_encode(hash, sizeof hash);
}

}  // namespace

ServiceCertificates load_or_make_certificates(const std::string &folder, std::time_t now) {
    ServiceCertificates out;
    out.ca_file = folder + "/ca.pem";
    out.leaf_file = folder + "/leaf.pem";
    out.key_file = folder + "/leaf-key.pem";
    namespace fs = std::filesystem;
    bool make = !fs::exists(out.ca_file) || !fs::exists(out.leaf_file) || !fs::exists(out.key_file);
    if (!make) {
        File leaf_in(std::fopen(out.leaf_file.c_str(), "r"));
        File ca_in(std::fopen(out.ca_file.c_str(), "r"));
        if (!leaf_in || !ca_in) fail("cannot read the certificates");
        Cert leaf = read_cert(leaf_in.get()), ca = read_cert(ca_in.get());
        // Renewed while there is time left, so that a client never meets an expired certificate.
        std::time_t soon = now + kRenewBeforeDays * 86400;
        make = X509_cmp_time(X509_get0_notAfter(leaf.get()), &soon) < 0 ||
               X509_cmp_time(X509_get0_notAfter(ca.get()), &soon) < 0 ||
               X509_verify(leaf.get(), X509_get0_pubkey(ca.get())) != 1;
    }
    if (make) {
        // The authority's key signs this one leaf and is never written: a renewal makes a new authority, and the
        // service file names its file and pins.
        Key ca_key = make_key(), leaf_key = make_key();
        Cert ca = make_certificate(ca_key.get(), "Quenlock Local Service CA", true, nullptr, nullptr, 3650, now);
        Cert leaf = make_certificate(leaf_key.get(), "127.0.0.1", false, ca.get(), ca_key.get(), kLeafDays, now);
        {
            File f = open_private(out.key_file);
            if (PEM_write_PrivateKey(f.get(), leaf_key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
                fail("cannot write a key");
        }
        {
            File f = open_private(out.leaf_file);
            write_cert(f.get(), leaf.get());
            write_cert(f.get(), ca.get());
        }
        {
            File f = open_private(out.ca_file);
            write_cert(f.get(), ca.get());
        }
    }
    // An authority key that an earlier version kept is of no further use.
    fs::remove(folder + "/ca-key.pem");
    if (::chmod(out.key_file.c_str(), 0600) != 0) fail("cannot restrict " + out.key_file);
    File leaf_in(std::fopen(out.leaf_file.c_str(), "r"));
    File ca_in(std::fopen(out.ca_file.c_str(), "r"));
    if (!leaf_in || !ca_in) fail("cannot read the certificates");
    Cert leaf = read_cert(leaf_in.get()), ca = read_cert(ca_in.get());
    out.spki_pins = {spki_pin(leaf.get()), spki_pin(ca.get())};
    return out;
}

}  // namespace localservice
