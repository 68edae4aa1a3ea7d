// One-time passwords: RFC vectors, otpauth URL reading, Base32 and the result JSON.
#include "Hearthcore/Core/Libs/keyloom/src/otp.h"

#include <gtest/gtest.h>

#include <string>

#include "Hearthcore/Core/Libs/keyloom/src/json.h"
#include "keyloom.h"
#include "tests/support/keyloom_result.h"

using namespace keyloom;
using testsupport::take;

namespace {

// The RFC test keys in Base32: "12345678901234567890", repeated to 32 and 64 bytes.
const std::string kSeed20 = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
const std::string kSeed32 = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA";
const std::string kSeed64 =
    "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNA";

std::string code_of(const std::string &url, int64_t now = 59) {
    auto r = _generate_otp(url, now);
    EXPECT_TRUE(r.ok()) << url << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? std::string(r->password.view()) : std::string();
}

std::string error_of(const std::string &url, int64_t now = 59) {
    auto r = _generate_otp(url, now);
    EXPECT_FALSE(r.ok()) << url;
    return r.ok() ? "" : r.error();
}

}  // namespace

TEST(Otp, Rfc4226Counters) {
    const char *expected[] = {"755224", "287082", "359152", "969429", "338314",
                              "254676", "287922", "162583", "399871", "520489"};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(code_of("otpauth://hotp/x?secret=" + kSeed20 + "&counter=" + std::to_string(i)), expected[i]) << i;
    }
}

TEST(Otp, Rfc6238Vectors) {
    struct Case {
        int64_t time;
        const char *sha1, *sha256, *sha512;
    } cases[] = {
        {59, "94287082", "46119246", "90693936"},         {1111111109, "07081804", "68084774", "25091201"},
        {1111111111, "14050471", "67062674", "99943326"}, {1234567890, "89005924", "91819424", "93441116"},
        {2000000000, "69279037", "90698825", "38618901"}, {20000000000, "65353130", "77737706", "47863826"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(code_of("otpauth://totp/x?digits=8&secret=" + kSeed20, c.time), c.sha1) << c.time;
        EXPECT_EQ(code_of("otpauth://totp/x?digits=8&algorithm=SHA256&secret=" + kSeed32, c.time), c.sha256);
        EXPECT_EQ(code_of("otpauth://totp/x?digits=8&algorithm=SHA512&secret=" + kSeed64, c.time), c.sha512);
    }
    // A 60-second period: time 119 is step 1, the RFC 4226 counter-1 value.
    EXPECT_EQ(code_of("otpauth://totp/x?period=60&secret=" + kSeed20, 119), "287082");
}

TEST(Otp, LabelIssuerAndAccount) {
    struct Case {
        const char *url, *issuer, *account;
    } cases[] = {
        {"otpauth://totp/Example:alice?secret=JBSWY3DP", "Example", "alice"},
        {"otpauth://totp/Example:alice?secret=JBSWY3DP&issuer=Other", "Other", "alice"},
        {"otpauth://totp/Example:alice?issuer=&secret=JBSWY3DP", "", "alice"},
        {"otpauth://totp//alice@example.com/?secret=JBSWY3DP", "", "alice@example.com"},
        {"otpauth://totp/A:B:C?secret=JBSWY3DP", "A", "B"},
        {"otpauth://totp/My Co:al%40ice?secret=JBSWY3DP", "My%20Co", "al%40ice"},  // the label is not decoded
        {"otpauth://totp/M\xC3\xBCller?secret=JBSWY3DP", "", "M%C3%BCller"},
        {"otpauth://totp?secret=JBSWY3DP", "", ""},
        {"otpauth://totp/x?issuer=A+B%26C&secret=JBSWY3DP&issuer=Last%20One", "Last One", "x"},
        {"  OTPAUTH://totp/Ex:bob?secret=JBSWY3DP#frag \n", "Ex", "bob"},
        {"otpauth://totp/a/../Ex:bob?secret=JBSWY3DP", "Ex", "bob"},  // dot segments are resolved
    };
    for (const auto &c : cases) {
        auto r = _generate_otp(c.url, 0);
        ASSERT_TRUE(r.ok()) << c.url << ": " << r.error();
        EXPECT_EQ(r->issuer, c.issuer) << c.url;
        EXPECT_EQ(r->account_name, c.account) << c.url;
    }
}

TEST(Otp, ResultJsonShape) {
    initialise_library();
    auto r = take(generate_otp(("otpauth://hotp/Example:alice?secret=" + kSeed20 + "&counter=1&digits=%2B6").c_str()));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body,
              "{\"password\":\"287082\",\"account_name\":\"alice\",\"issuer\":\"Example\",\"details\":{"
              "\"otp_type\":\"hotp\",\"secret\":\"" +
                  kSeed20 + "\",\"digits\":\"6\",\"period\":\"0\",\"counter\":\"1\",\"algorithm\":\"SHA1\"}}");
    auto t = _generate_otp("otpauth://totp/x?secret=jbswy3dp&algorithm=sha256&period=45", 0);
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t->details.period, "45");
    EXPECT_EQ(t->details.counter, "0");
    EXPECT_EQ(t->details.secret, "jbswy3dp");  // as received
    EXPECT_EQ(t->details.algorithm, "sha256");

    auto now = take(generate_otp("otpauth://totp/x?secret=JBSWY3DP"));
    ASSERT_EQ(now.status, 200);
    auto v = json_parse(now.body);
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v->find("password")->as_string().size(), 6u);
}

TEST(Otp, ParametersAndDefaults) {
    const std::string base = "otpauth://totp/x?secret=" + kSeed20;
    EXPECT_EQ(code_of(base + "&digits=8").size(), 8u);
    EXPECT_EQ(code_of(base + "&digits=9").size(), 9u);
    EXPECT_EQ(code_of(base + "&digits=abc").size(), 6u);
    EXPECT_EQ(code_of(base + "&digits=").size(), 6u);
    EXPECT_EQ(code_of(base + "&digits=-8").size(), 6u);
    EXPECT_EQ(code_of(base + "&period=x"), code_of(base));           // unreadable period: 30
    EXPECT_EQ(code_of(base + "&period=4294967296"), code_of(base));  // beyond 32 bits: 30
    // sha256 in lower case selects SHA-256; MD5 and SHA-256 with a hyphen select SHA-1.
    EXPECT_EQ(code_of("otpauth://totp/x?digits=8&algorithm=sha256&secret=" + kSeed32), "46119246");
    EXPECT_EQ(code_of("otpauth://totp/x?digits=8&algorithm=\xC5\xBFha256&secret=" + kSeed32), "46119246");
    EXPECT_EQ(code_of("otpauth://totp/x?digits=8&algorithm=SHA-256&secret=" + kSeed20), "94287082");
    auto md5 = _generate_otp("otpauth://totp/x?digits=8&algorithm=MD5&secret=" + kSeed20, 59);
    ASSERT_TRUE(md5.ok());
    EXPECT_EQ(md5->password, "94287082");
    EXPECT_EQ(md5->details.algorithm, "MD5");
    // A period of 0 is ignored for counter-based codes.
    auto hotp0 = _generate_otp("otpauth://hotp/x?period=0&secret=" + kSeed20, 59);
    ASSERT_TRUE(hotp0.ok());
    EXPECT_EQ(hotp0->password, "755224");
    EXPECT_EQ(hotp0->details.period, "0");
    // The same counter-based URL gives the same code each time.
    EXPECT_EQ(code_of("otpauth://hotp/x?counter=3&secret=" + kSeed20, 1),
              code_of("otpauth://hotp/x?counter=3&secret=" + kSeed20, 99999));
}

TEST(Otp, Base32Forms) {
    const std::string upper = code_of("otpauth://totp/x?secret=JBSWY3DPEHPK3PXP");
    EXPECT_EQ(code_of("otpauth://totp/x?secret=jbswy3dpehpk3pxp"), upper);
    EXPECT_EQ(code_of("otpauth://totp/x?secret=JBSWY3DPEHPK3PXP%3D%3D%3D"), upper);
    auto bytes = base32_decode("MZXW6YQ=");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "foob");
    EXPECT_EQ(base32_decode("MY======")->size(), 1u);
    EXPECT_FALSE(base32_decode("JBSW Y3DP"));
    EXPECT_FALSE(base32_decode("JBSW-Y3DP"));
    EXPECT_FALSE(base32_decode("JBSW1Y3DP"));
    EXPECT_FALSE(base32_decode("JBSW\xC3\xA9"));
}

TEST(Otp, Failures) {
    struct Case {
        std::string url;
        const char *message;
    } cases[] = {
        {"otpauth://TOTP/x?secret=JBSWY3DP", "Invalid OTP auth url"},  // the type keeps its case
        {"https://totp/x?secret=JBSWY3DP", "Invalid OTP auth url"},
        {"otpauth://other/x", "Invalid OTP auth url"},  // wrong type and no secret: the type is checked first
        {"otpauth:totp/x?secret=JBSWY3DP", "Invalid OTP auth url"},  // no host
        {"otpauth://totp/x", "Missing secret"},
        {"otpauth://totp/x?secret=", "Missing secret"},
        {"otpauth://totp/x?secret=JBSW%20Y3DP", "Failed to generate OTP"},
        {"otpauth://totp/x?secret=JBSWY3DP&digits=5", "Failed to generate OTP"},
        {"otpauth://totp/x?secret=JBSWY3DP&digits=10", "Failed to generate OTP"},
        {"otpauth://totp/x?secret=JBSWY3DP&period=0", "Failed to generate OTP"},
    };
    for (const auto &c : cases) EXPECT_EQ(error_of(c.url), c.message) << c.url;
    // A clock before 1970 gives no time-based code.
    EXPECT_EQ(error_of("otpauth://totp/x?secret=JBSWY3DP", -1), "Failed to generate OTP");
    // Not a URL at all, or not UTF-8: 403 with the reader's own description.
    for (const char *bad : {"JBSWY3DP", "", "1otpauth://totp/x?secret=JBSWY3DP", "otpauth://to\xFFtp/x?secret=A",
                            "otpauth://totp:99999/x?secret=JBSWY3DP", "otpauth://to<tp/x?secret=A"}) {
        auto r = take(generate_otp(bad));
        EXPECT_EQ(r.status, 403) << bad;
        EXPECT_FALSE(r.body.empty());
    }
}

TEST(Otp, BareSecret) {
    initialise_library();
    auto r = _generate_otp_from_secret(kSeed20, 59);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->password, "287082");  // 59 / 30 = step 1, six digits
    EXPECT_EQ(r->account_name, "");
    EXPECT_EQ(r->issuer, "");
    EXPECT_EQ(r->details.otp_type, "totp");
    EXPECT_EQ(r->details.digits, "6");
    EXPECT_EQ(r->details.period, "30");
    EXPECT_EQ(r->details.counter, "0");
    EXPECT_EQ(r->details.algorithm, "SHA1");

    auto c = take(generate_otp_from_secret("JBSWY3DPEHPK3PXP"));
    EXPECT_EQ(c.status, 200);
    EXPECT_EQ(take(generate_otp("JBSWY3DPEHPK3PXP")).status, 403);
    auto empty = take(generate_otp_from_secret(""));
    EXPECT_EQ(empty.status, 403);
    EXPECT_EQ(empty.body, "Missing secret");
    // Nothing is trimmed or decoded in a bare secret.
    EXPECT_EQ(take(generate_otp_from_secret(" JBSWY3DP")).body, "Failed to generate OTP");
    EXPECT_EQ(take(generate_otp_from_secret("JBSWY3DP%3D")).body, "Failed to generate OTP");
    EXPECT_EQ(take(generate_otp_from_secret("\xFF")).status, 403);
}
