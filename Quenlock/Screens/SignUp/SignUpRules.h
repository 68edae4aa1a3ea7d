// What the sign-up screens decide, without a display: the form's checks in their order and the line each one
// shows, and for each step of the account's creation that can fail, the line that tells the user what happened
// and the report that goes to the logs and the health events, which names the error's kind and nothing the user
// typed or the service sent.
#pragma once

#include <QString>
#include <optional>
#include <string>

#include "Hearthcore/Core/Foundation/SharedError.h"

namespace quenlock {

// --- the form

enum class SignUpInputError { invalidEmail, shortPassword, termsNotAccepted };

struct SignUpInput {
    QString email;
    // In user-perceived characters.
    int passwordCharacters = 0;
    bool termsAccepted = false;
};

// The first failing check, in the order e-mail, password length, acceptance of the terms; none when all pass.
std::optional<SignUpInputError> firstSignUpError(const SignUpInput &input);
QString signUpErrorMessage(SignUpInputError error);

// --- the confirmation and the account's creation

// The four calls that make the account, in their order.
enum class AccountCreationStep { createAccount, firstLogin, createDatabase, openVault };

struct AccountCreationFailure {
    AccountCreationStep step;
    hearthcore::SharedError error;
};

QString passwordsDoNotMatchMessage();
QString accountCreationMessage(const AccountCreationFailure &failure);

// The error as the logs and the health events carry it: its kind and code ("ErrorType: apiError ErrorParam: 6")
// or its case's name, never a message it holds.
std::string reportText(const hearthcore::SharedError &error);

// Whether the strength (0 to 100) earns the strong-master-password achievement.
bool earnsStrongPasswordAchievement(int passwordStrength);

}  // namespace quenlock
