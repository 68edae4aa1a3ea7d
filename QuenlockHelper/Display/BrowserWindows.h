// The helper's windows over the browser as the rest of the helper sees them: what the browser bridge's events ask
// of them. The display module makes the form that shows windows (the popup, its dialogs, the pairing windows); a
// helper without a display has a form that refuses at once what would need one.
//
// The extension handler calls every member on the main queue, except onVerifiedBrowser(), which runs on the
// thread that raised its event and opens no window. A member a form does not override shows nothing.
//
// No Qt here: the helper's own code includes this header, and only the display module links the display libraries.
#pragma once

#include <memory>

#include "Hearthcore/Core/Catalogue/BrowserAgent.h"
#include "Hearthcore/Core/Catalogue/ServiceContainer.h"
#include "Hearthcore/Core/Storage/AccountService.h"

namespace quenlockhelper::display {

class BrowserWindows {
public:
    virtual ~BrowserWindows() = default;

    // The extension's toolbar button was clicked with the vault unlocked.
    virtual void onExtensionOpen(const hearthcore::ExtensionOpenArgs &) {}
    // A field of the page was clicked with the vault unlocked.
    virtual void onWidgetOpen(const hearthcore::WidgetOpenArgs &) {}
    // A command needs the vault unlocked: the popup's lock screen, or the unlock dialog for a submitted login.
    virtual void onVaultUnlock(const hearthcore::VaultUnlockArgs &) {}
    // A login submitted in the browser is new, or differs from a stored one.
    virtual void onVaultItemCreation(const hearthcore::VaultItemCreationArgs &) {}
    virtual void onVaultItemConflict(const hearthcore::VaultItemConflictArgs &) {}
    // A browser asks to be paired; the answer goes to the pairing service.
    virtual void onValidateBrowser(const hearthcore::ValidateCertificateArgs &) {}
    // A pairing was answered (the raising thread).
    virtual void onVerifiedBrowser(const hearthcore::VerifiedCertificateArgs &) {}
    // The vault's status changed.
    virtual void handleVaultStatus(hearthcore::VaultStatus) {}
};

// What the windows are made with.
struct BrowserWindowsContext {
    // The helper's services.
    std::shared_ptr<hearthcore::ServiceContainer> container;
    // The command processor, for the windows' calls back (a dismissed unlock, the replay after an unlock).
    std::shared_ptr<hearthcore::InternalBrowserAgentProtocol> browserAgent;
    // The browser extensions' messenger in its pairing role.
    std::shared_ptr<hearthcore::VerifiableBrowserPairingService> pairing;
};

}  // namespace quenlockhelper::display
