#include "Quenlock/Screens/Settings/SettingsRules.h"

#include <QStringList>
#include <cstdlib>

#include "Hearthcore/Screens/Common/Localized.h"

namespace quenlock {

using hearthcore::screens::localized;
using Option = ChangeAccountSettingOption;
using Stage = ChangeAccountSettingStage;

std::optional<SettingsTabType> settingsTabTypeFromRawValue(int value) {
    if (value < 0 || value > 2) return std::nullopt;
    return static_cast<SettingsTabType>(value);
}

std::vector<SettingsTab> settingsTabs() {
    return {
        {SettingsTabType::security, localized(QStringLiteral("Security")), "iconSecurity"},
        {SettingsTabType::account, localized(QStringLiteral("Account")), "iconAccount"},
        {SettingsTabType::general, localized(QStringLiteral("General")), "iconGeneral"},
    };
}

int closestTimeoutIndex(std::int64_t seconds) {
    int best = 0;
    for (int i = 1; i < static_cast<int>(kIdleTimeoutSecondsValues.size()); ++i) {
        // Strictly less: the lower index keeps a tie.
        if (std::llabs(kIdleTimeoutSecondsValues[i] - seconds) < std::llabs(kIdleTimeoutSecondsValues[best] - seconds))
            best = i;
    }
    return best;
}

QString idleTimeoutText(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    const std::int64_t days = seconds / 86400, hours = seconds % 86400 / 3600, minutes = seconds % 3600 / 60,
                       rest = seconds % 60;
    QStringList parts;
    if (days) parts << localized(days == 1 ? QStringLiteral("%1 day") : QStringLiteral("%1 days")).arg(days);
    if (hours) parts << localized(QStringLiteral("%1 hr")).arg(hours);
    if (minutes) parts << localized(QStringLiteral("%1 min")).arg(minutes);
    if (rest || parts.isEmpty()) parts << localized(QStringLiteral("%1 sec")).arg(rest);
    return parts.join(QStringLiteral(", "));
}

QString versionText(const QString &version, const QString &build) {
    return QStringLiteral("Version ") + version + QStringLiteral("(") + build + QStringLiteral(")");
}

std::optional<ChangeAccountSettingStage> changeStageFromRawValue(int value) {
    if (value < 0 || value > 3) return std::nullopt;
    return static_cast<Stage>(value);
}

ChangeStageTexts changeStageTexts(Option option, Stage stage) {
    const bool email = option == Option::email;
    ChangeStageTexts texts;
    texts.backTitle = email ? localized(QStringLiteral("It's not right! Go back")) : localized(QStringLiteral("Back"));
    switch (stage) {
        case Stage::confirmPassword:
            texts.actionTitle = localized(QStringLiteral("Continue"));
            if (email) {
                texts.title = QStringLiteral("Enter Master Password");
                texts.subtitle = QStringLiteral(
                    "To change the email that you use for your Quenlock account, please enter your Master Password");
                texts.placeholder = QStringLiteral("Enter Your Master Password");
            } else {
                texts.title = QStringLiteral("Change your Master Password");
                texts.subtitle = QStringLiteral("Please enter your current Master Password");
                texts.placeholder = QStringLiteral("Current Master Password");
            }
            break;
        case Stage::createNewValue:
            texts.actionTitle = localized(QStringLiteral("Continue"));
            if (email) {
                texts.title = QStringLiteral("Enter New Email Address");
                texts.subtitle = QStringLiteral(
                    "Great, please enter the new email address that you would like to change your account to");
                texts.placeholder = QStringLiteral("Enter Your New Email Address");
            } else {
                texts.title = QStringLiteral("Change your Master Password");
                texts.subtitle = QStringLiteral("Create a new Master Password");
                texts.placeholder = QStringLiteral("New Master Password");
            }
            break;
        case Stage::confirmNewValue:
            texts.actionTitle = localized(QStringLiteral("Confirm"));
            if (email) {
                texts.title = QStringLiteral("Double-Check that Email");
                texts.subtitle = QStringLiteral(
                    "We'll be using this email for all communication moving forward, can you double-check we got it "
                    "right?");
            } else {
                texts.title = QStringLiteral("Brom with us!");
                texts.subtitle =
                    QStringLiteral("Your Master Password is really important, we need to confirm we got it right");
                texts.placeholder = QStringLiteral("Confirm New Master Password");
            }
            break;
        case Stage::success:
            texts.actionTitle = localized(QStringLiteral("Done"));
            texts.successMessage = email ? QStringLiteral("Your Email Address\n has been changed")
                                         : QStringLiteral("Your Master Password\n has been changed");
            break;
    }
    return texts;
}

ChangeStageControls changeStageControls(Option option, Stage stage) {
    const bool email = option == Option::email;
    ChangeStageControls shown;
    shown.secureEntry = !(email && stage != Stage::confirmPassword);
    switch (stage) {
        case Stage::confirmPassword:
            shown.secureEntry = true;
            shown.textField = shown.cancelButton = shown.actionButton = true;
            break;
        case Stage::createNewValue:
            shown.textField = shown.cancelButton = shown.actionButton = true;
            shown.passwordBar = shown.tips = !email;
            break;
        case Stage::confirmNewValue:
            // The new address is read back, the new password typed again.
            shown.textField = shown.cancelButton = !email;
            shown.confirmationField = email;
            shown.backButton = shown.actionButton = true;
            break;
        case Stage::success:
            shown.mascot = shown.successLabel = shown.actionButton = true;
            break;
    }
    return shown;
}

bool changeActionEnabled(Option option, Stage stage, int typedCharacters) {
    if (stage == Stage::success) return true;
    if (stage == Stage::confirmNewValue && option == Option::email) return true;
    return typedCharacters > 0;
}

QString changeMessage(ChangeMessage message, Option option) {
    switch (message) {
        case ChangeMessage::shortPassword:
            return localized(QStringLiteral("Grr… You'll need a master password at least 8 characters long"));
        case ChangeMessage::passwordsDoNotMatch:
            return localized(QStringLiteral("Grr… Passwords don't match"));
        case ChangeMessage::invalidEmail:
            return localized(QStringLiteral("Grr… You'll need a valid email address"));
        case ChangeMessage::wrongPassword:
            return localized(QStringLiteral("That doesn't look quite right, please try again"));
        case ChangeMessage::emailTaken:
            return localized(QStringLiteral("Rawr! That email is already taken"));
        case ChangeMessage::changeFailed:
            return option == Option::email
                       ? localized(QStringLiteral("Oops, something has gone wrong. Your email address has not been "
                                                  "changed. Please try again later"))
                       : localized(QStringLiteral("Oops, something has gone wrong. Your Master Password has not been "
                                                  "changed: the current one still opens your vault. Please try again "
                                                  "later"));
    }
    return {};
}

ChangeMessage changeFailureMessage(Option option, const hearthcore::SharedError &error) {
    if (option == Option::email && error.area<hearthcore::ApiError>() == hearthcore::ApiError::alreadyExists)
        return ChangeMessage::emailTaken;
    return ChangeMessage::changeFailed;
}

}  // namespace quenlock
