// Decryption of Chrome login-database values; the vectors are made here with OpenSSL's own PBKDF2 and AES.
#include "Hearthcore/Core/Libs/keyloom/src/chrome.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "Hearthcore/Core/Libs/keyloom/src/base64.h"
#include "keyloom.h"
#include "tests/support/keyloom_result.h"

using namespace keyloom;
using testsupport::take;

namespace {

// Chrome's scheme: PBKDF2-HMAC-SHA-1 (16-byte key), AES-128-CBC under an IV of 16 spaces, PKCS#7 padding.
std::string chrome_encrypt(const std::string &password, const std::string &plain, int iterations = 1003,
                           const std::string &salt = "saltysalt") {
    unsigned char key[16];
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                      reinterpret_cast<const unsigned char *>(salt.data()), static_cast<int>(salt.size()), iterations,
                      EVP_sha1(), sizeof key, key);
    const unsigned char iv[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    Bytes out(plain.size() + 16);
    int n = 0, m = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv);
    EVP_EncryptUpdate(ctx, out.data(), &n, reinterpret_cast<const unsigned char *>(plain.data()),
                      static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n) + static_cast<size_t>(m));
    return base64_encode(out);
}

const std::string kPassword = "Ab\"c\\d'e\\\"f==";  // quotes and backslashes reach PBKDF2 unchanged

}  // namespace

TEST(ChromeDecrypt, DecryptsToJsonStringLiteral) {
    initialise_library();
    struct Case {
        std::string plain, body;
    } cases[] = {
        {"hunter2", "\"hunter2\""},
        {"0123456789abcdef", "\"0123456789abcdef\""},  // a whole block of padding
        {"say \"hi\" \\ now\n", "\"say \\\"hi\\\" \\\\ now\\n\""},
        {"p\xc3\xa4sswort \xe2\x82\xac/", "\"p\xc3\xa4sswort \xe2\x82\xac/\""},
        {"", "\"\""},
    };
    for (const auto &c : cases) {
        auto r = take(chrome_decrypt(kPassword.c_str(), chrome_encrypt(kPassword, c.plain).c_str()));
        EXPECT_EQ(r.status, 200) << c.plain << ": " << r.body;
        EXPECT_EQ(r.body, c.body);
    }
}

TEST(ChromeDecrypt, Failures) {
    initialise_library();
    std::string value = chrome_encrypt(kPassword, "hunter2");
    struct Case {
        std::string password, data;
    } cases[] = {
        {"Ab\"c\\d'e\\\"f=", value},                              // wrong storage password
        {kPassword, ""},                                          // empty ciphertext
        {kPassword, base64_encode(Bytes(15, 1))},                 // not a whole block
        {kPassword, value.substr(0, value.size() - 4) + "-_=="},  // outside the standard alphabet
        {kPassword, "\xff\xfe"},                                  // argument not UTF-8
        {kPassword, chrome_encrypt(kPassword, "\xff\xfe\xfd")},   // plaintext not UTF-8
    };
    for (const auto &c : cases) {
        auto r = take(chrome_decrypt(c.password.c_str(), c.data.c_str()));
        EXPECT_EQ(r.status, 403) << c.data;
        EXPECT_FALSE(r.body.empty()) << c.data;
    }
}

TEST(ChromeDecrypt, SaltAndIterationsAreParameters) {
    initialise_library();
    std::string linux_value = chrome_encrypt("peanuts", "from linux", 1);
    auto text = chrome::decrypt_value("peanuts", linux_value, chrome::kSalt, 1);
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(*text, "from linux");
    EXPECT_EQ(take(chrome_decrypt("peanuts", linux_value.c_str())).status, 403);
    EXPECT_FALSE(chrome::decrypt_value("peanuts", chrome_encrypt("peanuts", "x", 1, "other"), chrome::kSalt, 1).ok());
}

TEST(ChromeDecrypt, LinuxValuesTakeOneRoundAndTheCountIsBounded) {
    initialise_library();
    auto one = take(chrome_decrypt_with_iterations("peanuts", chrome_encrypt("peanuts", "basic", 1).c_str(), 1));
    EXPECT_EQ(one.status, 200) << one.body;
    EXPECT_EQ(one.body, "\"basic\"");
    auto mac = chrome_encrypt("peanuts", "mac");
    EXPECT_EQ(take(chrome_decrypt_with_iterations("peanuts", mac.c_str(), 1003)).body, "\"mac\"");
    EXPECT_NE(take(chrome_decrypt_with_iterations("peanuts", mac.c_str(), 1)).status, 200);
    for (int bad : {0, -1, 1000001}) {
        auto r = take(chrome_decrypt_with_iterations("peanuts", mac.c_str(), bad));
        EXPECT_EQ(r.status, 403) << bad;
        EXPECT_EQ(r.body, "Invalid iteration count") << bad;
    }
}
