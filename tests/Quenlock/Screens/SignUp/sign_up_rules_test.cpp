// The sign-up screens' decisions without a display: the form's checks in their order, the line shown for each
// failing step of the account's creation, and what the reports of a failure may carry.
#include <gtest/gtest.h>

#include "Hearthcore/Core/Foundation/SharedError.h"
#include "Quenlock/Screens/SignUp/SignUpRules.h"

namespace {

using hearthcore::ApiError;
using hearthcore::SharedError;
using namespace quenlock;

TEST(SignUpRules, TheFormKeepsOnlyTheFirstFailureInTheOrderEmailLengthTerms) {
    struct Case {
        const char *email;
        int characters;
        bool terms;
        std::optional<SignUpInputError> expected;
    };
    const Case cases[] = {
        {"not an address", 3, false, SignUpInputError::invalidEmail},
        {"", 12, true, SignUpInputError::invalidEmail},
        {"me@example.com", 7, false, SignUpInputError::shortPassword},
        {"me@example.com", 0, true, SignUpInputError::shortPassword},
        {"me@example.com", 8, false, SignUpInputError::termsNotAccepted},
        {"me@example.com", 8, true, std::nullopt},
        {"me@example.com", 40, true, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(firstSignUpError({QString::fromUtf8(c.email), c.characters, c.terms}), c.expected)
            << c.email << " " << c.characters << " " << c.terms;
    }
    EXPECT_EQ(signUpErrorMessage(SignUpInputError::invalidEmail), "Grr? That email doesn't look quite right!");
    EXPECT_EQ(signUpErrorMessage(SignUpInputError::shortPassword),
              "Grr… You'll need a master password at least 8 characters long");
    EXPECT_EQ(signUpErrorMessage(SignUpInputError::termsNotAccepted),
              "Rawr… You’ll need to accept those wonderful terms of service to continue");
}

TEST(SignUpRules, EachFailingStepSaysWhatHappened) {
    const QString offline = "Grr? Can you double check your internet connection. Seems like you're offline";
    struct Case {
        AccountCreationStep step;
        SharedError error;
        QString expected;
    };
    const Case cases[] = {
        {AccountCreationStep::createAccount, SharedError::apiError(ApiError::alreadyExists),
         "Rawr! That email is already taken"},
        {AccountCreationStep::createAccount, SharedError::apiError(ApiError::cantReachApi), offline},
        {AccountCreationStep::createAccount, SharedError::apiError(ApiError::other),
         "Could not create account with provided email and password."},
        {AccountCreationStep::createAccount, SharedError::generalError("couldn't generate newDeviceKey"),
         "Could not create account with provided email and password."},
        {AccountCreationStep::firstLogin, SharedError::apiError(ApiError::cantReachApi), offline},
        {AccountCreationStep::firstLogin, SharedError::apiError(ApiError::forbidden),
         "Your account was created, but logging in to it failed. Please try again."},
        {AccountCreationStep::createDatabase, SharedError::vaultError(hearthcore::VaultError::sqlQuery),
         "Your account was created, but its vault could not be made on this computer. Please try again."},
        {AccountCreationStep::openVault, SharedError::apiError(ApiError::cantReachApi),
         "Could not log in with provided email and password."},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(accountCreationMessage({c.step, c.error}), c.expected)
            << static_cast<int>(c.step) << " " << c.error.name();
    }
    EXPECT_EQ(passwordsDoNotMatchMessage(), "Grr… Passwords don't match");
}

TEST(SignUpRules, AReportNamesTheErrorsKindAndNeverAMessageItCarries) {
    EXPECT_EQ(reportText(SharedError::apiError(ApiError::alreadyExists)), "ErrorType: apiError ErrorParam: 6");
    // A message may hold what the user typed or what a server sent: the report keeps only the kind.
    const std::string report =
        reportText(SharedError::generalError("refused me@example.com with password hunter2hunter2: {\"x\":1}"));
    EXPECT_EQ(report, "generalError");
}

TEST(SignUpRules, StrengthSixtyIsTheFirstThatEarnsTheAchievement) {
    EXPECT_FALSE(earnsStrongPasswordAchievement(0));
    EXPECT_FALSE(earnsStrongPasswordAchievement(59));
    EXPECT_TRUE(earnsStrongPasswordAchievement(60));
    EXPECT_TRUE(earnsStrongPasswordAchievement(100));
}

}  // namespace
