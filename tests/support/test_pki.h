// A certificate authority, an intermediate and a server leaf made at run time with OpenSSL, for TLS tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using EVP_PKEY = struct evp_pkey_st;
using X509 = struct x509_st;

namespace testsupport {

struct TestCertificate {
    std::shared_ptr<X509> cert;
    std::shared_ptr<EVP_PKEY> key;

    std::vector<std::uint8_t> der() const;
    std::string pem() const;
    std::string keyPem() const;
    void writeDER(const std::string &path) const;
    void writePEM(const std::string &path) const;
};

struct IssueOptions {
    std::string commonName;
    bool isCA = false;
    std::vector<std::string> dnsNames;
    std::vector<std::string> ipAddresses;
    int validDays = 30;
    // Days from now to the start of the validity (negative: in the past); with `validDays` this makes expired and
    // not-yet-valid certificates.
    int validFromDays = 0;
};

// A new P-256 key and a certificate for it, signed by the issuer (self-signed without one).
TestCertificate issueCertificate(const IssueOptions &options, const TestCertificate *issuer = nullptr);

// Root CA -> intermediate CA -> leaf for "localhost" and 127.0.0.1.
struct TestPKI {
    TestCertificate root;
    TestCertificate intermediate;
    TestCertificate leaf;

    static TestPKI generate(const std::string &name = "Test", std::vector<std::string> dnsNames = {"localhost"},
                            std::vector<std::string> ipAddresses = {"127.0.0.1"});
    // What the server presents: the leaf, then the intermediate.
    std::vector<TestCertificate> serverChain() const { return {leaf, intermediate}; }
};

// A fresh directory under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace testsupport
