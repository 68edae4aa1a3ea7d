// The client against the local web service, started by the test on a free port in a fresh folder: sign-up,
// logins with the right and a wrong password and with another letter case of the e-mail, an enveloped call, and a
// password change on a second client. The service is found at QL_LOCAL_SERVICE, or where the build puts it; the
// tests are skipped when it has not been built.
#include <gtest/gtest.h>

#include "tests/Core/WebService/api_client_support.h"
#include "tests/support/local_service_process.h"

using namespace hearthcore;
using namespace wstest;

namespace {

constexpr auto kOps = SRPAuthServiceImpl::kSignUpOpsLimit;
constexpr auto kMem = SRPAuthServiceImpl::kSignUpMemLimit;

class LocalServiceEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::localServiceBuilt()) GTEST_SKIP() << "the local web service is not built";
        service_ = std::make_unique<testsupport::LocalServiceProcess>();
        ASSERT_TRUE(service_->settings()) << "the local web service did not start";
    }
    const ServiceSettings &settings() const { return *service_->settings(); }

    std::unique_ptr<testsupport::LocalServiceProcess> service_;
};

TEST_F(LocalServiceEndToEnd, SignUpAndLogins) {
    Client a(settings());
    ASSERT_TRUE(await(a.srp->createAccount("Me@Example.com", "right horse battery", "", kOps, kMem)).isSuccess());

    Result<SRPLogin> login = a.login("Me@Example.com", "right horse battery");
    ASSERT_TRUE(login.isSuccess()) << login.error().name();
    Result<Unit> authenticated = await(a.client->isAuthenticated("me@example.com"));
    EXPECT_TRUE(authenticated.isSuccess()) << authenticated.error().name();
    EXPECT_FALSE(await(a.client->loginChanged()).value());
    // Enveloped calls at once: the service checks every client counter and seals its own at send time.
    std::vector<Future<Unit>> calls;
    for (int i = 0; i < 12; ++i) calls.push_back(a.client->isAuthenticated("me@example.com"));
    for (const auto &call : calls) {
        Result<Unit> r = await(call);
        EXPECT_TRUE(r.isSuccess()) << r.error().name();
    }

    for (const auto &[email, password] :
         {std::pair{"Me@Example.com", "wrong horse battery"}, std::pair{"me@example.com", "right horse battery"}}) {
        SCOPED_TRACE(std::string(email) + " " + password);
        Result<SRPLogin> refused = await(a.srp->login(email, password, ""));
        ASSERT_TRUE(refused.hasError());
        EXPECT_EQ(apiErrorOf(refused.error()), ApiError::forbidden) << refused.error().name();
    }
}

TEST_F(LocalServiceEndToEnd, APasswordChangeOnASecondClientIsSeenAsLoginChanged) {
    Client a(settings());
    ASSERT_TRUE(await(a.srp->createAccount("me@example.com", "first password", "", kOps, kMem)).isSuccess());
    ASSERT_TRUE(a.login("me@example.com", "first password").isSuccess());

    Client b(settings());
    ASSERT_TRUE(b.login("me@example.com", "first password").isSuccess());
    Json keys = b.core->generate("second password", "", kOps, kMem).value();
    QLResult verifier = b.core->srpCalculateVerifier("me@example.com", "second password", "", kOps, kMem);
    ASSERT_EQ(verifier.code, 200);
    Result<Unit> updated = await(b.client->updateAccount("me@example.com", keys, Json::parse(*verifier.body)));
    ASSERT_TRUE(updated.isSuccess()) << updated.error().name();

    Result<bool> changed = await(a.client->loginChanged());
    ASSERT_TRUE(changed.isSuccess()) << changed.error().name();
    EXPECT_TRUE(changed.value());
    EXPECT_TRUE(b.login("me@example.com", "second password").isSuccess());
}

}  // namespace
