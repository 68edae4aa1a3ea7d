// The change of the e-mail address and the master password as a stage machine: each path through the stages
// with the calls the helper gets, a failure at each stage (the stage kept, its message, the old credentials
// still good, a retry that then succeeds), the checks of the new value, going back, and the secrets it holds
// wiped when it ends.
#include <gtest/gtest.h>

#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Quenlock/Screens/Settings/AccountSettingChange.h"
#include "tests/Quenlock/Screens/Settings/settings_fakes.h"

namespace {

using namespace quenlock;
using namespace quenlock::testing;
using hearthcore::SecretString;
using Option = ChangeAccountSettingOption;
using Stage = ChangeAccountSettingStage;

class AccountSettingChangeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { hearthcore::desktop::testApplication(); }

    // Submits `typed` and returns what came back once the answers are in.
    std::optional<AccountSettingChange::Outcome> submit(AccountSettingChange &change, const char *typed) {
        std::optional<AccountSettingChange::Outcome> outcome;
        change.submit(SecretString(typed), [&outcome](const AccountSettingChange::Outcome &o) { outcome = o; });
        time.settle();
        return outcome;
    }
    std::shared_ptr<AccountSettingChange> make(Option option) { return AccountSettingChange::create(account, option); }

    hearthcore::desktop::TestTime time;
    std::shared_ptr<KeptAccount> account = std::make_shared<KeptAccount>();
};

TEST_F(AccountSettingChangeTest, EachOptionRunsThroughItsStagesToTheChange) {
    {
        auto change = make(Option::password);
        EXPECT_EQ(submit(*change, "old password 1")->stage, Stage::createNewValue);
        EXPECT_EQ(submit(*change, "new password 2")->stage, Stage::confirmNewValue);
        const auto done = submit(*change, "new password 2");
        EXPECT_EQ(done->stage, Stage::success);
        EXPECT_FALSE(done->message);
        ASSERT_EQ(account->names(), (std::vector<std::string>{"verifyPassword", "changePassword"}));
        EXPECT_EQ(account->calls[1].first, "old password 1");
        EXPECT_EQ(account->calls[1].second, "new password 2");
        EXPECT_FALSE(account->calls[1].newDeviceKey);
        EXPECT_EQ(account->password, "new password 2");
    }
    account->calls.clear();
    {
        auto change = make(Option::email);
        submit(*change, "new password 2");
        submit(*change, "new@example.com");
        EXPECT_EQ(change->newValueText(), "new@example.com");
        // The address is read back, not typed again: the confirmation takes an empty field.
        EXPECT_EQ(submit(*change, "")->stage, Stage::success);
        ASSERT_EQ(account->names(), (std::vector<std::string>{"verifyPassword", "changeEmail"}));
        EXPECT_EQ(account->calls[1].first, "new@example.com");
        EXPECT_EQ(account->calls[1].second, "new password 2");
        EXPECT_EQ(account->email, "new@example.com");
    }
}

struct StageFailure {
    const char *name;
    Option option;
    const char *failingCall;
    SharedError error;
    Stage stage;
    ChangeMessage message;
};

TEST_F(AccountSettingChangeTest, AFailureAtEachStageKeepsTheStageAndTheOldCredentials) {
    const StageFailure cases[] = {
        {"password, wrong current password", Option::password, "verifyPassword",
         SharedError::encryptionError(hearthcore::EncryptionError::other), Stage::confirmPassword,
         ChangeMessage::wrongPassword},
        {"password, helper unreachable at the check", Option::password, "verifyPassword",
         SharedError::agentError(hearthcore::AgentError::serviceNotStarted), Stage::confirmPassword,
         ChangeMessage::wrongPassword},
        {"password, service refuses the change", Option::password, "changePassword",
         SharedError::apiError(hearthcore::ApiError::other), Stage::confirmNewValue, ChangeMessage::changeFailed},
        {"password, offline at the change", Option::password, "changePassword",
         SharedError::apiError(hearthcore::ApiError::cantReachApi), Stage::confirmNewValue,
         ChangeMessage::changeFailed},
        {"email, wrong current password", Option::email, "verifyPassword",
         SharedError::encryptionError(hearthcore::EncryptionError::other), Stage::confirmPassword,
         ChangeMessage::wrongPassword},
        {"email, address taken", Option::email, "changeEmail",
         SharedError::apiError(hearthcore::ApiError::alreadyExists), Stage::confirmNewValue, ChangeMessage::emailTaken},
        {"email, offline at the change", Option::email, "changeEmail",
         SharedError::apiError(hearthcore::ApiError::cantReachApi), Stage::confirmNewValue,
         ChangeMessage::changeFailed},
    };
    const char *const values[] = {"old password 1", nullptr, nullptr};
    for (const StageFailure &c : cases) {
        SCOPED_TRACE(c.name);
        account = std::make_shared<KeptAccount>();
        account->failures.emplace(c.failingCall, c.error);
        auto change = make(c.option);
        const char *newValue = c.option == Option::email ? "new@example.com" : "new password 2";
        const char *confirmation = c.option == Option::email ? "" : newValue;
        const char *typed[] = {values[0], newValue, confirmation};
        std::optional<AccountSettingChange::Outcome> last;
        for (const char *text : typed) {
            last = submit(*change, text);
            ASSERT_TRUE(last);
            if (last->message) break;
        }
        EXPECT_EQ(last->stage, c.stage);
        EXPECT_EQ(change->stage(), c.stage);
        EXPECT_EQ(last->message, c.message);
        EXPECT_FALSE(change->isBusy());
        EXPECT_EQ(account->password, "old password 1");
        EXPECT_EQ(account->email, "me@example.com");
        // The old password still opens the account, and the same stage can be tried again.
        account->failures.clear();
        EXPECT_TRUE(account->verifyPassword("old password 1").result()->isSuccess());
        const auto retry = submit(*change, c.stage == Stage::confirmPassword ? "old password 1" : confirmation);
        EXPECT_FALSE(retry->message);
        EXPECT_NE(retry->stage, c.stage);
    }
}

TEST_F(AccountSettingChangeTest, TheNewValueIsCheckedBeforeAnyCall) {
    const struct {
        const char *name;
        Option option;
        const char *newValue;
        const char *confirmation;
        std::optional<ChangeMessage> atNewValue, atConfirmation;
    } cases[] = {
        {"seven characters", Option::password, "seven c", nullptr, ChangeMessage::shortPassword, std::nullopt},
        {"eight characters of two bytes each", Option::password, "éééééééé", "éééééééé", std::nullopt, std::nullopt},
        {"a differing confirmation", Option::password, "new password 2", "new password 3", std::nullopt,
         ChangeMessage::passwordsDoNotMatch},
        {"a confirmation that is a prefix", Option::password, "new password 2", "new password ", std::nullopt,
         ChangeMessage::passwordsDoNotMatch},
        {"an address without a domain", Option::email, "me@", nullptr, ChangeMessage::invalidEmail, std::nullopt},
        {"a malformed address", Option::email, "not an address", nullptr, ChangeMessage::invalidEmail, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        account->calls.clear();
        account->holds = false;
        auto change = make(c.option);
        submit(*change, "old password 1");
        const auto atNew = submit(*change, c.newValue);
        EXPECT_EQ(atNew->message, c.atNewValue);
        if (c.atNewValue) {
            EXPECT_EQ(change->stage(), Stage::createNewValue);
            EXPECT_TRUE(change->heldNewValue().empty());
            continue;
        }
        if (!c.confirmation) continue;
        account->holds = true;
        const auto atConfirmation = submit(*change, c.confirmation);
        EXPECT_EQ(atConfirmation->message, c.atConfirmation);
        EXPECT_EQ(account->names().size(), c.atConfirmation ? 1U : 2U);
    }
}

TEST_F(AccountSettingChangeTest, BusyWhileTheHelperAnswersAndSubmitsNoSecondCall) {
    account->holds = true;
    auto change = make(Option::password);
    int completions = 0;
    change->submit(SecretString("old password 1"), [&](const auto &) { ++completions; });
    EXPECT_TRUE(change->isBusy());
    change->submit(SecretString("old password 1"), [&](const auto &) { ++completions; });
    EXPECT_FALSE(change->back());
    EXPECT_EQ(account->calls.size(), 1U);
    account->answerHeld();
    time.settle();
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(change->isBusy());
    EXPECT_EQ(change->stage(), Stage::createNewValue);
}

TEST_F(AccountSettingChangeTest, BackStepsOneStageAndForgetsWhatThatStageTook) {
    auto change = make(Option::password);
    EXPECT_FALSE(change->back());
    submit(*change, "old password 1");
    submit(*change, "new password 2");
    ASSERT_EQ(change->stage(), Stage::confirmNewValue);
    EXPECT_TRUE(change->back());
    EXPECT_EQ(change->stage(), Stage::createNewValue);
    EXPECT_TRUE(change->heldNewValue().empty());
    EXPECT_FALSE(change->heldCurrentPassword().empty());
    EXPECT_TRUE(change->back());
    EXPECT_EQ(change->stage(), Stage::confirmPassword);
    EXPECT_TRUE(change->heldCurrentPassword().empty());
    EXPECT_FALSE(change->back());
}

TEST_F(AccountSettingChangeTest, TheSecretsAreWipedWhereTheyLayOnceTheChangeEnds) {
    auto change = make(Option::password);
    submit(*change, "old password 1");
    submit(*change, "new password 2");
    const char *current = change->heldCurrentPassword().data();
    const char *next = change->heldNewValue().data();
    const std::size_t currentSize = change->heldCurrentPassword().size(), nextSize = change->heldNewValue().size();
    ASSERT_EQ(std::string(current, currentSize), "old password 1");
    submit(*change, "new password 2");
    ASSERT_EQ(change->stage(), Stage::success);
    // Still the machine's own buffers (a short text lies inside the string), overwritten in place.
    EXPECT_EQ(change->heldCurrentPassword().data(), current);
    EXPECT_EQ(std::string(current, currentSize), std::string(currentSize, '\0'));
    EXPECT_EQ(std::string(next, nextSize), std::string(nextSize, '\0'));
    // The success page takes no further action.
    bool called = false;
    change->submit(SecretString("x"), [&](const auto &) { called = true; });
    EXPECT_FALSE(called);
}

}  // namespace
