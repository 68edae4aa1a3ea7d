// The encryption service on the real crypto core, with the lowest work factors the core accepts.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Hearthcore/Core/Encryption/EncryptionServiceImpl.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "tests/support/log_capture.h"

using namespace hearthcore;

namespace {

constexpr int32_t kOps = 524288;
constexpr int32_t kMem = 16777216;

bool isOther(const SharedError &e) {
    return e.area<EncryptionError>() == EncryptionError::other;
}
bool isUninitialized(const SharedError &e) {
    return e.area<EncryptionError>() == EncryptionError::uninitialized;
}

// Chrome's scheme: PBKDF2-HMAC-SHA-1 with salt "saltysalt" and 1003 rounds, AES-128-CBC under 16 spaces.
std::string chromeEncrypt(const std::string &password, const std::string &plain) {
    unsigned char key[16];
    const std::string salt = "saltysalt";
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                      reinterpret_cast<const unsigned char *>(salt.data()), static_cast<int>(salt.size()), 1003,
                      EVP_sha1(), sizeof key, key);
    const unsigned char iv[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    std::vector<unsigned char> out(plain.size() + 16);
    int n = 0, m = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv);
    EVP_EncryptUpdate(ctx, out.data(), &n, reinterpret_cast<const unsigned char *>(plain.data()),
                      static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    std::vector<unsigned char> b64(((n + m + 2) / 3) * 4 + 1);
    EVP_EncodeBlock(b64.data(), out.data(), n + m);
    return reinterpret_cast<const char *>(b64.data());
}

class EncryptionServiceTest : public ::testing::Test {
protected:
    EncryptionServiceImpl service;
};

}  // namespace

TEST_F(EncryptionServiceTest, KeySetsAreMadeCheckedAndResealed) {
    auto keys = service.generate("correct horse", "NDK1", kOps, kMem);
    ASSERT_TRUE(keys.isSuccess());
    ASSERT_TRUE(keys.value().is_object());
    EXPECT_TRUE(service.verifyPassphrase(keys.value(), "correct horse", "NDK1").isSuccess());
    auto wrong = service.verifyPassphrase(keys.value(), "wrong horse", "NDK1");
    ASSERT_TRUE(wrong.hasError());
    EXPECT_TRUE(isOther(wrong.error()));

    auto resealed = service.changePassphrase(keys.value(), "correct horse", "NDK1", "battery staple", "", kOps, kMem);
    ASSERT_TRUE(resealed.isSuccess());
    EXPECT_TRUE(service.verifyPassphrase(resealed.value(), "battery staple", "").isSuccess());
    EXPECT_TRUE(service.verifyPassphrase(resealed.value(), "correct horse", "NDK1").hasError());
    EXPECT_TRUE(service.changePassphrase(keys.value(), "nope", "NDK1", "x", "", kOps, kMem).hasError());
    EXPECT_TRUE(service.verifyPassphrase(Json::object(), "correct horse", "NDK1").hasError());

    // A password with a NUL byte is not the password before it.
    using namespace std::string_literals;
    auto cut = service.verifyPassphrase(keys.value(), "correct horse\0anything"s, "NDK1");
    ASSERT_TRUE(cut.hasError());
    EXPECT_TRUE(isOther(cut.error()));
    EXPECT_TRUE(service.generate("correct horse\0anything"s, "NDK1", kOps, kMem).hasError());
}

TEST_F(EncryptionServiceTest, UninitialisedBeforeAnyKeyringIsOpen) {
    auto r = service.checkInitialised();
    ASSERT_TRUE(r.hasError());
    EXPECT_TRUE(isUninitialized(r.error()));
}

TEST_F(EncryptionServiceTest, SecretMessagesRoundTrip) {
    const std::string text = "Пароль: \"quoted\" \\ back";
    auto sealed = service.encryptSecretMessage(text);
    ASSERT_TRUE(sealed.isSuccess());
    ASSERT_TRUE(sealed.value().contains("key"));
    auto opened = service.decryptSecretMessage(sealed.value()["key"].get<std::string>(), sealed.value()["ciphertext"]);
    ASSERT_TRUE(opened.isSuccess());
    EXPECT_EQ(std::string_view(opened.value()), text);
    auto other = service.encryptSecretMessage("other");
    EXPECT_TRUE(
        service.decryptSecretMessage(other.value()["key"].get<std::string>(), sealed.value()["ciphertext"]).hasError());
}

TEST_F(EncryptionServiceTest, GeneratorsAndChecks) {
    auto key = service.generateNewDeviceKey();
    ASSERT_TRUE(key.isSuccess());
    EXPECT_EQ(key.value().find('-'), std::string::npos);
    EXPECT_FALSE(key.value().empty());

    EXPECT_EQ(service.validateEmail("anna@example.com").value(), true);
    EXPECT_EQ(service.validateEmail("not an address").value(), false);

    auto fromSecret = service.generateOTP("JBSWY3DPEHPK3PXP");  // a bare secret, through the second call
    ASSERT_TRUE(fromSecret.isSuccess());
    EXPECT_TRUE(fromSecret.value().is_object());
    EXPECT_TRUE(service.generateOTP("otpauth://totp/x?secret=JBSWY3DPEHPK3PXP").isSuccess());
    EXPECT_TRUE(service.generateOTP("").hasError());

    auto rsa = service.generateRSAKeys(2048);
    ASSERT_TRUE(rsa.isSuccess());
    EXPECT_NE(rsa.value().first.find("CERTIFICATE"), std::string::npos);
    EXPECT_NE(rsa.value().second.find("PRIVATE KEY"), std::string::npos);
}

TEST_F(EncryptionServiceTest, ChromePasswordsComeOutAsTyped) {
    const std::string storage = "peanuts";
    for (const std::string plain : {"hunter2", "say \"hi\" \\ now", "päss€/", ""}) {
        auto r = service.chromeDecrypt(storage, chromeEncrypt(storage, plain));
        ASSERT_TRUE(r.isSuccess()) << plain;
        EXPECT_EQ(r.value(), plain);
    }
    auto failed = service.chromeDecrypt("other", chromeEncrypt(storage, "hunter2"));
    ASSERT_TRUE(failed.hasError());
    EXPECT_TRUE(isOther(failed.error()));
}

TEST_F(EncryptionServiceTest, HostsThroughThePublicSuffixList) {
    EXPECT_TRUE(service.initialisePublicSuffixList("/nonexistent/psl.dat").hasError());
    const std::string path = ::testing::TempDir() + "service_psl_" + std::to_string(::getpid()) + ".dat";
    std::ofstream(path) << "// ===BEGIN ICANN DOMAINS===\ncom\nuk\nco.uk\n// ===END ICANN DOMAINS===\n";
    ASSERT_TRUE(service.initialisePublicSuffixList(path).isSuccess());
    EXPECT_EQ(service.getHostRoot("www.example.co.uk").value(), "example.co.uk");
    EXPECT_EQ(service.getHostSuffix("www.example.co.uk").value(), "co.uk");
    EXPECT_TRUE(service.checkHostMatch("www.example.co.uk", "login.example.co.uk"));
    EXPECT_FALSE(service.checkHostMatch("example.com", "other.com"));
    std::remove(path.c_str());
}

TEST(RequestSection, RawValues) {
    EXPECT_EQ(requestsection::rawValue(RequestSection::header), "header");
    EXPECT_EQ(requestsection::rawValue(RequestSection::body), "body");
    EXPECT_EQ(requestsection::fromRawValue("body"), RequestSection::body);
    EXPECT_FALSE(requestsection::fromRawValue("Header"));
}

TEST_F(EncryptionServiceTest, FailuresLogTheirLineAndNoSecret) {
    {
        LogCapture capture;
        EXPECT_TRUE(service.decrypt(Json{{"ciphertext", "AAAA"}, {"nonce", "AAAA"}}, "GEN").hasError());
        EXPECT_NE(capture.text().find("error decrypting data"), std::string::npos) << capture.text();
    }
    {
        LogCapture capture;
        EXPECT_TRUE(service.chromeDecrypt("storage-secret", chromeEncrypt("other", "hunter2")).hasError());
        EXPECT_NE(capture.text().find("Error decrypting chrome data"), std::string::npos);
        EXPECT_EQ(capture.text().find("storage-secret"), std::string::npos);
        EXPECT_EQ(capture.text().find("hunter2"), std::string::npos);
    }
    {
        LogCapture capture;
        EXPECT_TRUE(service.initialisePublicSuffixList("/nonexistent/psl.dat").hasError());
        EXPECT_NE(capture.text().find("Failed initializing PSL with path: /nonexistent/psl.dat"), std::string::npos);
    }
    {
        LogCapture capture;
        auto sealed = service.encryptSecretMessage("hello");
        auto other = service.encryptSecretMessage("other");
        EXPECT_TRUE(service.decryptSecretMessage(other.value()["key"].get<std::string>(), sealed.value()["ciphertext"])
                        .hasError());
        EXPECT_EQ(capture.text(), "");
    }
}
