// The SRP service over a scripted API client and a scripted crypto core: a failed core step is never sent on,
// server work factors are bounded before the slow hash, and the second step's proof is checked. The service
// settings: the service file, the environment variable, and query values.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "Hearthcore/Core/WebService/ApiClientServiceImpl.h"
#include "Hearthcore/Core/WebService/SRPAuthService.h"
#include "Hearthcore/Core/WebService/ServiceSettings.h"
#include "tests/support/fake_api_client.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/stub_encryption_service.h"
#include "tests/support/test_pki.h"

using namespace hearthcore;

namespace {

class ScriptedCore final : public fakes::StubEncryptionService {
public:
    Result<Unit> wipeKeyRing() override { return Unit{}; }
    Result<Json> generate(const std::string &, const std::string &, int32_t, int32_t) override {
        if (failGenerate) return failure();
        return Json{{"pk", "cHVi"}};
    }
    QLResult srpCalculateVerifier(const std::string &, const std::string &, const std::string &, int32_t,
                                  int32_t) override {
        return verifier;
    }
    QLResult srpCalculateA() override { return a; }
    QLResult srpCalculateM1(const std::string &, const std::string &, const std::string &, const std::string &,
                            const std::string &, const std::string &, int32_t ops, int32_t mem) override {
        ++m1Calls;
        usedOps = ops;
        usedMem = mem;
        return m1;
    }
    QLResult srpVerifyM2(const std::string &m2) override { return {m2 == "good-m2" ? 200 : 403, std::string("")}; }

    bool failGenerate = false;
    QLResult verifier{200, R"({"email":"e","verifier":"AB"})"};
    QLResult a{200, std::string("0A1B")};
    QLResult m1{200, R"({"m1":"C0FFEE","transport_key":"dGs="})"};
    int m1Calls = 0;
    int32_t usedOps = 0, usedMem = 0;
};

class ScriptedClient final : public testsupport::FakeApiClient {
public:
    std::string API_ROOT() const override { return "https://127.0.0.1"; }
    Future<bool> createAccount(const std::string &, const Json &keypair, const Json &srp) override {
        sent.push_back("create " + keypair.dump() + " " + srp.dump());
        return Future<bool>::succeeded(true);
    }
    Future<Unit> updateAccount(const std::string &, const Json &, const Json &) override {
        return Future<Unit>::succeeded(Unit{});
    }
    Future<Unit> isAuthenticated(const std::string &) override { return Future<Unit>::succeeded(Unit{}); }
    Future<bool> loginChanged() override { return Future<bool>::succeeded(false); }
    Future<Json> loginInit(const std::string &, const std::string &a) override {
        sent.push_back("init " + a);
        return Future<Json>::succeeded(initReply);
    }
    Future<LoginEvidence> loginEvidence(const std::string &m1, const std::string &deviceId,
                                        const std::string &transportKey) override {
        sent.push_back("evidence " + m1);
        return Future<LoginEvidence>::succeeded(LoginEvidence{evidenceReply, deviceId, "cookie", transportKey});
    }
    Event<Unit> &onApiForbidden() override { return api; }
    Event<Unit> &onLoginForbidden() override { return login; }

    Json initReply =
        Json{{"B", "BB"},
             {"salt_srp", "5A"},
             {"salt_slow_hash", "c2FsdA=="},
             {"device_id", "dev-7"},
             {"work_factors",
              {{"opslimit", SRPAuthServiceImpl::kSignUpOpsLimit}, {"memlimit", SRPAuthServiceImpl::kSignUpMemLimit}}}};
    Json evidenceReply = Json{{"m2", "good-m2"}};
    std::vector<std::string> sent;
    Event<Unit> api, login;
};

class SRPTest : public ::testing::Test {
protected:
    std::shared_ptr<ScriptedCore> core = std::make_shared<ScriptedCore>();
    std::shared_ptr<ScriptedClient> client = std::make_shared<ScriptedClient>();
    SRPAuthServiceImpl srp{client, core};

    Result<SRPLogin> login() { return *srp.login("me@example.com", "pw", "").result(); }
    static bool isSrpAuth(const SharedError &e) {
        return e.isExactly(SharedError::encryptionError(EncryptionError::srpAuth));
    }
};

TEST_F(SRPTest, ALoginPassesTheServersValuesOnAndChecksItsProof) {
    Result<SRPLogin> r = login();
    ASSERT_TRUE(r.isSuccess());
    EXPECT_EQ(r.value().transportKey, "dGs=");
    EXPECT_EQ(r.value().deviceId, "dev-7");
    EXPECT_EQ(r.value().cookie, "cookie");
    EXPECT_EQ(client->sent, (std::vector<std::string>{"init 0A1B", "evidence C0FFEE"}));

    client->evidenceReply = Json{{"m2", "forged"}};
    ASSERT_TRUE(login().hasError());
    EXPECT_TRUE(isSrpAuth(login().error()));
    client->evidenceReply = Json{{"no m2", 1}};
    EXPECT_TRUE(isSrpAuth(login().error()));
}

TEST_F(SRPTest, AFailedCoreStepIsNeverSentOn) {
    core->a = QLResult{403, std::string("Could not generate A")};
    EXPECT_TRUE(isSrpAuth(login().error()));
    EXPECT_TRUE(client->sent.empty());

    core->a = QLResult{200, std::string("0A1B")};
    core->m1 = QLResult{403, std::string(R"({"m1":"error text","transport_key":"x"})")};
    EXPECT_TRUE(isSrpAuth(login().error()));
    EXPECT_EQ(client->sent, (std::vector<std::string>{"init 0A1B"}));

    client->sent.clear();
    core->verifier = QLResult{403, std::string(R"({"verifier":"error"})")};
    EXPECT_TRUE(isSrpAuth(srp.createAccount("me@example.com", "pw", "", 1, 1).result()->error()));
    core->verifier = QLResult{200, std::string(R"({"verifier":"AB"})")};
    core->failGenerate = true;
    EXPECT_TRUE(isSrpAuth(srp.createAccount("me@example.com", "pw", "", 1, 1).result()->error()));
    EXPECT_TRUE(client->sent.empty());
}

TEST_F(SRPTest, ServerWorkFactorsAreBoundedBeforeTheSlowHashRuns) {
    struct Case {
        const char *name;
        Json factors;
        bool accepted;
    };
    const int64_t ops = SRPAuthServiceImpl::kSignUpOpsLimit, mem = SRPAuthServiceImpl::kSignUpMemLimit;
    const std::vector<Case> cases = {
        {"sign-up values", {{"opslimit", ops}, {"memlimit", mem}}, true},
        {"the caps",
         {{"opslimit", SRPAuthServiceImpl::kMaxOpsLimit}, {"memlimit", SRPAuthServiceImpl::kMaxMemLimit}},
         true},
        {"weaker operations", {{"opslimit", ops - 1}, {"memlimit", mem}}, false},
        {"less memory", {{"opslimit", ops}, {"memlimit", 1024}}, false},
        {"too much memory", {{"opslimit", ops}, {"memlimit", int64_t{1} << 31}}, false},
        {"too many operations",
         {{"opslimit", int64_t{SRPAuthServiceImpl::kMaxOpsLimit} + 1}, {"memlimit", mem}},
         false},
        {"not numbers", {{"opslimit", "1572864"}, {"memlimit", mem}}, false},
        {"missing", Json::object(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        core->m1Calls = 0;
        client->initReply["work_factors"] = c.factors;
        Result<SRPLogin> r = login();
        EXPECT_EQ(r.isSuccess(), c.accepted);
        EXPECT_EQ(core->m1Calls, c.accepted ? 1 : 0);
        if (!c.accepted) {
            EXPECT_TRUE(isSrpAuth(r.error()));
        }
    }
    client->initReply.erase("B");
    EXPECT_TRUE(isSrpAuth(login().error()));
}

// --- Settings ---

TEST(ServiceSettingsTest, TheServiceFileAsTheLocalWebServiceWritesIt) {
    testsupport::TempDir dir;
    auto write = [&](const std::string &text) {
        std::ofstream(dir.file("service.json")) << text;
        return ServiceSettings::fromFile(dir.file("service.json"));
    };
    const std::string pin = "cXVlbmxvY2sgcHJvZHVjdCBrZXkgcGluOiBjdXJyZW4=";
    Result<ServiceSettings> good = write(Json{
        {"api_root", "https://127.0.0.1:4433"},
        {"site_root", "https://127.0.0.1:4433"},
        {"public_suffix_list_url", "https://127.0.0.1:4433/list/public_suffix_list.dat"},
        {"favicon_archive_url", "https://127.0.0.1:4433/favicons/v1.4/favicons.zip"},
        {"ca_file", "/tmp/ca.pem"},
        {"spki_pins", {pin, pin}}}.dump(2));
    ASSERT_TRUE(good.isSuccess());
    EXPECT_EQ(good.value().apiHost(), "127.0.0.1");
    EXPECT_TRUE(good.value().isPinnedHost("127.0.0.1"));
    EXPECT_FALSE(good.value().isPinnedHost("x.127.0.0.1"));
    EXPECT_EQ(good.value().caFile, "/tmp/ca.pem");
    EXPECT_EQ(good.value().publicSuffixListURL, "https://127.0.0.1:4433/list/public_suffix_list.dat");
    // Without an update feed of its own: the site root's, under the built-in key.
    EXPECT_EQ(good.value().updateFeedURL, "https://127.0.0.1:4433/update/feed");
    EXPECT_EQ(good.value().updateFeedPublicKey, ServiceSettings::builtIn().updateFeedPublicKey);

    for (const std::string &bad :
         {std::string("not json"), Json{{"api_root", "http://127.0.0.1:1"}, {"spki_pins", {pin}}}.dump(),
          Json{{"api_root", "https://127.0.0.1:1/path"}, {"spki_pins", {pin}}}.dump(),
          Json{{"api_root", "https://127.0.0.1:1"}, {"spki_pins", Json::array()}}.dump(),
          Json{{"api_root", "https://127.0.0.1:1"}, {"spki_pins", {"short"}}}.dump(),
          Json{{"api_root", "https://127.0.0.1:1"}, {"spki_pins", {pin}}, {"update_feed_url", "http://x/feed"}}.dump(),
          Json{{"api_root", "https://127.0.0.1:1"}, {"spki_pins", {pin}}, {"update_feed_public_key", "c2hvcnQ="}}
              .dump(),
          std::string(ServiceSettings::kMaxFileBytes + 1, ' ')}) {
        EXPECT_TRUE(write(bad).hasError()) << bad.substr(0, 80);
    }
    EXPECT_TRUE(ServiceSettings::fromFile(dir.file("missing.json")).hasError());
}

TEST(ServiceSettingsTest, OnlyTheNamedFilePointsAClientElsewhereAndANamedFileMustBeUsable) {
    hearthcore::testing::ScopedEnvironment env;
    env.unset(ServiceSettings::kEnvironmentVariable);
    Result<ServiceSettings> builtIn = ServiceSettings::fromEnvironment();
    ASSERT_TRUE(builtIn.isSuccess());
    EXPECT_EQ(builtIn.value().apiRoot, ServiceSettings::builtIn().apiRoot);
    EXPECT_TRUE(builtIn.value().isPinnedHost("api.quenlock.com"));
    EXPECT_TRUE(builtIn.value().isPinnedHost("quenlock.com"));
    EXPECT_FALSE(builtIn.value().isPinnedHost("evilquenlock.com"));
    EXPECT_EQ(builtIn.value().spkiPins.size(), 2u);
    env.set(ServiceSettings::kEnvironmentVariable, "/nonexistent/service.json");
    EXPECT_TRUE(ServiceSettings::fromEnvironment().hasError());
}

TEST(ServiceSettingsTest, QueryValuesKeepOnlyTheUnreservedCharacters) {
    EXPECT_EQ(ApiClientServiceImpl::queryValue("ab+c/d=e f~g-h_i.j"), "ab%2Bc%2Fd%3De%20f~g-h_i.j");
    EXPECT_EQ(ApiClientServiceImpl::queryValue("é&?#%"), "%C3%A9%26%3F%23%25");
}

TEST(ServiceSettingsTest, TheClientVersionHasThreeNumbersAndTheOsVersion) {
    EXPECT_TRUE(std::regex_match(clientVersion(), std::regex(R"(m\d+\.\d+\.\d+/\d+\.\d+(\.\d+)?)"))) << clientVersion();
}

}  // namespace
