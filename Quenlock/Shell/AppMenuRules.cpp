#include "Quenlock/Shell/AppMenuRules.h"

#include "Hearthcore/Screens/Common/Localized.h"

namespace quenlock {

using hearthcore::VaultStatus;
using hearthcore::screens::localized;

AppMenuItemLook validateMenuItem(AppMenuItem item, const AppMenuState &state) {
    const bool unlocked = state.status == VaultStatus::unlocked;
    AppMenuItemLook look;
    switch (item) {
        case AppMenuItem::newItem: {
            // Shown only with a type's row selected in the sidebar of the vault shown, titled by that type.
            look.visible = false;
            if (unlocked && state.vaultContentShown && state.sidebarSelection) {
                switch (*state.sidebarSelection) {
                    case MenuItemID::logins:
                        look.title = localized("New Login");
                        break;
                    case MenuItemID::secureNotes:
                        look.title = localized("New Secure Note");
                        break;
                    case MenuItemID::creditCards:
                        look.title = localized("New Credit Card");
                        break;
                    default:
                        break;
                }
                look.visible = look.title.has_value();
            }
            return look;
        }
        case AppMenuItem::enterFullScreen:
            look.visible = state.hasMainWindow && state.windowResizable;
            if (look.visible)
                look.title =
                    state.windowFullScreen ? QStringLiteral("Exit Full Screen") : QStringLiteral("Enter Full Screen");
            return look;
        case AppMenuItem::preferences:
        case AppMenuItem::lock:
        case AppMenuItem::newLogin:
        case AppMenuItem::newCreditCard:
        case AppMenuItem::newSecureNote:
        case AppMenuItem::import:
        case AppMenuItem::exportItems:
        case AppMenuItem::find:
        case AppMenuItem::addNewDevice:
        case AppMenuItem::createBackupKit:
        case AppMenuItem::changeEmail:
        case AppMenuItem::changePassword:
        case AppMenuItem::sendDiagnostics:
            look.enabled = unlocked;
            return look;
        case AppMenuItem::logout:
            look.enabled =
                state.status == VaultStatus::locked || unlocked || state.status == VaultStatus::accountDataMissing;
            return look;
        case AppMenuItem::editItem:
        case AppMenuItem::duplicateItem:
        case AppMenuItem::moveItemToTrash:
        case AppMenuItem::copyPassword:
        case AppMenuItem::logIn: {
            const bool itemRule =
                unlocked && state.vaultContentShown && state.hasSelectedItem && state.selectedItemAvailable;
            const bool loginOnly = item == AppMenuItem::copyPassword || item == AppMenuItem::logIn;
            look.enabled = itemRule && (!loginOnly || state.selectedItemIsLogin);
            return look;
        }
        case AppMenuItem::deleteItem:
        case AppMenuItem::installExtension:
        case AppMenuItem::checkForUpdates:
        case AppMenuItem::help:
        case AppMenuItem::website:
        case AppMenuItem::quit:
            return look;
    }
    return look;
}

}  // namespace quenlock
