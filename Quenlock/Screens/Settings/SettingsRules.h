// What the settings window and the account change decide, without a display: the tabs of the window, the idle
// periods the security pane offers and the text of a period, the version line of the account pane, and for the
// change of the e-mail address or the master password the texts, controls and checks of each stage.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "Hearthcore/Core/Foundation/SharedError.h"

namespace quenlock {

// ---- the window's tabs

enum class SettingsTabType : int { general = 0, security = 1, account = 2 };

// The tab of a raw value; nothing for any other number.
std::optional<SettingsTabType> settingsTabTypeFromRawValue(int value);

struct SettingsTab {
    SettingsTabType type;
    QString title;
    // The name of its icon in the settings icons (SettingsIcons.h).
    const char *imageName;
};

// The window's tabs in their order: Security, Account, then General (which holds starting at login).
std::vector<SettingsTab> settingsTabs();

// ---- the security pane

inline constexpr std::array<std::int64_t, 7> kIdleTimeoutSecondsValues{300, 900, 3600, 7200, 14400, 32400, 86400};
inline constexpr std::int64_t kDefaultIdleTimeoutSeconds = 32400;

// The index of the value nearest to `seconds`; the lower index on a tie.
int closestTimeoutIndex(std::int64_t seconds);

// The period in short units with every unit of zero left out ("15 min", "1 hr, 30 min", "1 day").
QString idleTimeoutText(std::int64_t seconds);

// ---- the account pane

// "Version 1.2.3(45)": no space before the build, "Version " as it stands in every language.
QString versionText(const QString &version, const QString &build);

// ---- changing the e-mail address or the master password

enum class ChangeAccountSettingOption { email = 0, password = 1 };

enum class ChangeAccountSettingStage : int {
    confirmPassword = 0,
    createNewValue = 1,
    confirmNewValue = 2,
    success = 3
};

// The stage of a raw value; nothing for any other number.
std::optional<ChangeAccountSettingStage> changeStageFromRawValue(int value);

struct ChangeStageTexts {
    QString title;
    QString subtitle;
    QString placeholder;
    QString actionTitle;
    QString backTitle;
    // The page's message on the success stage, empty on the others.
    QString successMessage;
};
ChangeStageTexts changeStageTexts(ChangeAccountSettingOption option, ChangeAccountSettingStage stage);

// What a stage shows.
struct ChangeStageControls {
    bool textField = false;
    // Whether the field hides what is typed.
    bool secureEntry = true;
    bool confirmationField = false;
    bool passwordBar = false;
    bool tips = false;
    bool backButton = false;
    bool cancelButton = false;
    bool actionButton = false;
    bool mascot = false;
    bool successLabel = false;
};
ChangeStageControls changeStageControls(ChangeAccountSettingOption option, ChangeAccountSettingStage stage);

// Whether the action button can be pressed with `typedCharacters` in the field.
bool changeActionEnabled(ChangeAccountSettingOption option, ChangeAccountSettingStage stage, int typedCharacters);

enum class ChangeMessage {
    shortPassword,
    passwordsDoNotMatch,
    invalidEmail,
    wrongPassword,
    emailTaken,
    // The change failed: the account keeps its e-mail address and master password.
    changeFailed,
};
QString changeMessage(ChangeMessage message, ChangeAccountSettingOption option);

// The message of a failed change, by its error.
ChangeMessage changeFailureMessage(ChangeAccountSettingOption option, const hearthcore::SharedError &error);

}  // namespace quenlock
