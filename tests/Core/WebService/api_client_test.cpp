// The API client and the SRP service against the loopback account server: sign-up and login end to end, the
// error-mapping table over the server's refusals, and pinning.
#include <gtest/gtest.h>

#include "tests/Core/WebService/account_server.h"
#include "tests/Core/WebService/api_client_support.h"

using namespace hearthcore;
using namespace wstest;

namespace {

constexpr auto kOps = SRPAuthServiceImpl::kSignUpOpsLimit;
constexpr auto kMem = SRPAuthServiceImpl::kSignUpMemLimit;

class ApiClientEndToEnd : public ::testing::Test {
protected:
    AccountServer server;
    Client a{loopbackSettings(server.root())};

    void signUp(const std::string &email, const std::string &password) {
        ASSERT_TRUE(await(a.srp->createAccount(email, password, "", kOps, kMem)).isSuccess());
    }
};

TEST_F(ApiClientEndToEnd, SignUpLoginAndLoginFailures) {
    signUp("Me@Example.com", "right horse battery");
    // A second sign-up of the address (in any case) is refused.
    auto again = await(a.srp->createAccount("me@example.com", "another horse battery", "", kOps, kMem));
    ASSERT_TRUE(again.hasError());
    EXPECT_EQ(apiErrorOf(again.error()), ApiError::alreadyExists);

    // The right password: the transport key is agreed, so an enveloped call opens on both sides.
    Result<SRPLogin> login = a.login("Me@Example.com", "right horse battery");
    ASSERT_TRUE(login.isSuccess()) << login.error().name();
    EXPECT_FALSE(login.value().cookie.empty());
    EXPECT_TRUE(await(a.client->isAuthenticated("Me@Example.com")).isSuccess());
    EXPECT_TRUE(await(a.client->isAuthenticated("me@EXAMPLE.com")).isSuccess());
    auto other = await(a.client->isAuthenticated("you@example.com"));
    EXPECT_EQ(apiErrorOf(other.error()), ApiError::wrongEmail);
    EXPECT_FALSE(await(a.client->loginChanged()).value());

    struct Case {
        const char *name;
        const char *email;
        const char *password;
    };
    for (const Case &c : {Case{"wrong password", "Me@Example.com", "wrong horse battery"},
                          Case{"other letter case", "me@example.com", "right horse battery"}}) {
        SCOPED_TRACE(c.name);
        const int before = a.counter->login;
        Result<SRPLogin> refused = a.srp->login(c.email, c.password, "").wait(std::chrono::seconds(120)).value();
        ASSERT_TRUE(refused.hasError());
        EXPECT_EQ(apiErrorOf(refused.error()), ApiError::forbidden);
        EXPECT_EQ(a.counter->login, before + 1);
        EXPECT_EQ(a.counter->api, 0);
    }
}

TEST_F(ApiClientEndToEnd, APasswordChangeOnASecondClientIsSeenAsLoginChanged) {
    signUp("me@example.com", "first password");
    ASSERT_TRUE(a.login("me@example.com", "first password").isSuccess());
    auto before = await(a.client->loginChanged());
    ASSERT_TRUE(before.isSuccess()) << before.error().name();
    EXPECT_FALSE(before.value());

    Client b{loopbackSettings(server.root())};
    auto bLogin = b.login("me@example.com", "first password");
    ASSERT_TRUE(bLogin.isSuccess()) << bLogin.error().name();
    Result<Json> keys = b.core->generate("second password", "", kOps, kMem);
    ASSERT_TRUE(keys.isSuccess());
    QLResult verifier = b.core->srpCalculateVerifier("me@example.com", "second password", "", kOps, kMem);
    ASSERT_EQ(verifier.code, 200);
    auto updated = await(b.client->updateAccount("me@example.com", keys.value(), Json::parse(*verifier.body)));
    ASSERT_TRUE(updated.isSuccess()) << updated.error().name();

    auto changed = await(a.client->loginChanged());
    ASSERT_TRUE(changed.isSuccess()) << changed.error().name();
    EXPECT_TRUE(changed.value());
    // The new password logs in; the old one no longer does.
    auto again = b.login("me@example.com", "second password");
    ASSERT_TRUE(again.isSuccess()) << again.error().name();
    auto after = await(b.client->loginChanged());
    ASSERT_TRUE(after.isSuccess()) << after.error().name();
    EXPECT_FALSE(after.value());
    auto old = await(a.srp->login("me@example.com", "first password", ""));
    ASSERT_TRUE(old.hasError());
    EXPECT_EQ(apiErrorOf(old.error()), ApiError::forbidden);
}

// --- The mapping table ---

TEST_F(ApiClientEndToEnd, ErrorMappingOverTheServersRefusals) {
    signUp("me@example.com", "mapping horse battery");
    ASSERT_TRUE(a.login("me@example.com", "mapping horse battery").isSuccess());

    using Call = std::function<Result<Unit>()>;
    auto unit = [](auto r) -> Result<Unit> {
        if (r.hasError()) return r.error();
        return Unit{};
    };
    std::map<std::string, Call> calls = {
        {"/user/login/initialise", [&] { return unit(await(a.client->loginInit("me@example.com", "0A"))); }},
        {"/user/create",
         [&] {
             return unit(await(
                 a.client->createAccount("new@example.com", Json::object(), Json{{"work_factors", Json::object()}})));
         }},
        {"/user/loginChanged", [&] { return unit(await(a.client->loginChanged())); }},
        {"/user/update",
         [&] {
             return unit(await(
                 a.client->updateAccount("me@example.com", Json::object(), Json{{"work_factors", Json::object()}})));
         }},
        {"/user/authenticated", [&] { return unit(await(a.client->isAuthenticated("me@example.com"))); }},
        // A mapped call through the envelope, as the vault calls are.
        {"/vault/sync?vaultUuid=V",
         [&] {
             Promise<Unit> p;
             a.tle->getEncrypted(a.client->getManager(false), "/vault/sync?vaultUuid=V", Json::object(),
                                 [&, p](const auto &response, const auto &, const auto &error) mutable {
                                     if (auto f = a.client->handleErrorIfAny(error, response, true)) {
                                         p.failure(*f);
                                     } else {
                                         p.success(Unit{});
                                     }
                                 });
             return await(p.future());
         }},
    };
    struct Row {
        const char *path;
        int status;
        bool sealed;
        std::optional<ApiError> expected;  // none: success
        int apiEvents;
        int loginEvents;
    };
    using E = ApiError;
    const std::vector<Row> rows = {
        {"/user/login/initialise", 401, false, E::forbidden, 0, 1},
        {"/user/login/initialise", 403, false, E::blacklisted, 0, 0},
        {"/user/login/initialise", 429, false, E::rateLimited, 0, 0},
        {"/user/login/initialise", 413, false, E::other, 0, 0},
        {"/user/login/initialise", 500, false, E::other, 0, 0},  // never read as a reply
        {"/user/create", 409, false, E::alreadyExists, 0, 0},
        {"/user/create", 200, false, E::other, 0, 0},  // 201 required
        {"/user/create", 201, false, std::nullopt, 0, 0},
        {"/user/create", 429, false, E::other, 0, 0},
        {"/user/loginChanged", 401, false, E::forbidden, 0, 0},  // an error, not "unchanged"
        {"/user/loginChanged", 403, false, E::blacklisted, 0, 0},
        {"/user/loginChanged", 413, false, E::requestTooLarge, 0, 0},
        {"/user/loginChanged", 429, false, E::rateLimited, 0, 0},
        {"/user/loginChanged", 500, false, E::other, 0, 0},
        {"/user/update", 401, false, E::forbidden, 1, 0},
        {"/user/update", 401, true, E::forbidden, 1, 0},
        {"/user/update", 409, false, E::alreadyExists, 0, 0},
        {"/user/update", 409, true, E::alreadyExists, 0, 0},
        {"/user/update", 200, true, E::other, 0, 0},  // 201 required
        {"/user/update", 201, true, std::nullopt, 0, 0},
        {"/user/update", 429, false, E::other, 0, 0},
        {"/user/authenticated", 401, true, E::other, 0, 0},
        {"/user/authenticated", 201, true, E::other, 0, 0},  // 200 required
        {"/vault/sync?vaultUuid=V", 401, false, E::forbidden, 1, 0},
        {"/vault/sync?vaultUuid=V", 401, true, E::forbidden, 1, 0},
        {"/vault/sync?vaultUuid=V", 403, false, E::blacklisted, 0, 0},
        {"/vault/sync?vaultUuid=V", 403, true, E::blacklisted, 0, 0},
        {"/vault/sync?vaultUuid=V", 413, false, E::requestTooLarge, 0, 0},
        {"/vault/sync?vaultUuid=V", 413, true, E::requestTooLarge, 0, 0},
        {"/vault/sync?vaultUuid=V", 429, false, E::rateLimited, 0, 0},
        {"/vault/sync?vaultUuid=V", 429, true, E::rateLimited, 0, 0},
        {"/vault/sync?vaultUuid=V", 200, true, std::nullopt, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.path) + " " + std::to_string(row.status) + (row.sealed ? " sealed" : " plain"));
        server.clearRefusals();
        server.refuse(row.path, {row.status, row.sealed});
        const int api = a.counter->api, login = a.counter->login;
        Result<Unit> r = calls.at(row.path)();
        if (row.expected) {
            ASSERT_TRUE(r.hasError());
            EXPECT_EQ(apiErrorOf(r.error()), row.expected) << r.error().name();
        } else {
            EXPECT_TRUE(r.isSuccess()) << r.error().name();
        }
        EXPECT_EQ(a.counter->api - api, row.apiEvents);
        EXPECT_EQ(a.counter->login - login, row.loginEvents);
    }

    // No response at all: the session check has no mapping step and reports other.
    server.clearRefusals();
    a.client->invalidateSession();  // the server's stop would wait for the kept connection to time out
    server.envelope().stop();
    for (const auto &[path, call] : calls) {
        SCOPED_TRACE(path);
        Result<Unit> r = call();
        ASSERT_TRUE(r.hasError());
        EXPECT_EQ(apiErrorOf(r.error()), path == "/user/authenticated" ? ApiError::other : ApiError::cantReachApi);
    }
}

// --- Pinning ---

TEST(ApiClientPinning, TheChainMustVerifyAndCarryAPinnedKeyBeforeAnyRequestIsSent) {
    const testsupport::TestPKI stranger = testsupport::TestPKI::generate("Stranger");
    struct Case {
        const char *name;
        std::vector<testsupport::TestCertificate> chain;
        std::function<void(ServiceSettings &)> adjust;
        bool reaches;
    };
    const std::vector<Case> cases = {
        {"leaf not under the configured CA", stranger.serverChain(),
         [&](ServiceSettings &s) { s.spkiPins = {pinOf(stranger.leaf)}; }, false},
        {"right CA, wrong pin", EnvelopeServer::pki().serverChain(),
         [&](ServiceSettings &s) { s.spkiPins = {pinOf(stranger.leaf)}; }, false},
        {"right CA, the leaf pinned", EnvelopeServer::pki().serverChain(), [](ServiceSettings &) {}, true},
        {"right CA, the intermediate pinned", EnvelopeServer::pki().serverChain(),
         [](ServiceSettings &s) { s.spkiPins = {pinOf(EnvelopeServer::pki().intermediate)}; }, true},
        {"a host that is not pinned: standard verification", EnvelopeServer::pki().serverChain(),
         [&](ServiceSettings &s) {
             s.pinnedDomain = "quenlock.com";
             s.spkiPins = {pinOf(stranger.leaf)};
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> reached{0};
        EnvelopeServer server([](const std::string &) { return nullptr; },
                              [&](httplib::Server &http) {
                                  http.Post("/user/create", [&](const httplib::Request &, httplib::Response &res) {
                                      ++reached;
                                      res.status = 201;
                                      res.set_content("{}", "application/json");
                                  });
                              },
                              c.chain);
        ServiceSettings settings = loopbackSettings(server.root());
        c.adjust(settings);
        Client client(settings);
        Result<bool> r = await(client.client->createAccount("me@example.com", Json::object(), Json::object()));
        if (c.reaches) {
            EXPECT_TRUE(r.isSuccess());
            EXPECT_EQ(reached.load(), 1);
        } else {
            ASSERT_TRUE(r.hasError());
            EXPECT_EQ(apiErrorOf(r.error()), ApiError::cantReachApi);
            EXPECT_EQ(reached.load(), 0);
        }
    }
}

}  // namespace
