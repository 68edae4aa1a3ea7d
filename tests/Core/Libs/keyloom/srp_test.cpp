// SRP-6a client: the published RFC 5054 vectors through the formulas, whole logins against the test server,
// and the exchange state between the steps.
#define OPENSSL_SUPPRESS_DEPRECATED  // only for OpenSSL's own copy of the RFC 5054 groups
#include "Hearthcore/Core/Libs/keyloom/src/srp.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/srp.h>

#include <string>

#include "Hearthcore/Core/Libs/keyloom/src/base64.h"
#include "Hearthcore/Core/Libs/keyloom/src/json.h"
#include "Hearthcore/Core/Libs/keyloom/src/storage.h"
#include "keyloom.h"
#include "tests/support/keyloom_result.h"
#include "tests/support/srp_server.h"

using namespace keyloom;
using testsupport::kTestMemlimit;
using testsupport::kTestOpslimit;
using testsupport::SrpServer;
using testsupport::take;

namespace {

constexpr char kNeedA[] = "Need to call srp_calculate_A before srp_calculate_m1.";

// RFC 5054, appendix B (1024-bit group of appendix A, g = 2).
constexpr char kN1024[] =
    "EEAF0AB9ADB38DD69C33F80AFA8FC5E86072618775FF3C0B9EA2314C9C256576D674DF7496EA81D3383B4813D692C6E0E0D5D8E250B98BE4"
    "8E495C1D6089DAD15DC7D7B46154D6B6CE8EF4AD69B15D4982559B297BCF1885C529F566660E57EC68EDBC3C05726CC02FD4CBF4976EAA9A"
    "FD5138FE8376435B9FC61D2FC0EB06E3";
constexpr char kSalt[] = "BEB25379D1A8581EB5A727673A2441EE";
constexpr char kK[] = "7556AA045AEF2CDD07ABAF0F665C3E818913186F";
constexpr char kX[] = "94B7555AABE9127CC58CCF4993DB6CF84D16C124";
constexpr char kV[] =
    "7E273DE8696FFC4F4E337D05B4B375BEB0DDE1569E8FA00A9886D8129BADA1F1822223CA1A605B530E379BA4729FDC59F105B4787E5186F5"
    "C671085A1447B52A48CF1970B4FB6F8400BBF4CEBFBB168152E08AB5EA53D15C1AFF87B2B9DA6E04E058AD51CC72BFC9033B564E26480D78"
    "E955A5E29E7AB245DB2BE315E2099AFB";
constexpr char kA_secret[] = "60975527035CF2AD1989806F0407210BC81EDC04E2762A56AFD529DDDA2D4393";
constexpr char kB_secret[] = "E487CB59D31AC550471E81F00F6928E01DDA08E974A004F49E61F5D105284D20";
constexpr char kA[] =
    "61D5E490F6F1B79547B0704C436F523DD0E560F0C64115BB72557EC44352E8903211C04692272D8B2D1A5358A2CF1B6E0BFCF99F921530EC"
    "8E39356179EAE45E42BA92AEACED825171E1E8B9AF6D9C03E1327F44BE087EF06530E69F66615261EEF54073CA11CF5858F0EDFDFE15EFEA"
    "B349EF5D76988A3672FAC47B0769447B";
constexpr char kB[] =
    "BD0C61512C692C0CB6D041FA01BB152D4916A1E77AF46AE105393011BAF38964DC46A0670DD125B95A981652236F99D9B681CBF87837EC99"
    "6C6DA04453728610D0C6DDB58B318885D7D82C7F8DEB75CE7BD4FBAA37089E6F9C6059F388838E7A00030B331EB76840910440B1B27AAEAE"
    "EB4012B7D7665238A8E3FB004B117B58";
constexpr char kU[] = "CE38B9593487DA98554ED47D70A7AE5F462EF019";
constexpr char kS[] =
    "B0DC82BABCF30674AE450C0287745E7990A3381F63B387AAF271A10D233861E359B48220F7C4693C9AE12B0A6F67809F0876E2D013800D6C"
    "41BB59B6D5979B5C00A172B4A2A5903A0BDCAF8A709585EB2AFAFA8F3499B200210DCC1F10EB33943CD67FC88A2F39A4BE5BEC4EC0A3212D"
    "C346D7E474B29EDE8A469FFECA686E5A";

std::string hex(const BnPtr &n) {
    return srp::to_hex(n.get());
}

SecretBytes secret(std::string_view s) {
    return SecretBytes(reinterpret_cast<const uint8_t *>(s.data()), s.size());
}

Bytes digest(const EVP_MD *md, const Bytes &data) {
    Bytes out(static_cast<size_t>(EVP_MD_get_size(md)));
    EVP_Digest(data.data(), data.size(), out.data(), nullptr, md, nullptr);
    return out;
}

void append(Bytes &to, const Bytes &b) {
    to.insert(to.end(), b.begin(), b.end());
}

std::string member(const JsonValue &v, const char *key) {
    return v.find(key)->as_string();
}

void forget_exchange() {
    srp_a().with([](auto &cell) { cell.reset(); });
    srp_m2().with([](auto &cell) { cell.reset(); });
}

// One account signed up with the client's verifier object and registered with the test server.
class SrpLogin : public ::testing::Test {
protected:
    static constexpr const char *kEmail = "ada@example.com";
    static constexpr const char *kPassword = "tr0ub4dor & 3";
    static constexpr const char *kDeviceKey = "QL-7F2K-91XZ";

    static void SetUpTestSuite() {
        initialise_library();
        auto r = take(srp_calculate_verifier(kEmail, kPassword, kDeviceKey, kTestOpslimit, kTestMemlimit));
        ASSERT_EQ(r.status, 200) << r.body;
        verifier_json_ = new std::string(r.body);
        auto v = json_parse(r.body);
        ASSERT_TRUE(v.ok());
        server_ = new SrpServer();
        server_->add_account({member(*v, "email"), member(*v, "verifier"), member(*v, "salt_srp"),
                              member(*v, "salt_slow_hash"), kTestOpslimit, kTestMemlimit});
    }
    static void TearDownTestSuite() {
        delete server_;
        delete verifier_json_;
    }
    void SetUp() override { forget_exchange(); }

    // srp_calculate_A and the server's challenge.
    static SrpServer::Challenge challenge() {
        auto A = take(srp_calculate_A());
        EXPECT_EQ(A.status, 200) << A.body;
        auto c = server_->start_login(kEmail, A.body);
        EXPECT_TRUE(c.has_value());
        return c.value_or(SrpServer::Challenge{});
    }

    static testsupport::CoreResult m1(const SrpServer::Challenge &c, const char *password = kPassword,
                                      const char *device_key = kDeviceKey, const std::string &B = "",
                                      int opslimit = kTestOpslimit) {
        return take(srp_calculate_m1(kEmail, password, device_key, c.salt_srp.c_str(), c.salt_slow_hash.c_str(),
                                     (B.empty() ? c.B : B).c_str(), opslimit, c.memlimit));
    }

    static std::string *verifier_json_;
    static SrpServer *server_;
};
std::string *SrpLogin::verifier_json_ = nullptr;
SrpServer *SrpLogin::server_ = nullptr;

}  // namespace

TEST(SrpFormulas, Rfc5054Vectors) {
    srp::Group group = srp::make_group(kN1024, 2);
    BnPtr s = srp::from_hex(kSalt), a = srp::from_hex(kA_secret);
    BnPtr x = srp::calc_x(s.get(), "alice", secret("password123"));
    BnPtr A = srp::calc_A(group, a.get());
    BnPtr B = srp::from_hex(kB);
    BnPtr u = srp::calc_u(group, A.get(), B.get());
    EXPECT_EQ(hex(srp::calc_k(group)), kK);
    EXPECT_EQ(hex(x), kX);
    EXPECT_EQ(hex(srp::calc_v(group, x.get())), kV);
    EXPECT_EQ(hex(A), kA);
    EXPECT_EQ(hex(u), kU);
    EXPECT_EQ(hex(srp::calc_client_S(group, B.get(), x.get(), a.get(), u.get())), kS);

    // The test server's side of the same vectors.
    SrpServer server(kN1024, 2);
    server.add_account({"alice", kV, kSalt, "", 0, 0});
    auto c = server.start_login("alice", kA, kB_secret);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->B, kB);
    EXPECT_EQ(server.pending_premaster("alice"), std::string(kS));
}

TEST(SrpFormulas, BuiltInGroupIsRfc5054Group2048) {
    const SRP_gN *reference = SRP_get_default_gN("2048");
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(BN_cmp(srp::default_group().N.get(), reference->N), 0);
    EXPECT_EQ(BN_cmp(srp::default_group().g.get(), reference->g), 0);
}

TEST(SrpFormulas, HexAndMinimalEncodings) {
    EXPECT_EQ(hex(srp::from_hex("0")), "0");
    EXPECT_EQ(hex(srp::from_hex("00abc")), "0ABC");
    EXPECT_EQ(srp::to_bytes(srp::from_hex("000102").get()), (Bytes{0x01, 0x02}));
    for (const char *bad : {"", "12G4", "-12", " 12", "0x12"}) EXPECT_EQ(srp::from_hex(bad), nullptr) << bad;
}

TEST(SrpFormulas, ExtendedPassphrase) {
    struct Case {
        const char *device_key;
        const char *expected;
    } cases[] = {{"", "ada@example.com:pw"}, {"K-1", "K-1:ada@example.com:pw"}};
    for (const auto &c : cases) {
        SecretBytes e = srp::calculate_extended_passphrase("ada@example.com", "pw", c.device_key);
        EXPECT_EQ(std::string(e.bytes().begin(), e.bytes().end()), c.expected);
    }
}

TEST(SrpFormulas, KeyWithLeadingZeroByteIsHashedAndPrintedMinimal) {
    // A premaster secret whose SHA-1 begins with a zero byte: K then has 19 bytes.
    BnPtr S(BN_new()), K;
    for (BN_ULONG i = 1;; ++i) {
        BN_set_word(S.get(), i);
        K = srp::calc_K(S.get());
        if (BN_num_bytes(K.get()) < 20) break;
    }
    ASSERT_EQ(BN_num_bytes(K.get()), 19);
    std::string k_hex = hex(K);
    ASSERT_EQ(k_hex.size(), 38u);
    SecretBytes tk = srp::transport_key(K.get());
    EXPECT_EQ(tk.bytes(), digest(EVP_sha256(), Bytes(k_hex.begin(), k_hex.end())));

    const srp::Group &group = srp::default_group();
    BnPtr s = srp::from_hex("0102"), A = srp::from_hex("0A"), B = srp::from_hex("0B");
    Bytes hN = digest(EVP_sha1(), srp::to_bytes(group.N.get())), hg = digest(EVP_sha1(), Bytes{0x02});
    for (size_t i = 0; i < hN.size(); ++i) hN[i] ^= hg[i];
    Bytes input = hN;
    append(input, digest(EVP_sha1(), Bytes{'i', 'd'}));
    append(input, Bytes{0x01, 0x02, 0x0A, 0x0B});
    append(input, srp::to_bytes(K.get()));
    Bytes expected = digest(EVP_sha1(), input);
    BnPtr M1 = srp::calc_M1(group, "id", s.get(), A.get(), B.get(), K.get());
    EXPECT_EQ(hex(M1), hex(BnPtr(BN_bin2bn(expected.data(), 20, nullptr))));
}

TEST_F(SrpLogin, VerifierObject) {
    auto v = json_parse(*verifier_json_);
    ASSERT_TRUE(v.ok());
    const auto &m = v->members();
    ASSERT_EQ(m.size(), 5u);
    const char *keys[] = {"email", "verifier", "salt_srp", "salt_slow_hash", "work_factors"};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(m[i].first, keys[i]);
    EXPECT_EQ(member(*v, "email"), kEmail);
    std::string salt = member(*v, "salt_srp");
    EXPECT_LE(salt.size(), 40u);
    EXPECT_EQ(salt.size() % 2, 0u);
    EXPECT_EQ(salt.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(member(*v, "salt_slow_hash").size(), 44u);
    EXPECT_NE(verifier_json_->find("\"work_factors\":{\"opslimit\":524288,\"memlimit\":16777216}"), std::string::npos);

    auto low = take(srp_calculate_verifier(kEmail, kPassword, "", kTestOpslimit - 1, kTestMemlimit));
    EXPECT_EQ(low.status, 403);
    EXPECT_EQ(low.body, "Invalid opslimit value");
    auto bad = take(srp_calculate_verifier("ada\xff@example.com", kPassword, "", kTestOpslimit, kTestMemlimit));
    EXPECT_EQ(bad.status, 403);
    EXPECT_FALSE(bad.body.empty());
}

TEST_F(SrpLogin, FullExchangeAgreesOnTransportKey) {
    auto c = challenge();
    auto r = m1(c);
    ASSERT_EQ(r.status, 200) << r.body;
    auto proof = json_parse(r.body);
    ASSERT_TRUE(proof.ok());
    ASSERT_EQ(proof->members().size(), 2u);
    EXPECT_EQ(proof->members()[0].first, "m1");
    EXPECT_EQ(proof->members()[1].first, "transport_key");

    auto m2 = server_->finish_login(kEmail, member(*proof, "m1"));
    ASSERT_TRUE(m2.has_value()) << "server refused M1";
    auto ok = take(srp_verifiy_m2(m2->c_str()));
    EXPECT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(ok.body, "");
    auto tk = base64_decode(member(*proof, "transport_key"));
    ASSERT_TRUE(tk.ok());
    EXPECT_EQ(*tk, server_->transport_key(kEmail).value());

    // The comparison is numeric and the expected proof stays set.
    std::string lower = "00" + *m2;
    for (auto &ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(take(srp_verifiy_m2(lower.c_str())).status, 200);
    EXPECT_EQ(take(srp_verifiy_m2(m2->c_str())).status, 200);
}

TEST_F(SrpLogin, WrongSecretsAreRefusedByTheServer) {
    struct Case {
        const char *password;
        const char *device_key;
    } cases[] = {{"tr0ub4dor & 4", kDeviceKey}, {kPassword, ""}, {kPassword, "QL-7F2K-91XY"}};
    for (const auto &k : cases) {
        auto c = challenge();
        auto r = m1(c, k.password, k.device_key);
        ASSERT_EQ(r.status, 200) << r.body;
        auto proof = json_parse(r.body);
        EXPECT_FALSE(server_->finish_login(kEmail, member(*proof, "m1")).has_value()) << k.password;
    }
}

TEST_F(SrpLogin, ForgedOrMalformedServerProof) {
    EXPECT_EQ(take(srp_verifiy_m2("ABCD")).body, "Need to call srp_calculate_m1 before srp_calculate_m2");
    auto c = challenge();
    auto r = m1(c);
    ASSERT_EQ(r.status, 200) << r.body;
    auto m2 = server_->finish_login(kEmail, member(*json_parse(r.body), "m1"));
    ASSERT_TRUE(m2.has_value());
    std::string forged = *m2;
    forged.back() = forged.back() == '0' ? '1' : '0';
    struct Case {
        std::string m2;
        std::string message;
    } cases[] = {{forged, "Incorrect m2"}, {*m2 + "00", "Incorrect m2"}, {"", "Invalid m2"}, {"xyz", "Invalid m2"}};
    for (const auto &k : cases) {
        auto v = take(srp_verifiy_m2(k.m2.c_str()));
        EXPECT_EQ(v.status, 403) << k.m2;
        EXPECT_EQ(v.body, k.message) << k.m2;
    }
}

TEST_F(SrpLogin, ClientSecretIsUsedOnce) {
    auto none = m1(SrpServer::Challenge{"01", std::string(43, 'A') + "=", kTestOpslimit, kTestMemlimit, "02"});
    EXPECT_EQ(none.body, kNeedA);

    auto c = challenge();
    // Failures before the secret is read keep it: a work factor out of range, malformed values.
    auto low = m1(c, kPassword, kDeviceKey, "", kTestOpslimit - 1);
    EXPECT_EQ(low.body, "Invalid opslimit value");
    EXPECT_EQ(m1(c, kPassword, kDeviceKey, "NOT-HEX").status, 403);
    auto bad_salt = take(srp_calculate_m1(kEmail, kPassword, kDeviceKey, c.salt_srp.c_str(), "AAAA", c.B.c_str(),
                                          kTestOpslimit, kTestMemlimit));
    EXPECT_EQ(bad_salt.status, 403);
    auto ok = m1(c);
    EXPECT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(m1(c).body, kNeedA);
}

TEST_F(SrpLogin, InvalidServerValue) {
    const BIGNUM *N = srp::default_group().N.get();
    BnPtr twoN(BN_new()), N1(BN_new());
    BN_lshift1(twoN.get(), N);
    BN_add(N1.get(), N, BN_value_one());
    for (const std::string &B :
         {std::string("0"), std::string("000"), srp::to_hex(N), srp::to_hex(twoN.get()), srp::to_hex(N1.get())}) {
        auto c = challenge();
        auto r = m1(c, kPassword, kDeviceKey, B);
        EXPECT_EQ(r.status, 403);
        EXPECT_EQ(r.body, "Invalid B") << B;
        EXPECT_EQ(m1(c).body, kNeedA) << "the secret a is gone after an invalid B";
    }
}
