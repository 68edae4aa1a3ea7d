// What the settings decide without a display: the idle period nearest a stored one, the text of a period, the
// version line, the tab list and raw values, and what each stage of the account change shows and allows.
#include <gtest/gtest.h>

#include "Quenlock/Screens/Settings/SettingsRules.h"

namespace {

using namespace quenlock;
using Option = ChangeAccountSettingOption;
using Stage = ChangeAccountSettingStage;

TEST(SettingsRules, ClosestTimeoutIndexTakesTheNearestAndTheLowerOnATie) {
    const struct {
        std::int64_t seconds;
        int index;
    } cases[] = {
        {300, 0},   {900, 1}, {86400, 6},   {1200, 1},   // not offered: snaps to 15 minutes
        {600, 0},                                        // between 300 and 900: the lower
        {2250, 1},                                       // between 900 and 3600: the lower
        {0, 0},     {-50, 0}, {1000000, 6}, {59400, 5},  // 59400 lies between 9 h and 24 h: the lower
        {59401, 6},
    };
    for (const auto &c : cases) EXPECT_EQ(closestTimeoutIndex(c.seconds), c.index) << c.seconds;
}

TEST(SettingsRules, IdleTimeoutTextDropsEveryZeroUnit) {
    const struct {
        std::int64_t seconds;
        const char *text;
    } cases[] = {
        {300, "5 min"},
        {3600, "1 hr"},
        {32400, "9 hr"},
        {86400, "1 day"},
        {1200, "20 min"},
        {5400, "1 hr, 30 min"},
        {90061, "1 day, 1 hr, 1 min, 1 sec"},
        {172800, "2 days"},
        {86460, "1 day, 1 min"},
        {45, "45 sec"},
        {0, "0 sec"},
    };
    for (const auto &c : cases) EXPECT_EQ(idleTimeoutText(c.seconds).toStdString(), c.text) << c.seconds;
}

TEST(SettingsRules, VersionLineAndTabs) {
    EXPECT_EQ(versionText("1.4.2", "318").toStdString(), "Version 1.4.2(318)");
    const auto tabs = settingsTabs();
    ASSERT_EQ(tabs.size(), 3U);
    EXPECT_EQ(tabs[0].type, SettingsTabType::security);
    EXPECT_EQ(tabs[1].type, SettingsTabType::account);
    EXPECT_EQ(tabs[2].type, SettingsTabType::general);
    EXPECT_EQ(settingsTabTypeFromRawValue(1), SettingsTabType::security);
    EXPECT_FALSE(settingsTabTypeFromRawValue(3));
    EXPECT_FALSE(settingsTabTypeFromRawValue(-1));
    EXPECT_EQ(changeStageFromRawValue(3), Stage::success);
    EXPECT_FALSE(changeStageFromRawValue(4));
}

TEST(SettingsRules, EachStageShowsItsControlsAndEnablesItsAction) {
    const struct {
        Option option;
        Stage stage;
        bool field, secure, confirmation, bar, back, cancel, mascot;
        bool actionWhenEmpty;
        const char *action;
    } cases[] = {
        {Option::password, Stage::confirmPassword, true, true, false, false, false, true, false, false, "Continue"},
        {Option::password, Stage::createNewValue, true, true, false, true, false, true, false, false, "Continue"},
        {Option::password, Stage::confirmNewValue, true, true, false, false, true, true, false, false, "Confirm"},
        {Option::password, Stage::success, false, true, false, false, false, false, true, true, "Done"},
        {Option::email, Stage::confirmPassword, true, true, false, false, false, true, false, false, "Continue"},
        {Option::email, Stage::createNewValue, true, false, false, false, false, true, false, false, "Continue"},
        {Option::email, Stage::confirmNewValue, false, false, true, false, true, false, false, true, "Confirm"},
        {Option::email, Stage::success, false, false, false, false, false, false, true, true, "Done"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.option)) + "/" + std::to_string(static_cast<int>(c.stage)));
        const auto shown = changeStageControls(c.option, c.stage);
        EXPECT_EQ(shown.textField, c.field);
        if (c.field) {
            EXPECT_EQ(shown.secureEntry, c.secure);
        }
        EXPECT_EQ(shown.confirmationField, c.confirmation);
        EXPECT_EQ(shown.passwordBar, c.bar);
        EXPECT_EQ(shown.tips, c.bar);
        EXPECT_EQ(shown.backButton, c.back);
        EXPECT_EQ(shown.cancelButton, c.cancel);
        EXPECT_EQ(shown.mascot, c.mascot);
        EXPECT_EQ(shown.successLabel, c.mascot);
        EXPECT_TRUE(shown.actionButton);
        EXPECT_EQ(changeActionEnabled(c.option, c.stage, 0), c.actionWhenEmpty);
        EXPECT_TRUE(changeActionEnabled(c.option, c.stage, 1));
        EXPECT_EQ(changeStageTexts(c.option, c.stage).actionTitle.toStdString(), c.action);
    }
    EXPECT_EQ(changeStageTexts(Option::email, Stage::confirmNewValue).backTitle.toStdString(),
              "It's not right! Go back");
    EXPECT_EQ(changeStageTexts(Option::password, Stage::success).successMessage.toStdString(),
              "Your Master Password\n has been changed");
}

TEST(SettingsRules, OnlyATakenAddressHasAMessageOfItsOwn) {
    const auto taken = hearthcore::SharedError::apiError(hearthcore::ApiError::alreadyExists);
    EXPECT_EQ(changeFailureMessage(Option::email, taken), ChangeMessage::emailTaken);
    EXPECT_EQ(changeFailureMessage(Option::password, taken), ChangeMessage::changeFailed);
    EXPECT_EQ(changeFailureMessage(Option::email, hearthcore::SharedError::expectedError()),
              ChangeMessage::changeFailed);
    // A failed change says that nothing changed.
    EXPECT_TRUE(changeMessage(ChangeMessage::changeFailed, Option::password).contains("has not been changed"));
    EXPECT_TRUE(changeMessage(ChangeMessage::changeFailed, Option::email).contains("has not been changed"));
}

}  // namespace
