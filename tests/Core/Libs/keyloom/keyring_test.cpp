// Keyring creation, verification and re-sealing, and the keyring JSON reader.
#include <gtest/gtest.h>

#include <string>

#include "Hearthcore/Core/Libs/keyloom/src/base64.h"
#include "Hearthcore/Core/Libs/keyloom/src/json.h"
#include "Hearthcore/Core/Libs/keyloom/src/lib_helpers.h"
#include "Hearthcore/Core/Libs/keyloom/src/structs.h"
#include "keyloom.h"
#include "tests/support/keyloom_result.h"

using namespace keyloom;
using testsupport::kTestMemlimit;
using testsupport::kTestOpslimit;
using testsupport::take;

namespace {

class Keyring : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        initialise_library();
        auto r = take(generate_keys("correct horse", "NDK-1234", kTestOpslimit, kTestMemlimit));
        ASSERT_EQ(r.status, 200) << r.body;
        keyring_ = new std::string(r.body);
    }
    static void TearDownTestSuite() { delete keyring_; }
    static const std::string &keyring() { return *keyring_; }
    static std::string *keyring_;
};
std::string *Keyring::keyring_ = nullptr;

std::string json_text(const std::string &s) {
    std::string q = "\"";
    q += s;
    q += '"';
    return q;
}

// Replaces the text of one JSON member value: "key":<old> -> "key":<value>.
std::string with_member(std::string json, const std::string &key, const std::string &value) {
    auto k = json.find("\"" + key + "\":");
    EXPECT_NE(k, std::string::npos);
    auto start = k + key.size() + 3;
    auto end = start;
    if (json[start] == '"')
        end = json.find('"', start + 1) + 1;
    else
        while (json[end] != ',' && json[end] != '}') ++end;
    return json.replace(start, end - start, value);
}

}  // namespace

TEST_F(Keyring, JsonShapeFieldOrderAndLengths) {
    const std::string &k = keyring();
    EXPECT_EQ(k.find(' '), std::string::npos);
    auto pos = [&](const char *s) { return k.find(s); };
    EXPECT_LT(pos("\"pk\""), pos("\"skencrypted\""));
    EXPECT_LT(pos("\"skencrypted\""), pos("\"symencrypted\""));
    EXPECT_LT(pos("\"symencrypted\""), pos("\"work_factors\""));
    auto parsed = json_parse(k);
    ASSERT_TRUE(parsed.ok());
    ASSERT_EQ(parsed->members().size(), 4u);
    const auto &sk = *parsed->find("skencrypted");
    const auto &sym = *parsed->find("symencrypted");
    EXPECT_EQ(sk.members()[0].first, "data");
    EXPECT_EQ(sk.members()[1].first, "salt");
    EXPECT_EQ(sk.members()[2].first, "nonce");
    EXPECT_EQ(parsed->find("pk")->as_string().size(), 44u);
    EXPECT_EQ(sk.find("data")->as_string().size(), 64u);
    EXPECT_EQ(sk.find("salt")->as_string().size(), 44u);
    EXPECT_EQ(sk.find("nonce")->as_string().size(), 32u);
    EXPECT_EQ(sym.find("data")->as_string().size(), 64u);
    EXPECT_EQ(sym.find("nonce")->as_string().size(), 32u);
    EXPECT_NE(k.find("\"work_factors\":{\"opslimit\":524288,\"memlimit\":16777216}"), std::string::npos);
}

TEST_F(Keyring, VerifyAcceptsOnlyTheExactSecrets) {
    struct Case {
        const char *pass;
        const char *ndk;
        int status;
    } cases[] = {
        {"correct horse", "NDK-1234", 200}, {"correct horse", "", 403},          {"correct horse", "NDK-1234 ", 403},
        {"correct horsE", "NDK-1234", 403}, {"NDK-1234:correct horse", "", 200},  // sealed under key ":" passphrase
    };
    for (const auto &c : cases) {
        auto r = take(verify_passphrase(keyring().c_str(), c.pass, c.ndk));
        EXPECT_EQ(r.status, c.status) << c.pass << " / " << c.ndk;
        EXPECT_EQ(r.body, c.status == 200 ? "" : "Could not decrypt secret key");
    }
}

TEST(KeyringNoKey, SealedUnderPassphraseAlone) {
    initialise_library();
    auto r = take(generate_keys("p\xc3\xa9\xc3\xa9\xc3\xa9", "", kTestOpslimit, kTestMemlimit));  // 7 bytes
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(take(verify_passphrase(r.body.c_str(), "p\xc3\xa9\xc3\xa9\xc3\xa9", "")).status, 200);
    EXPECT_EQ(take(verify_passphrase(r.body.c_str(), ":p\xc3\xa9\xc3\xa9\xc3\xa9", "")).status, 403);
}

TEST(KeyringGenerate, PassphraseLengthCountsBytesAndBoundsOrder) {
    initialise_library();
    struct Case {
        const char *pass;
        int ops, mem;
        int status;
        const char *message;
    } cases[] = {
        {"12345", kTestOpslimit, kTestMemlimit, 403, "Passphrase too short"},
        {"\xc3\xa9\xc3\xa9", kTestOpslimit, kTestMemlimit, 403, "Passphrase too short"},  // 4 bytes
        {"\xc3\xa9\xc3\xa9\xc3\xa9", kTestOpslimit, kTestMemlimit, 200, nullptr},         // 6 bytes
        {"123456", 524287, kTestMemlimit, 403, "Invalid opslimit value"},
        {"123456", 52428801, 0, 403, "Invalid opslimit value"},
        {"123456", -1, kTestMemlimit, 403, "Invalid opslimit value"},
        {"123456", kTestOpslimit, 16777215, 403, "Invalid memlimit value"},
        {"123456", kTestOpslimit, 1677721601, 403, "Invalid memlimit value"},
    };
    for (const auto &c : cases) {
        auto r = take(generate_keys(c.pass, "", c.ops, c.mem));
        EXPECT_EQ(r.status, c.status) << c.pass << " " << c.ops << " " << c.mem;
        if (c.message) {
            EXPECT_EQ(r.body, c.message);
        }
    }
}

TEST_F(Keyring, ChangePassphraseKeepsPkAndVaultKeyAndResealsSk) {
    auto changed = take(change_passphrase(keyring().c_str(), "correct horse", "NDK-1234", "x", "NDK-1234",
                                          kTestOpslimit, kTestMemlimit + 1024));
    ASSERT_EQ(changed.status, 200) << changed.body;
    auto before = json_parse(keyring());
    auto after = json_parse(changed.body);
    ASSERT_TRUE(before.ok() && after.ok());
    EXPECT_EQ(before->find("pk")->as_string(), after->find("pk")->as_string());
    const auto &sym_b = *before->find("symencrypted");
    const auto &sym_a = *after->find("symencrypted");
    EXPECT_EQ(sym_b.find("data")->as_string(), sym_a.find("data")->as_string());
    EXPECT_EQ(sym_b.find("nonce")->as_string(), sym_a.find("nonce")->as_string());
    for (const char *f : {"data", "salt", "nonce"})
        EXPECT_NE(before->find("skencrypted")->find(f)->as_string(), after->find("skencrypted")->find(f)->as_string());
    EXPECT_EQ(after->find("work_factors")->find("memlimit")->as_int64().value(), kTestMemlimit + 1024);
    EXPECT_EQ(take(verify_passphrase(changed.body.c_str(), "correct horse", "NDK-1234")).status, 403);
    EXPECT_EQ(take(verify_passphrase(changed.body.c_str(), "x", "NDK-1234")).status, 200);

    // Same passphrase again still draws a fresh salt and nonce.
    auto same = take(change_passphrase(keyring().c_str(), "correct horse", "NDK-1234", "correct horse", "NDK-1234",
                                       kTestOpslimit, kTestMemlimit));
    ASSERT_EQ(same.status, 200);
    auto s = json_parse(same.body);
    EXPECT_NE(s->find("skencrypted")->find("salt")->as_string(),
              before->find("skencrypted")->find("salt")->as_string());
    // Wrong old passphrase fails.
    EXPECT_EQ(
        take(change_passphrase(keyring().c_str(), "nope", "NDK-1234", "y", "", kTestOpslimit, kTestMemlimit)).body,
        "Could not decrypt secret key");
}

TEST_F(Keyring, ParseFailureTable) {
    auto parsed = json_parse(keyring());
    std::string pk31 = base64_encode(Bytes(31, 1));
    std::string k = keyring();
    struct Case {
        std::string json;
        std::string message;
    } cases[] = {
        {"[]", "Could not parse json"},
        {"\"text\"", "Could not parse json"},
        {with_member(k, "pk", json_text(pk31)), "Error parsing pk"},
        {with_member(k, "pk", "5"), "Could not parse to string json: pk"},
        {with_member(k, "pk", "\"***\""), ""},  // the Base64 codec's own text
        {with_member(k, "salt", json_text(base64_encode(Bytes(31, 2)))), "Error parsing skencrypted -> salt"},
        {with_member(with_member(k, "salt", "1"), "salt", "1"), "Could not parse to string json: salt"},
        {with_member(k, "opslimit", "524288.0"), "Error parsing work_factors -> opslimit"},
        {with_member(k, "opslimit", "-1"), "Error parsing work_factors -> opslimit"},
        {with_member(k, "memlimit", "\"16777216\""), "Error parsing work_factors -> memlimit"},
        {R"({"pk":")" + base64_encode(Bytes(32, 1)) + R"("})", "Error parsing skencrypted"},
        {R"({"pk":")" + base64_encode(Bytes(32, 1)) + R"(","skencrypted":{"nonce":"x"}})",
         "Could not find salt in json"},
    };
    for (const auto &c : cases) {
        auto r = parse_keyring(c.json);
        ASSERT_FALSE(r.ok()) << c.json;
        if (!c.message.empty()) {
            EXPECT_EQ(r.error(), c.message) << c.json;
        }
    }
    auto syntax = parse_keyring("{\"pk\":");
    ASSERT_FALSE(syntax.ok());
    EXPECT_NE(syntax.error().find(" at line 1 column "), std::string::npos);
}

TEST_F(Keyring, UrlSafeFieldsAreRead) {
    std::string url = keyring();
    for (char &c : url) c = c == '+' ? '-' : c == '/' ? '_' : c;
    EXPECT_EQ(take(verify_passphrase(url.c_str(), "correct horse", "NDK-1234")).status, 200);
}

TEST_F(Keyring, OutOfBoundFactorsParseButDoNotVerify) {
    std::string k = with_member(keyring(), "opslimit", "100");
    EXPECT_TRUE(parse_keyring(k).ok());
    EXPECT_EQ(take(verify_passphrase(k.c_str(), "correct horse", "NDK-1234")).body, "Invalid opslimit value");
}

TEST_F(Keyring, SwappedPublicKeyIsRefused) {
    uint8_t pk[32], sk[32];
    crypto_box_keypair(pk, sk);
    std::string swapped = with_member(keyring(), "pk", json_text(base64_encode(pk, 32)));
    EXPECT_EQ(take(verify_passphrase(swapped.c_str(), "correct horse", "NDK-1234")).body,
              "Could not decrypt secret key");
}

namespace {

// Empty and one-byte passphrases and new-device keys reach the key derivation in a form libsodium accepts: no
// null pointer, no abort, and each keyring opens with exactly the secrets it was sealed with.
TEST(KeyringEmptyInputs, EmptyAndOneBytePassphrasesAndKeys) {
    initialise_library();
    auto base = take(generate_keys("passphrase", "", kTestOpslimit, kTestMemlimit));
    ASSERT_EQ(base.status, 200) << base.body;
    struct Case {
        const char *passphrase, *key;
    } cases[] = {{"", ""}, {"", "K"}, {"p", ""}, {"p", "K"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("passphrase \"") + c.passphrase + "\", key \"" + c.key + "\"");
        auto changed = take(
            change_passphrase(base.body.c_str(), "passphrase", "", c.passphrase, c.key, kTestOpslimit, kTestMemlimit));
        ASSERT_EQ(changed.status, 200) << changed.body;
        const char *keyring = changed.body.c_str();
        EXPECT_EQ(take(verify_passphrase(keyring, c.passphrase, c.key)).status, 200);
        EXPECT_EQ(take(verify_passphrase(keyring, "x", c.key)).body, "Could not decrypt secret key");
        EXPECT_EQ(take(verify_passphrase(keyring, c.passphrase, "Q")).body, "Could not decrypt secret key");
        EXPECT_EQ(take(init(keyring, c.passphrase, c.key)).status, 200);
        take(::wipe_keyring());
        EXPECT_EQ(
            take(change_passphrase(keyring, c.passphrase, c.key, c.passphrase, c.key, kTestOpslimit, kTestMemlimit))
                .status,
            200);
        EXPECT_EQ(take(generate_keys("passphrase", c.key, kTestOpslimit, kTestMemlimit)).status, 200);
        EXPECT_EQ(
            take(srp_calculate_verifier("a@example.com", c.passphrase, c.key, kTestOpslimit, kTestMemlimit)).status,
            200);
        EXPECT_EQ(take(srp_calculate_verifier("", c.passphrase, c.key, kTestOpslimit, kTestMemlimit)).status, 200);
    }
    // A sealed secret key of 16 bytes is a box of nothing: it opens to no key, and fails as a wrong one does.
    const std::string empty_box = with_member(base.body, "data", json_text(base64_encode(Bytes(16, 0))));
    EXPECT_EQ(take(verify_passphrase(empty_box.c_str(), "passphrase", "")).body, "Could not decrypt secret key");
}

}  // namespace
