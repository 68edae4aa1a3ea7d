// Sign-up and the two SRP steps against the service, with the crypto core's SRP client.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "tests/LocalWebService/service_fixture.h"

namespace lwstest {
namespace {

class AccountTest : public ServiceTest {};

TEST_F(AccountTest, SignUpLogsInAndRefusesASecondAccountForTheSameAddress) {
    start();
    auto c = client();
    EXPECT_EQ(c->sign_up("Ada@Example.com", "correct horse"), 201);
    // The address is the account's key whatever its letter case.
    EXPECT_EQ(c->sign_up("ada@example.COM", "other"), 409);
    EXPECT_EQ(c->login("Ada@Example.com", "correct horse"), 200);
    EXPECT_EQ(c->cookie.size(), 64u);  // 256 random bits in hex
    EXPECT_FALSE(c->device_id.empty());
    // The SRP identity stays as typed at sign-up: other letter case cannot verify.
    EXPECT_EQ(c->login("ada@example.com", "correct horse"), 401);
    // The address itself is reported in lower case.
    ASSERT_EQ(c->login("Ada@Example.com", "correct horse"), 200);
    auto me = c->call("GET", "/user/authenticated");
    EXPECT_EQ(me.status(), 200);
    EXPECT_EQ(me.json()["email"], "ada@example.com");
}

TEST_F(AccountTest, MalformedSignUpsAreRefused) {
    start();
    auto c = client();
    auto verifier =
        take(srp_calculate_verifier("b@example.com", "pw", "", testsupport::kTestOpslimit, testsupport::kTestMemlimit));
    const Json good{{"email", "b@example.com"}, {"keypair", kKeypair}, {"srp_parameters", Json::parse(verifier.body)}};
    auto with = [&](const std::string &pointer, const Json &value) {
        Json j = good;
        j[Json::json_pointer(pointer)] = value;
        return j;
    };
    for (const Json &body :
         {Json::object(), with("/email", 5), with("/keypair", "text"), with("/srp_parameters/verifier", "not hex"),
          with("/srp_parameters/salt_slow_hash", "AAAA"), with("/srp_parameters/work_factors/opslimit", -1)}) {
        auto r = c->post_json("/user/create", body);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << body.dump();
    }
    auto broken = c->http().Post("/user/create", std::string(100, '['), "application/json");
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->status, 400);
    EXPECT_EQ(c->post_json("/user/create", good)->status, 201);
}

TEST_F(AccountTest, LoginRefusals) {
    start();
    auto c = client();
    ASSERT_EQ(c->sign_up("c@example.com", "right"), 201);
    EXPECT_EQ(c->login("c@example.com", "wrong"), 401);
    // An address without an account gets a challenge like any other, with the same salts each time, and fails
    // only at the proof.
    auto probe = [&] {
        return Json::parse(
            c->post_json("/user/login/initialise", {{"email", "nobody@example.com"}, {"A", "0A"}})->body);
    };
    Json first = probe(), second = probe();
    EXPECT_EQ(first["salt_srp"], second["salt_srp"]);
    EXPECT_EQ(first["salt_slow_hash"], second["salt_slow_hash"]);
    EXPECT_NE(first["B"], second["B"]);
    EXPECT_EQ(c->login("nobody@example.com", "anything"), 401);

    // A that is 0 mod N is refused; so is a proof for a device id that no step one handed out.
    const std::string N =
        "AC6BDB41324A9A9BF166DE5E1389582FAF72B6651987EE07FC3192943DB56050A37329CBB4A099ED8193E0757767A13DD52312AB"
        "4B03310DCD7F48A9DA04FD50E8083969EDB767B0CF6095179A163AB3661A05FBD5FAAAE82918A9962F0B93B855F97993EC975EEA"
        "A80D740ADBF4FF747359D041D5C33EA71D281E446B14773BCA97B43A23FB801676BD207A436C6481F1D2B9078717461A5B9D32E6"
        "88F87748544523B524B0D57D5EA77A2775D2ECFA032CFBDBF52FB3786160279004E57AE6AF874E7303CE53299CCC041C7BC308D8"
        "2A5698F3A8D0C38271AE35F8E9DBFBB694B5C803D89F7AE435DE236D525F54759B65E372FCD68EF20FA7111F9E4AFF73";
    for (const std::string &A : {std::string("0"), N}) {
        auto r = c->post_json("/user/login/initialise", {{"email", "c@example.com"}, {"A", A}});
        EXPECT_EQ(r->status, 400);
        EXPECT_FALSE(Json::parse(r->body).contains("B"));
    }
    auto stray = c->post_json("/user/login/evidence", {{"m1", "ABCD"}}, {{"quenlock-device-id", "no-such-device"}});
    EXPECT_EQ(stray->status, 401);
    EXPECT_EQ(c->login("c@example.com", "right"), 200);
}

TEST_F(AccountTest, AProofIsCheckedOnceAndOnlyWhileTheChallengeIsFresh) {
    options.pending_login_ms = 0;  // every challenge has expired by the time its proof comes
    start();
    auto c = client();
    ASSERT_EQ(c->sign_up("d@example.com", "pw"), 201);
    EXPECT_EQ(c->login("d@example.com", "pw"), 401);
}

TEST_F(AccountTest, BothLoginStepsAreRateLimitedPerAccount) {
    options.login_attempts_per_minute = 3;
    start();
    auto c = client();
    ASSERT_EQ(c->sign_up("e@example.com", "pw"), 201);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(c->post_json("/user/login/initialise", {{"email", "E@example.com"}, {"A", "0A"}})->status, 200);
    EXPECT_EQ(c->post_json("/user/login/initialise", {{"email", "e@example.com"}, {"A", "0A"}})->status, 429);
    // Another account is not held back.
    EXPECT_EQ(c->post_json("/user/login/initialise", {{"email", "f@example.com"}, {"A", "0A"}})->status, 200);

    // Step two counts its own attempts per account.
    options.login_attempts_per_minute = 2;
    restart();
    c = client();
    std::vector<std::string> devices;
    for (int i = 0; i < 2; ++i)
        devices.push_back(Json::parse(
            c->post_json("/user/login/initialise", {{"email", "e@example.com"}, {"A", "0A"}})->body)["device_id"]);
    EXPECT_EQ(c->post_json("/user/login/evidence", {{"m1", "01"}}, {{"quenlock-device-id", devices[0]}})->status, 401);
    EXPECT_EQ(c->post_json("/user/login/evidence", {{"m1", "01"}}, {{"quenlock-device-id", devices[1]}})->status, 401);
    EXPECT_EQ(c->login("e@example.com", "pw"), 429);
}

// The prime of the group, in hex: A equal to it is 0 mod N.
const char *const kPrimeHex =
    "AC6BDB41324A9A9BF166DE5E1389582FAF72B6651987EE07FC3192943DB56050A37329CBB4A099ED8193E0757767A13DD52312AB"
    "4B03310DCD7F48A9DA04FD50E8083969EDB767B0CF6095179A163AB3661A05FBD5FAAAE82918A9962F0B93B855F97993EC975EEA"
    "A80D740ADBF4FF747359D041D5C33EA71D281E446B14773BCA97B43A23FB801676BD207A436C6481F1D2B9078717461A5B9D32E6"
    "88F87748544523B524B0D57D5EA77A2775D2ECFA032CFBDBF52FB3786160279004E57AE6AF874E7303CE53299CCC041C7BC308D8"
    "2A5698F3A8D0C38271AE35F8E9DBFBB694B5C803D89F7AE435DE236D525F54759B65E372FCD68EF20FA7111F9E4AFF73";

TEST_F(AccountTest, TheDecoyAnswersStepOneAsAnAccountDoes) {
    start();
    auto c = client();
    ASSERT_EQ(c->sign_up("real@example.com", "pw"), 201);
    const std::string A = take(srp_calculate_A()).body;
    // The form of each field, so that no field tells an address with an account from one without.
    auto shape = [](const Json &reply) {
        const std::string salt = reply["salt_srp"], slow = reply["salt_slow_hash"], B = reply["B"];
        auto slow_bytes = localservice::base64_decode(slow);
        return std::vector<bool>{
            std::regex_match(salt, std::regex("([0-9A-F]{2}){19,20}")),
            slow_bytes && slow_bytes->size() == 32,
            std::regex_match(B, std::regex("[0-9A-F]+")) && B.size() <= 512,
            reply["work_factors"]["opslimit"] == 1572864 || reply["work_factors"]["opslimit"].is_number_integer(),
            reply["work_factors"]["memlimit"].is_number_integer(),
            std::regex_match(reply["device_id"].get<std::string>(), std::regex("[0-9a-f-]{36}")),
            reply.size() == 5,
        };
    };
    for (const char *email : {"real@example.com", "made-up@example.com"}) {
        for (const std::string &bad_A : {std::string("0"), std::string(kPrimeHex), std::string("00")}) {
            auto r = c->post_json("/user/login/initialise", {{"email", email}, {"A", bad_A}});
            EXPECT_EQ(r->status, 400) << email << " A=" << bad_A.substr(0, 4);
            EXPECT_EQ(r->body, R"({"error":"A is not acceptable"})") << email;
        }
        auto r = c->post_json("/user/login/initialise", {{"email", email}, {"A", A}});
        ASSERT_EQ(r->status, 200) << email;
        EXPECT_EQ(shape(Json::parse(r->body)), std::vector<bool>(7, true)) << email << ": " << r->body;
    }
    // The real salt is the client's own.
    auto real = Json::parse(c->post_json("/user/login/initialise", {{"email", "real@example.com"}, {"A", A}})->body);
    EXPECT_EQ(real["work_factors"],
              (Json{{"opslimit", testsupport::kTestOpslimit}, {"memlimit", testsupport::kTestMemlimit}}));
}

TEST_F(AccountTest, MalformedIdentitiesAre400) {
    start();
    auto c = client();
    const std::string A = take(srp_calculate_A()).body;
    for (const std::string &body :
         {std::string(R"({"email":"","A":"0A"})"), R"({"email":")" + std::string(255, 'a') + R"(","A":"0A"})",
          std::string(R"({"email":"a\u0001b@example.com","A":"0A"})"),
          std::string(R"({"email":"a\u0085b@example.com","A":"0A"})"),
          std::string("{\"email\":\"a\xC3(@example.com\",\"A\":\"0A\"}"),
          std::string("{\"email\":\"a\xED\xA0\x80@example.com\",\"A\":\"0A\"}"),
          std::string("{\"email\":\"a\xC0\xAF@example.com\",\"A\":\"0A\"}"), std::string(R"({"email":5,"A":"0A"})"),
          std::string(R"({"email":"a@example.com"})")}) {
        auto r = c->http().Post("/user/login/initialise", body, "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << body.substr(0, 40);
    }
    // The longest address and one beyond ASCII are identities like any other.
    for (const std::string &email : {std::string(242, 'a') + "@example.com", std::string("zoë@example.com")})
        EXPECT_EQ(c->post_json("/user/login/initialise", {{"email", email}, {"A", A}})->status, 200) << email;
}

TEST_F(AccountTest, MadeUpAddressesNeverBlockARealLogin) {
    options.threads = 16;
    start();
    auto real = client();
    ASSERT_EQ(real->sign_up("owner@example.com", "pw"), 201);
    constexpr int kFlood = 10000, kFlooders = 4;
    std::atomic<int> answered{0}, refused{0};
    std::vector<std::thread> flooders;
    for (int t = 0; t < kFlooders; ++t)
        flooders.emplace_back([&, t] {
            auto c = client();
            c->http().set_tcp_nodelay(true);
            for (int i = t; i < kFlood; i += kFlooders) {
                auto r = c->post_json("/user/login/initialise",
                                      {{"email", "nobody-" + std::to_string(i) + "@example.com"}, {"A", "0A"}});
                ++(r && r->status == 200 ? answered : refused);
            }
        });
    // A login while the flood goes on, and one after all of it.
    while (answered < kFlood / 2) std::this_thread::yield();
    EXPECT_EQ(real->login("owner@example.com", "pw"), 200);
    for (auto &f : flooders) f.join();
    EXPECT_EQ(answered.load(), kFlood);
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(real->login("owner@example.com", "pw"), 200);
    EXPECT_EQ(real->call("GET", "/user/authenticated").status(), 200);
}

TEST_F(AccountTest, UpdateChangesTheLoginAndTellsOtherDevices) {
    start();
    auto first = account("g@example.com", "old");
    auto second = client();
    ASSERT_EQ(second->login("g@example.com", "old"), 200);
    auto changed = [&](ServiceClient &c) {
        return c.http().Get("/user/loginChanged", {{"quenlock-device-id", c.device_id}})->status;
    };
    EXPECT_EQ(changed(*second), 200);

    auto verifier = take(
        srp_calculate_verifier("G@example.com", "new", "", testsupport::kTestOpslimit, testsupport::kTestMemlimit));
    take(initialise_transport_nonces(""));  // the first device's counters start again with its own key below
    ASSERT_EQ(first->login("g@example.com", "old"), 200);
    auto update = first->call(
        "POST", "/user/update",
        Json{{"email", "G@example.com"}, {"keypair", kKeypair}, {"srp_parameters", Json::parse(verifier.body)}});
    EXPECT_EQ(update.status(), 201);
    EXPECT_EQ(changed(*second), 201);
    EXPECT_EQ(changed(*first), 200);
    EXPECT_EQ(first->login("g@example.com", "old"), 401);
    EXPECT_EQ(first->login("G@example.com", "new"), 200);

    // Another account's address is taken.
    auto other = account("h@example.com");
    auto taken = other->call(
        "POST", "/user/update",
        Json{{"email", "g@EXAMPLE.com"}, {"keypair", kKeypair}, {"srp_parameters", Json::parse(verifier.body)}});
    EXPECT_EQ(taken.status(), 409);
}

}  // namespace
}  // namespace lwstest
