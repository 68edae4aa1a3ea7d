// What the app's menu bar shows: each item's enabled state, and the two items that hide or change their title
// (the new item of the sidebar's type, the full-screen item). The rules read only a snapshot of the app's
// state, so they are a table; the menu bar applies them each time a menu is about to open.
#pragma once

#include <QString>
#include <optional>

#include "Hearthcore/Core/Storage/AccountService.h"
#include "Quenlock/Shell/MenuController.h"

namespace quenlock {

enum class AppMenuItem {
    preferences,
    lock,
    newLogin,
    newCreditCard,
    newSecureNote,
    newItem,
    import,
    exportItems,
    find,
    enterFullScreen,
    addNewDevice,
    createBackupKit,
    changeEmail,
    changePassword,
    logout,
    editItem,
    duplicateItem,
    copyPassword,
    logIn,
    moveItemToTrash,
    deleteItem,
    sendDiagnostics,
    installExtension,
    checkForUpdates,
    help,
    website,
    quit,
};

// The state the rules read.
struct AppMenuState {
    std::optional<hearthcore::VaultStatus> status;  // none without a main window or before the first status
    bool vaultContentShown = false;
    std::optional<MenuItemID> sidebarSelection;
    // The item the item menu acts on: the list's selection while the main window is key.
    bool hasSelectedItem = false;
    bool selectedItemAvailable = false;  // it carries content
    bool selectedItemIsLogin = false;
    // The main window: none, and whether it may be resized and is full screen.
    bool hasMainWindow = false;
    bool windowResizable = false;
    bool windowFullScreen = false;
};

struct AppMenuItemLook {
    bool enabled = true;
    bool visible = true;
    std::optional<QString> title;  // none: the item's own title
    friend bool operator==(const AppMenuItemLook &, const AppMenuItemLook &) = default;
};

AppMenuItemLook validateMenuItem(AppMenuItem item, const AppMenuState &state);

}  // namespace quenlock
