// The making of an account over scripted services: the four calls in order with what each is given, a failure at
// each step stopping the chain with its report, a new run starting at the step that failed, and the password the
// run holds wiped where it lies once the run ends.
#include <gtest/gtest.h>

#include <algorithm>

#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Quenlock/Screens/SignUp/AccountCreation.h"
#include "tests/Quenlock/Screens/SignUp/sign_up_fakes.h"

namespace {

using hearthcore::ApiError;
using hearthcore::SecretString;
using hearthcore::SharedError;
using namespace quenlock;
using namespace quenlock::testing;

const std::string kEmail = "new@example.com";
// Long enough to live outside the text's own object, so its buffer can be looked at after the run.
const SecretString kPassword = "a master password that is long";

class AccountCreationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { hearthcore::desktop::testApplication(); }

    // Runs the chain and lets the answers arrive; the outcome, once it came.
    std::optional<std::optional<AccountCreationFailure>> run() {
        std::optional<std::optional<AccountCreationFailure>> outcome;
        creation->run(kPassword,
                      [&outcome](const std::optional<AccountCreationFailure> &failure) { outcome = failure; });
        time.settle();
        return outcome;
    }

    hearthcore::desktop::TestTime time;
    SignUpWorld world;
    std::shared_ptr<AccountCreation> creation = AccountCreation::create(world.creation(), kEmail);
};

TEST_F(AccountCreationTest, TheFourCallsComeInOrderWithTheAddressAndPasswordAndNothingIsReported) {
    const auto outcome = run();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->has_value());
    EXPECT_TRUE(creation->hasSucceeded());
    ASSERT_EQ(world.script->names(), (std::vector<std::string>{"createAccount", "login", "createDB", "loginVault"}));
    const auto &calls = world.script->calls;
    const std::string password(kPassword.begin(), kPassword.end());
    EXPECT_EQ(calls[0].email, kEmail);
    EXPECT_EQ(calls[0].password, password);
    EXPECT_EQ(calls[1].email, kEmail);
    EXPECT_EQ(calls[1].password, password);
    EXPECT_EQ(calls[1].newDeviceKey, std::nullopt);  // a new account has none yet
    EXPECT_EQ(calls[3].password, password);
    EXPECT_TRUE(calls[3].triggerSync);
    EXPECT_TRUE(world.health->events.empty());
    EXPECT_TRUE(world.preferences->writes.empty());

    run();  // a chain that succeeded does not run again
    EXPECT_EQ(world.script->calls.size(), 4u);
}

TEST_F(AccountCreationTest, AFailingStepStopsTheChainWithItsOwnReport) {
    struct Case {
        const char *call;
        AccountCreationStep step;
        SharedError error;
        size_t callsMade;
        std::vector<std::string> healthTitles;
        bool unauthenticated;
        bool softLoginStored;
    };
    const Case cases[] = {
        {"createAccount",
         AccountCreationStep::createAccount,
         SharedError::apiError(ApiError::alreadyExists),
         1,
         {"create_account_failed"},
         true,
         false},
        {"login",
         AccountCreationStep::firstLogin,
         SharedError::apiError(ApiError::forbidden),
         2,
         {"create_account_SRP_failed"},
         false,
         true},
        {"createDB",
         AccountCreationStep::createDatabase,
         SharedError::vaultError(hearthcore::VaultError::sqlQuery),
         3,
         {},
         false,
         false},
        {"loginVault",
         AccountCreationStep::openVault,
         SharedError::encryptionError(hearthcore::EncryptionError::other),
         4,
         {},
         false,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        SignUpWorld fresh;
        fresh.script->failures.emplace(c.call, c.error);
        auto chain = AccountCreation::create(fresh.creation(), kEmail);
        std::optional<std::optional<AccountCreationFailure>> outcome;
        chain->run(kPassword, [&](const std::optional<AccountCreationFailure> &failure) { outcome = failure; });
        time.settle();
        ASSERT_TRUE(outcome.has_value() && outcome->has_value());
        EXPECT_EQ((*outcome)->step, c.step);
        EXPECT_TRUE((*outcome)->error.isExactly(c.error));
        EXPECT_EQ(fresh.script->calls.size(), c.callsMade);
        EXPECT_EQ(chain->nextStep(), c.step);
        EXPECT_FALSE(chain->isRunning());

        std::vector<std::string> titles;
        for (const auto &event : fresh.health->events) {
            titles.push_back(event.title);
            EXPECT_EQ(event.authenticated, !c.unauthenticated);
            EXPECT_EQ(event.body, reportText(c.error));
        }
        EXPECT_EQ(titles, c.healthTitles);
        const auto stored = fresh.preferences->values.find(hearthcore::UserDefaultKey::softLogin);
        EXPECT_EQ(stored != fresh.preferences->values.end(), c.softLoginStored);
        if (c.softLoginStored) {
            EXPECT_EQ(stored->second, hearthcore::PropertyList(true));
        }
    }
}

TEST_F(AccountCreationTest, ReportsCarryNeitherTheAddressNorThePasswordNorWhatTheServiceSaid) {
    world.script->failures.emplace(
        "createAccount", SharedError::generalError("409 for new@example.com: a master password that is long"));
    run();
    world.script->failures.clear();
    world.script->failures.emplace("login", SharedError::generalError("new@example.com said {\"error\":\"no\"}"));
    run();
    ASSERT_EQ(world.health->events.size(), 2u);
    for (const auto &event : world.health->events) {
        EXPECT_EQ(event.body.find("example.com"), std::string::npos) << event.body;
        EXPECT_EQ(event.body.find("master password"), std::string::npos) << event.body;
        EXPECT_EQ(event.body.find('{'), std::string::npos) << event.body;
    }
}

TEST_F(AccountCreationTest, ARunAfterAFailedFirstLoginLogsInAgainWithoutMakingTheAccountTwice) {
    world.script->failures.emplace("login", SharedError::apiError(ApiError::cantReachApi));
    run();
    world.script->failures.clear();
    const auto outcome = run();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->has_value());
    EXPECT_EQ(world.script->names(),
              (std::vector<std::string>{"createAccount", "login", "login", "createDB", "loginVault"}));
}

TEST_F(AccountCreationTest, OneRunAtATimeAndThePasswordItHeldIsWipedWhereItLay) {
    world.script->holds = true;
    int completions = 0;
    creation->run(kPassword, [&](const std::optional<AccountCreationFailure> &) { ++completions; });
    creation->run(kPassword, [&](const std::optional<AccountCreationFailure> &) { ++completions; });
    time.settle();
    EXPECT_EQ(world.script->calls.size(), 1u);
    ASSERT_TRUE(creation->isRunning());
    const SecretString &held = creation->heldPassword();
    ASSERT_EQ(held, kPassword);
    const char *bytes = held.data();
    const size_t length = held.capacity();

    world.script->failures.emplace("login", SharedError::apiError(ApiError::forbidden));
    world.script->answerHeld();  // the account is made
    time.settle();
    world.script->answerHeld();  // the first login fails
    time.settle();
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(creation->isRunning());
    EXPECT_TRUE(creation->heldPassword().empty());
    // The buffer is still the chain's: every byte of it was overwritten.
    EXPECT_EQ(creation->heldPassword().data(), bytes);
    EXPECT_TRUE(std::all_of(bytes, bytes + length, [](char b) { return b == 0; }));
}

TEST_F(AccountCreationTest, AnAnswerAfterTheChainWentIsDropped) {
    world.script->holds = true;
    bool completed = false;
    creation->run(kPassword, [&](const std::optional<AccountCreationFailure> &) { completed = true; });
    creation.reset();
    world.script->answerHeld();
    time.settle();
    EXPECT_FALSE(completed);
    EXPECT_EQ(world.script->calls.size(), 1u);
}

}  // namespace
