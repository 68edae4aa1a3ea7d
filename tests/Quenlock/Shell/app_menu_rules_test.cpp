// The menu bar's rules as a table: what each item needs of the vault status, the item rule of the item menu,
// the new-item entry titled by the sidebar's type, and the full-screen entry by the window.
#include <gtest/gtest.h>

#include "Quenlock/Shell/AppMenuRules.h"

using namespace quenlock;
using hearthcore::VaultStatus;

namespace {

AppMenuState withStatus(std::optional<VaultStatus> status) {
    AppMenuState state;
    state.status = status;
    return state;
}

AppMenuState vaultWithSelection(bool available, bool login) {
    AppMenuState state = withStatus(VaultStatus::unlocked);
    state.vaultContentShown = true;
    state.hasSelectedItem = true;
    state.selectedItemAvailable = available;
    state.selectedItemIsLogin = login;
    return state;
}

TEST(AppMenuRules, EnabledStateByItemAndVaultStatus) {
    const std::optional<VaultStatus> statuses[] = {std::nullopt,           VaultStatus::unknown,
                                                   VaultStatus::locked,    VaultStatus::unlocked,
                                                   VaultStatus::noAccount, VaultStatus::accountDataMissing};
    const AppMenuItem unlockedOnly[] = {
        AppMenuItem::preferences,     AppMenuItem::lock,          AppMenuItem::newLogin,
        AppMenuItem::newCreditCard,   AppMenuItem::newSecureNote, AppMenuItem::import,
        AppMenuItem::exportItems,     AppMenuItem::find,          AppMenuItem::addNewDevice,
        AppMenuItem::createBackupKit, AppMenuItem::changeEmail,   AppMenuItem::changePassword,
        AppMenuItem::sendDiagnostics};
    const AppMenuItem always[] = {AppMenuItem::deleteItem, AppMenuItem::installExtension, AppMenuItem::checkForUpdates,
                                  AppMenuItem::help,       AppMenuItem::website,          AppMenuItem::quit};
    for (const auto &status : statuses) {
        const AppMenuState state = withStatus(status);
        const int shown = status ? int(*status) : -1;
        for (const AppMenuItem item : unlockedOnly)
            EXPECT_EQ(validateMenuItem(item, state).enabled, status == VaultStatus::unlocked)
                << "item " << int(item) << " status " << shown;
        for (const AppMenuItem item : always)
            EXPECT_TRUE(validateMenuItem(item, state).enabled) << "item " << int(item) << " status " << shown;
        const bool logout = status == VaultStatus::locked || status == VaultStatus::unlocked ||
                            status == VaultStatus::accountDataMissing;
        EXPECT_EQ(validateMenuItem(AppMenuItem::logout, state).enabled, logout) << "status " << shown;
    }
}

TEST(AppMenuRules, TheItemMenuNeedsAnAvailableSelectionAndALoginForItsLoginEntries) {
    struct Case {
        AppMenuState state;
        bool anyItem;    // edit, duplicate, trash
        bool loginOnly;  // copy password, log in
    };
    AppMenuState notShown = vaultWithSelection(true, true);
    notShown.vaultContentShown = false;
    AppMenuState locked = vaultWithSelection(true, true);
    locked.status = VaultStatus::locked;
    AppMenuState nothingSelected = vaultWithSelection(true, true);
    nothingSelected.hasSelectedItem = false;
    const Case cases[] = {
        {vaultWithSelection(true, true), true, true},
        {vaultWithSelection(true, false), true, false},
        {vaultWithSelection(false, true), false, false},
        {notShown, false, false},
        {locked, false, false},
        {nothingSelected, false, false},
    };
    int i = 0;
    for (const Case &c : cases) {
        for (const AppMenuItem item : {AppMenuItem::editItem, AppMenuItem::duplicateItem, AppMenuItem::moveItemToTrash})
            EXPECT_EQ(validateMenuItem(item, c.state).enabled, c.anyItem) << "case " << i << " item " << int(item);
        for (const AppMenuItem item : {AppMenuItem::copyPassword, AppMenuItem::logIn})
            EXPECT_EQ(validateMenuItem(item, c.state).enabled, c.loginOnly) << "case " << i << " item " << int(item);
        ++i;
    }
}

TEST(AppMenuRules, NewItemFollowsTheSidebarAndFullScreenTheWindow) {
    struct Case {
        std::optional<MenuItemID> row;
        std::optional<QString> title;
    };
    const Case cases[] = {
        {MenuItemID::logins, QStringLiteral("New Login")},
        {MenuItemID::secureNotes, QStringLiteral("New Secure Note")},
        {MenuItemID::creditCards, QStringLiteral("New Credit Card")},
        {MenuItemID::allItems, std::nullopt},
        {MenuItemID::trash, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        AppMenuState state = withStatus(VaultStatus::unlocked);
        state.vaultContentShown = true;
        state.sidebarSelection = c.row;
        const auto look = validateMenuItem(AppMenuItem::newItem, state);
        EXPECT_TRUE(look.enabled);
        EXPECT_EQ(look.visible, c.title.has_value());
        EXPECT_EQ(look.title, c.title);
        state.vaultContentShown = false;
        EXPECT_FALSE(validateMenuItem(AppMenuItem::newItem, state).visible) << "hidden while the vault is not shown";
    }

    AppMenuState window;
    EXPECT_FALSE(validateMenuItem(AppMenuItem::enterFullScreen, window).visible) << "no window";
    window.hasMainWindow = true;
    EXPECT_FALSE(validateMenuItem(AppMenuItem::enterFullScreen, window).visible) << "a window of fixed size";
    window.windowResizable = true;
    EXPECT_EQ(validateMenuItem(AppMenuItem::enterFullScreen, window).title, QStringLiteral("Enter Full Screen"));
    window.windowFullScreen = true;
    EXPECT_EQ(validateMenuItem(AppMenuItem::enterFullScreen, window).title, QStringLiteral("Exit Full Screen"));
}

}  // namespace
