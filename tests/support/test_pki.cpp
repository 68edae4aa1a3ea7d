#include "tests/support/test_pki.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testsupport {

namespace {

void check(bool ok, const char *what) {
    if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

std::shared_ptr<EVP_PKEY> newKey() {
    EVP_PKEY *key = EVP_EC_gen("P-256");
    check(key != nullptr, "key generation");
    return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

void addExtension(X509 *cert, X509 *issuer, int nid, const std::string &value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

std::string bioText(BIO *bio) {
    char *data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<size_t>(length));
    BIO_free(bio);
    return out;
}

void writeFile(const std::string &path, const void *data, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
    check(out.good(), "writing a file");
}

}  // namespace

std::vector<std::uint8_t> TestCertificate::der() const {
    unsigned char *out = nullptr;
    int length = i2d_X509(cert.get(), &out);
    check(length > 0, "DER encoding");
    std::vector<std::uint8_t> bytes(out, out + length);
    OPENSSL_free(out);
    return bytes;
}

std::string TestCertificate::pem() const {
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert.get());
    return bioText(bio);
}

std::string TestCertificate::keyPem() const {
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    return bioText(bio);
}

void TestCertificate::writeDER(const std::string &path) const {
    auto bytes = der();
    writeFile(path, bytes.data(), bytes.size());
}

void TestCertificate::writePEM(const std::string &path) const {
    std::string text = pem();
    writeFile(path, text.data(), text.size());
}

TestCertificate issueCertificate(const IssueOptions &options, const TestCertificate *issuer) {
    TestCertificate out;
    out.key = newKey();
    X509 *cert = X509_new();
    check(cert != nullptr, "certificate");
    out.cert.reset(cert, X509_free);

    X509_set_version(cert, 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7F;
    BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
    const long start = static_cast<long>(options.validFromDays) * 86400;
    X509_gmtime_adj(X509_getm_notBefore(cert), start - 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), start + static_cast<long>(options.validDays) * 86400);
    X509_set_pubkey(cert, out.key.get());

    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(options.commonName.c_str()), -1, -1, 0);
    X509 *issuerCert = issuer ? issuer->cert.get() : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(issuerCert));

    addExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
    addExtension(cert, issuerCert, NID_authority_key_identifier, "keyid:always");
    if (options.isCA) {
        addExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert, issuerCert, NID_key_usage, "critical,digitalSignature");
        addExtension(cert, issuerCert, NID_ext_key_usage, "serverAuth");
        std::string san;
        auto add = [&san](const char *kind, const std::string &value) {
            if (!san.empty()) san.push_back(',');
            san.append(kind).append(value);
        };
        for (const auto &dns : options.dnsNames) add("DNS:", dns);
        for (const auto &ip : options.ipAddresses) add("IP:", ip);
        if (!san.empty()) addExtension(cert, issuerCert, NID_subject_alt_name, san);
    }
    EVP_PKEY *signingKey = issuer ? issuer->key.get() : out.key.get();
    check(X509_sign(cert, signingKey, EVP_sha256()) > 0, "signing");
    return out;
}

TestPKI TestPKI::generate(const std::string &name, std::vector<std::string> dnsNames,
                          std::vector<std::string> ipAddresses) {
    TestPKI pki;
    pki.root = issueCertificate({name + " Root CA", true, {}, {}, 365});
    pki.intermediate = issueCertificate({name + " Intermediate CA", true, {}, {}, 180}, &pki.root);
    pki.leaf =
        issueCertificate({name + " Server", false, std::move(dnsNames), std::move(ipAddresses), 30}, &pki.intermediate);
    return pki;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ql-test-XXXXXX").string();
    check(mkdtemp(pattern.data()) != nullptr, "temporary directory");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace testsupport
