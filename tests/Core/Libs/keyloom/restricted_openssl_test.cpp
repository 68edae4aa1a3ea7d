// Under an OpenSSL configuration that refuses every algorithm (default properties no provider meets), each call
// that needs an HMAC, a digest or OpenSSL's random source fails with a message: no crash, no value made from an
// unset buffer, no 200.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "keyloom.h"
#include "tests/support/keyloom_result.h"

using testsupport::take;

namespace {

class RestrictedOpenSsl : public ::testing::Test {
protected:
    void SetUp() override {
        initialise_library();
        ASSERT_EQ(EVP_set_default_properties(nullptr, "provider=none-such"), 1);
    }
    void TearDown() override { EVP_set_default_properties(nullptr, ""); }
};

TEST_F(RestrictedOpenSsl, EveryAffectedCallFailsWithAMessage) {
    struct Case {
        const char *name;
        ExternalResult (*call)();
    } cases[] = {
        {"counter code", [] { return generate_otp("otpauth://hotp/x?secret=JBSWY3DPEHPK3PXP&counter=1"); }},
        {"time code", [] { return generate_otp("otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&algorithm=SHA512"); }},
        {"code from a secret", [] { return generate_otp_from_secret("JBSWY3DPEHPK3PXP"); }},
        {"new-device key", [] { return generate_secondary_password(); }},
        {"new-device key check", [] { return verify_secondary_password("abcX"); }},
        {"RSA key", [] { return generate_rsa_keys(2048); }},
    };
    for (const auto &c : cases) {
        auto r = take(c.call());
        EXPECT_EQ(r.status, 403) << c.name << ": " << r.body;
        EXPECT_FALSE(r.body.empty()) << c.name;
    }
}

TEST_F(RestrictedOpenSsl, CallsWorkAgainOnceTheConfigurationAllowsThem) {
    EXPECT_EQ(take(generate_secondary_password()).status, 403);
    EVP_set_default_properties(nullptr, "");
    EXPECT_EQ(take(generate_secondary_password()).status, 200);
    EXPECT_EQ(take(verify_secondary_password("abcX")).status, 200);
    EXPECT_EQ(take(generate_otp("otpauth://hotp/x?secret=JBSWY3DPEHPK3PXP&counter=1")).status, 200);
}

}  // namespace
