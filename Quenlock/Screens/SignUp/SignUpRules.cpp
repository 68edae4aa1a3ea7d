#include "Quenlock/Screens/SignUp/SignUpRules.h"

#include "Hearthcore/Core/Engagement/Achievement.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Screens/Common/Localized.h"

namespace quenlock {

using hearthcore::ApiError;
using hearthcore::screens::localized;

std::optional<SignUpInputError> firstSignUpError(const SignUpInput &input) {
    const QByteArray email = input.email.toUtf8();
    // Every check is made; only the first failure is kept.
    const bool emailValid = hearthcore::desktop::isValidEmail(std::string(email.constData(), email.size()));
    const bool passwordLongEnough = input.passwordCharacters >= hearthcore::accountconstants::MIN_PASSWORD_LENGTH;
    if (!emailValid) return SignUpInputError::invalidEmail;
    if (!passwordLongEnough) return SignUpInputError::shortPassword;
    if (!input.termsAccepted) return SignUpInputError::termsNotAccepted;
    return std::nullopt;
}

QString signUpErrorMessage(SignUpInputError error) {
    switch (error) {
        case SignUpInputError::invalidEmail:
            return localized(QStringLiteral("Grr? That email doesn't look quite right!"));
        case SignUpInputError::shortPassword:
            return localized(QStringLiteral("Grr… You'll need a master password at least 8 characters long"));
        case SignUpInputError::termsNotAccepted:
            return localized(
                QStringLiteral("Rawr… You’ll need to accept those wonderful terms of service to continue"));
    }
    return {};
}

QString passwordsDoNotMatchMessage() {
    return localized(QStringLiteral("Grr… Passwords don't match"));
}

namespace {

QString offlineMessage() {
    return localized(QStringLiteral("Grr? Can you double check your internet connection. Seems like you're offline"));
}

bool isOffline(const hearthcore::SharedError &error) {
    return error.area<ApiError>() == ApiError::cantReachApi;
}

}  // namespace

QString accountCreationMessage(const AccountCreationFailure &failure) {
    switch (failure.step) {
        case AccountCreationStep::createAccount:
            if (failure.error.area<ApiError>() == ApiError::alreadyExists)
                return localized(QStringLiteral("Rawr! That email is already taken"));
            if (isOffline(failure.error)) return offlineMessage();
            return localized(QStringLiteral("Could not create account with provided email and password."));
        case AccountCreationStep::firstLogin:
            if (isOffline(failure.error)) return offlineMessage();
            return localized(
                QStringLiteral("Your account was created, but logging in to it failed. Please try again."));
        case AccountCreationStep::createDatabase:
            return localized(
                QStringLiteral("Your account was created, but its vault could not be made on this computer. Please try "
                               "again."));
        case AccountCreationStep::openVault:
            return localized(QStringLiteral("Could not log in with provided email and password."));
    }
    return {};
}

std::string reportText(const hearthcore::SharedError &error) {
    return error.toDescriptiveString().value_or(error.name());
}

bool earnsStrongPasswordAchievement(int passwordStrength) {
    return passwordStrength >= hearthcore::Achievement::minScoreForStrongPassword;
}

}  // namespace quenlock
