// The settings window offscreen: the tab bar and its switches (the first pane at once, later ones after the
// height has followed), the security pane's idle period (snapped, stored, dimmed with its box), the account
// pane's e-mail and version, the general pane's start at login, and the change screen's fields as the user
// meets them (lower-cased address, read-back confirmation, back, an error hidden by typing).
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Quenlock/Screens/Settings/SettingsScreens.h"
#include "tests/Quenlock/Screens/Settings/settings_fakes.h"

namespace {

using namespace quenlock;
using namespace quenlock::testing;
using Stage = ChangeAccountSettingStage;

class SettingsWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { hearthcore::desktop::testApplication(); }

    std::shared_ptr<SettingsViewController> makeWindow(AccountSettingsActions actions = {}) {
        SettingsServices services{settings, accountInfo, std::move(actions)};
        auto window = makeSettingsContent(services);
        window->view()->show();
        time.settle();
        return window;
    }
    template <class Pane>
    std::shared_ptr<Pane> paneOf(SettingsViewController &window, SettingsTabType type) {
        return std::dynamic_pointer_cast<Pane>(window.pane(type));
    }

    hearthcore::desktop::TestTime time;
    std::shared_ptr<StoredSettings> settings = std::make_shared<StoredSettings>();
    std::shared_ptr<KeptAccountInfo> accountInfo = std::make_shared<KeptAccountInfo>();
};

TEST_F(SettingsWindowTest, OpensOnSecurityAndSwitchesTabsAfterTheHeightHasFollowed) {
    auto window = makeWindow();
    const auto &tabs = window->tabButtonViews();
    ASSERT_EQ(tabs.size(), 3U);
    EXPECT_EQ(tabs[0]->titleLabel()->text(), "Security");
    EXPECT_EQ(tabs[1]->titleLabel()->text(), "Account");
    EXPECT_EQ(tabs[2]->titleLabel()->text(), "General");
    EXPECT_TRUE(tabs[0]->isSelected());
    EXPECT_EQ(window->selectedTabType(), SettingsTabType::security);
    QWidget *security = window->pane(SettingsTabType::security)->view();
    EXPECT_EQ(security->parentWidget(), window->tabContainerView());
    EXPECT_EQ(window->tabContainerView()->height(), security->sizeHint().height());

    QTest::mouseClick(tabs[1], Qt::LeftButton);
    EXPECT_TRUE(tabs[1]->isSelected());
    EXPECT_FALSE(tabs[0]->isSelected());
    QWidget *account = window->pane(SettingsTabType::account)->view();
    // The old pane goes at once; the new one comes when the height has arrived.
    EXPECT_NE(security->parentWidget(), window->tabContainerView());
    EXPECT_NE(account->parentWidget(), window->tabContainerView());
    time.advance(0.1);
    EXPECT_NE(account->parentWidget(), window->tabContainerView());
    time.advance(0.2);
    time.settle();
    EXPECT_EQ(account->parentWidget(), window->tabContainerView());
    EXPECT_EQ(window->tabContainerView()->height(), account->sizeHint().height());

    // The selected tab again changes nothing; the panes are the same objects as before.
    const auto accountPane = window->pane(SettingsTabType::account);
    tabs[1]->pressed();
    EXPECT_EQ(account->parentWidget(), window->tabContainerView());
    EXPECT_EQ(window->pane(SettingsTabType::account), accountPane);
    // Space on a focused tab selects it.
    tabs[2]->setFocus();
    QTest::keyClick(tabs[2], Qt::Key_Space);
    EXPECT_EQ(window->selectedTabType(), SettingsTabType::general);
}

TEST_F(SettingsWindowTest, TheIdlePeriodSnapsToTheSliderAndIsStoredFromIt) {
    settings->values[UserDefaultKey::lockVaultAfterIdleTimeoutSeconds] = PropertyList(std::int64_t{1200});
    auto window = makeWindow();
    auto pane = paneOf<SecuritySettingsViewController>(*window, SettingsTabType::security);
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->timeoutLabel()->text(), "20 min");
    EXPECT_EQ(pane->timeoutSlider()->value(), 1);
    EXPECT_TRUE(pane->timeoutSlider()->isEnabled());
    EXPECT_TRUE(pane->lockAfterIdleCheckbox()->isChecked());
    EXPECT_FALSE(pane->lockOnSleepCheckbox()->isChecked());
    EXPECT_TRUE(settings->written.empty());

    pane->timeoutSlider()->setValue(2);
    time.settle();
    ASSERT_EQ(settings->written.size(), 1U);
    EXPECT_EQ(settings->written[0].first, UserDefaultKey::lockVaultAfterIdleTimeoutSeconds);
    EXPECT_EQ(settings->written[0].second, PropertyList(std::int64_t{3600}));
    EXPECT_EQ(pane->timeoutLabel()->text(), "1 hr");

    // Off: the slider is disabled and the label dimmed; on again: both back, the slider from the stored period.
    QTest::mouseClick(pane->lockAfterIdleCheckbox(), Qt::LeftButton);
    time.settle();
    EXPECT_EQ(settings->values[UserDefaultKey::lockVaultAfterIdle], PropertyList(false));
    EXPECT_FALSE(pane->timeoutSlider()->isEnabled());
    EXPECT_FLOAT_EQ(pane->timeoutLabel()->alpha(), 0.5F);
    QTest::mouseClick(pane->lockAfterIdleCheckbox(), Qt::LeftButton);
    time.settle();
    EXPECT_TRUE(pane->timeoutSlider()->isEnabled());
    EXPECT_FLOAT_EQ(pane->timeoutLabel()->alpha(), 1.0F);
    EXPECT_EQ(pane->timeoutSlider()->value(), 2);

    QTest::mouseClick(pane->lockOnSleepCheckbox(), Qt::LeftButton);
    QTest::mouseClick(pane->lockOnAppWindowClosedCheckbox(), Qt::LeftButton);
    time.settle();
    EXPECT_EQ(settings->values[UserDefaultKey::lockVaultOnSleep], PropertyList(true));
    EXPECT_EQ(settings->values[UserDefaultKey::lockAfterAppWindowClosed], PropertyList(true));
}

TEST_F(SettingsWindowTest, AnUnreadablePeriodLeavesTheSliderDisabledAndTheLabelEmpty) {
    settings->unreadable.insert(UserDefaultKey::lockVaultAfterIdleTimeoutSeconds);
    auto window = makeWindow();
    auto pane = paneOf<SecuritySettingsViewController>(*window, SettingsTabType::security);
    EXPECT_FALSE(pane->timeoutSlider()->isEnabled());
    EXPECT_TRUE(pane->timeoutLabel()->text().isEmpty());
}

TEST_F(SettingsWindowTest, TheAccountPaneShowsTheAddressTheVersionAndOnlyTheActionsGiven) {
    int emailChanges = 0;
    AccountSettingsActions actions;
    actions.changeEmail = [&] { ++emailChanges; };
    auto window = makeWindow(actions);
    auto pane = paneOf<AccountSettingsViewController>(*window, SettingsTabType::account);
    EXPECT_EQ(pane->usernameLabel()->text(), "me@example.com");
    EXPECT_TRUE(pane->versionLabel()->text().startsWith("Version "));
    EXPECT_FALSE(pane->versionLabel()->text().contains(" ("));
    QWidget *view = pane->view();
    EXPECT_TRUE(view->findChild<QWidget *>("changeEmail"));
    EXPECT_FALSE(view->findChild<QWidget *>("changeMasterPassword"));
    QTest::mouseClick(view->findChild<QPushButton *>("changeEmail"), Qt::LeftButton);
    EXPECT_EQ(emailChanges, 1);
    // A later showing that gets no address keeps the one shown.
    accountInfo->email.reset();
    pane->viewWillAppear();
    time.settle();
    EXPECT_EQ(pane->usernameLabel()->text(), "me@example.com");
}

TEST_F(SettingsWindowTest, StartAtLoginIsReadAndWritten) {
    settings->values[UserDefaultKey::launchOnStartup] = PropertyList(false);
    auto window = makeWindow();
    auto pane = paneOf<GeneralSettingsViewController>(*window, SettingsTabType::general);
    EXPECT_FALSE(pane->launchOnStartupCheckbox()->isChecked());
    QTest::mouseClick(pane->launchOnStartupCheckbox(), Qt::LeftButton);
    time.settle();
    EXPECT_EQ(settings->values[UserDefaultKey::launchOnStartup], PropertyList(true));
}

class ChangeScreenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { hearthcore::desktop::testApplication(); }
    std::shared_ptr<ChangeAccountSettingController> make(ChangeAccountSettingOption option) {
        auto screen = std::make_shared<ChangeAccountSettingController>(ChangeAccountSettingServices{account, nullptr});
        screen->setOption(option);
        screen->view()->show();
        QApplication::setActiveWindow(screen->view());
        time.settle();
        return screen;
    }
    void typeAndAct(ChangeAccountSettingController &screen, const char *text) {
        QTest::keyClicks(screen.textField(), text);
        screen.didPressActionButton();
        time.advance(1.0);
        time.settle();
    }
    hearthcore::desktop::TestTime time;
    std::shared_ptr<KeptAccount> account = std::make_shared<KeptAccount>();
};

TEST_F(ChangeScreenTest, TheEmailChangeLowerCasesReadsBackAndGoesBack) {
    auto screen = make(ChangeAccountSettingOption::email);
    EXPECT_FALSE(screen->actionButton()->isEnabled());
    EXPECT_EQ(screen->textField(), screen->secureTextField());
    typeAndAct(*screen, "old password 1");
    ASSERT_EQ(screen->stage(), Stage::createNewValue);
    EXPECT_EQ(screen->textField(), screen->plainTextField());
    EXPECT_TRUE(screen->secureTextField()->text().isEmpty());
    QTest::keyClicks(screen->textField(), "New@Example.COM");
    EXPECT_EQ(screen->textField()->text(), "new@example.com");
    screen->didPressActionButton();
    time.settle();
    ASSERT_EQ(screen->stage(), Stage::confirmNewValue);
    EXPECT_EQ(screen->confirmationTextField()->text(), "new@example.com");
    EXPECT_TRUE(screen->confirmationTextField()->isVisibleTo(screen->view()));
    EXPECT_FALSE(screen->textField()->isVisibleTo(screen->view()));
    EXPECT_TRUE(screen->actionButton()->isEnabled());
    EXPECT_EQ(screen->backButton()->text(), "It's not right! Go back");
    screen->didPressBackButton();
    time.settle();
    EXPECT_EQ(screen->stage(), Stage::createNewValue);
    EXPECT_TRUE(screen->textField()->text().isEmpty());
}

TEST_F(ChangeScreenTest, AFailedChangeSaysSoAndTypingHidesTheMessage) {
    account->failures.emplace("changePassword", SharedError::apiError(hearthcore::ApiError::cantReachApi));
    auto screen = make(ChangeAccountSettingOption::password);
    typeAndAct(*screen, "wrong password");
    EXPECT_EQ(screen->stage(), Stage::confirmPassword);
    EXPECT_TRUE(screen->errorLabel()->isVisibleTo(screen->view()));
    EXPECT_EQ(screen->errorLabel()->text(), "That doesn't look quite right, please try again");
    QTest::keyClicks(screen->textField(), "x");
    EXPECT_FALSE(screen->errorLabel()->isVisibleTo(screen->view()));
    screen->secureTextField()->wipe();
    typeAndAct(*screen, "old password 1");
    typeAndAct(*screen, "new password 2");
    EXPECT_TRUE(screen->passwordBar()->isHidden());
    typeAndAct(*screen, "new password 2");
    EXPECT_EQ(screen->stage(), Stage::confirmNewValue);
    EXPECT_TRUE(screen->errorLabel()->text().contains("has not been changed"));
    EXPECT_FALSE(screen->progressIndicator()->isVisibleTo(screen->view()));
}

}  // namespace
