// The helper's windows over the browser, as the display module shows them:
// - PopupNavigationWindow: the extension popup, borderless, at pop-up level on the desktop it opens on (never on
//   every desktop); Escape closes it;
// - PopupNavigationWindowController: owns the popup and its stack of screens; a close swallows an open request
//   for the next half second, and keeps the last screen for 30 seconds when the top screen asked for it;
//   losing the keyboard closes the popup when its delegate agrees;
// - DialogRememberLoginController (RememberLoginDialog.h): remembers or updates a login submitted in a page;
// - DialogUnlockVaultController: the lock screen in a dialog of its own; cancelling (Escape, the window's close
//   button) closes it and tells its window delegate;
// - DialogRegistry: the dialogs made, at most one open: making one closes the others; a dialog leaves the
//   registry when it reports that it closed its window;
// - the pairing windows (PairingWindows.h);
// - DisplayBrowserWindows: the bridge's events turned into those windows, placed over the browser; the popup's
//   list has the search field above it, the sync status below it and the update toast; a request that repeats
//   the last one keeps the list's query; a lock shows the lock screen and closes the popup a second later.
//
// Main thread only; the timers run on the kit's clock (TestTime in tests).
#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "Hearthcore/Core/Foundation/Event.h"
#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Desktop/Windows/Navigation.h"
#include "Hearthcore/Desktop/Windows/NavigationController.h"
#include "Hearthcore/Desktop/Windows/WindowSystem.h"
#include "Hearthcore/Desktop/Windows/Windows.h"
#include "Hearthcore/Screens/List/SearchBarController.h"
#include "Hearthcore/Screens/List/SyncBarController.h"
#include "Hearthcore/Screens/List/VaultItemController.h"
#include "Hearthcore/Screens/Lock/LockScreenController.h"
#include "Hearthcore/Screens/Update/UpdateBannerController.h"
#include "QuenlockHelper/Display/BrowserPlacement.h"
#include "QuenlockHelper/Display/BrowserWindows.h"
#include "QuenlockHelper/Display/PairingWindows.h"
#include "QuenlockHelper/Display/RememberLoginDialog.h"

namespace quenlockhelper::display {

enum class ViewRetentionStatus { none, scheduled, active };

class PopupNavigationWindow final : public hearthcore::desktop::QLWindow {
    Q_OBJECT

public:
    PopupNavigationWindow();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // A released key of the screens' table (Return, Escape, the arrows, the two deletes) from outside the top
    // screen (the window, the bars) goes on to that screen, once the window has had it.
    void keyReleaseEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    bool forwarding_ = false;
};

class PopupNavigationWindowController final : public hearthcore::desktop::QLWindowController,
                                              public hearthcore::desktop::NavigationControllerDelegate {
    Q_OBJECT

public:
    static constexpr double kIgnoreOpenInterval = 0.5;
    static constexpr double kRetentionInterval = 30;

    PopupNavigationWindowController(hearthcore::desktop::WindowSystem &windows, double width = 320);
    ~PopupNavigationWindowController() override;

    hearthcore::desktop::NavigationController &navigationController() { return *navigation_; }
    PopupNavigationWindow *popupWindow() const;

    // Asked whether losing the keyboard may close the popup; absent: it never does.
    std::function<bool()> shouldDismissWindow;
    // Raised just before a close for the lost keyboard.
    hearthcore::Event<hearthcore::Unit> onWindowDismissingEvent;

    void close();
    // An open request: false (and the flag cleared) while a close just happened.
    bool admitOpen();
    bool shouldIgnoreOpen() const { return shouldIgnoreOpen_; }
    ViewRetentionStatus retention() const { return retention_; }

    // NavigationControllerDelegate
    void setRetainOnDeactivate(bool retain) override;
    // QLWindowDelegate
    void windowDidResignKey(hearthcore::desktop::QLWindow &window) override;
    void windowWillClose(hearthcore::desktop::QLWindow &window) override;

private:
    void startRetention();

    hearthcore::desktop::WindowSystem &windows_;
    std::shared_ptr<hearthcore::desktop::NavigationController> navigation_;
    ViewRetentionStatus retention_ = ViewRetentionStatus::none;
    bool shouldIgnoreOpen_ = false;
    bool closing_ = false;
    // A new run of the ignore-open and retention timers supersedes the earlier one.
    std::shared_ptr<bool> ignoreRun_, retentionRun_;
};

// Told when a dialog closed its window itself.
class WindowDelegate {
public:
    virtual ~WindowDelegate() = default;
    virtual void onWindowClosed(QWidget *window) = 0;
};

class DialogUnlockVaultController final : public hearthcore::screens::LockScreenController {
    Q_OBJECT

public:
    static std::shared_ptr<DialogUnlockVaultController> create(hearthcore::screens::LockScreenServices services);

    WindowDelegate *windowDelegate = nullptr;  // held weakly
    // Closes the dialog's window and tells the window delegate.
    void cancel();

protected:
    using LockScreenController::LockScreenController;
    void viewDidLoad() override;

private:
    std::shared_ptr<hearthcore::Disposable> appearance_;
    std::shared_ptr<int> token_ = std::make_shared<int>(0);
};

class DialogRegistry final : public WindowDelegate, public hearthcore::desktop::QLWindowControllerDelegate {
public:
    explicit DialogRegistry(hearthcore::desktop::WindowSystem &windows) : windows_(windows) {}
    ~DialogRegistry() override;

    // A dialog window showing `content`, above the browser; every registered dialog is closed first.
    hearthcore::desktop::QLWindowController &makeDialog(std::shared_ptr<hearthcore::desktop::ViewController> content);
    // Removes the dialog of `window`.
    void onWindowClosed(QWidget *window) override;
    // Closes every dialog; they leave the registry.
    void closeAll();
    // QLWindowControllerDelegate: a dialog closed by its window's own close button leaves too.
    void windowControllerWillClose(hearthcore::desktop::QLWindowController &controller) override;
    const std::vector<std::unique_ptr<hearthcore::desktop::QLWindowController>> &dialogs() const { return dialogs_; }

private:
    hearthcore::desktop::WindowSystem &windows_;
    std::vector<std::unique_ptr<hearthcore::desktop::QLWindowController>> dialogs_;
    // Closed by a newer dialog; kept until the main queue's next turn, as their close may still be running.
    std::vector<std::unique_ptr<hearthcore::desktop::QLWindowController>> closed_;
    std::shared_ptr<int> token_ = std::make_shared<int>(0);
};

// Which items the popup's list shows, and the query it is given, for each kind of request.
struct PopupList {
    hearthcore::screens::VisibleItems visibleItems;
    std::optional<std::string> query;
    bool operator==(const PopupList &) const = default;
};
// The toolbar button: every item, with the button's query.
PopupList popupListFor(const hearthcore::ExtensionOpenArgs &toolbar);
// A field of the page: its cards for a card field (no query), else its logins with the field's query.
PopupList popupListFor(const hearthcore::WidgetOpenArgs &field);
// After the popup's lock screen unlocked: as for a field when the pending request names a known field type,
// as for the button otherwise; the query is the pending request's.
PopupList popupListAfterUnlock(const hearthcore::ExtensionOpenArgs &pending);

// What a request that opened the popup's item list leaves for the next one to be compared with: the page query
// of the toolbar button's request or the field's query of a field's request, and the request's query.
struct RetentionQuery {
    std::optional<std::string> extensionQuery;
    std::optional<std::string> widgetQuery;
    std::optional<std::string> query;
    static RetentionQuery of(const hearthcore::ExtensionOpenArgs &toolbar);
    static RetentionQuery of(const hearthcore::WidgetOpenArgs &field);
};
// Whether `next` repeats `last`, so that the list keeps its query: never after none; always after a request that
// gave the list no query; otherwise when the queries agree up to their first "?" and both requests' own queries
// are equal as a whole (two absent ones are equal).
bool repeatsLastRequest(const std::optional<RetentionQuery> &last, const RetentionQuery &next);

// The screens the popup shows; each is made fresh when shown.
struct PopupScreens {
    // The item list of an unlocked vault (the kit's list, which fills the chosen item, then calls `closePopup`);
    // absent: an empty screen.
    std::function<std::shared_ptr<hearthcore::screens::VaultItemController>(std::function<void()> closePopup)> itemList;
    // The popup's bars: the search field above the list, the sync status below it and the update toast. A bar
    // whose services are absent is not installed. The search's result list, when none is given, is the item list
    // in its search form.
    std::optional<hearthcore::screens::SearchBarServices> searchBar;
    std::optional<hearthcore::screens::SyncBarServices> syncBar;
    std::optional<hearthcore::screens::UpdateBannerServices> updateToast;
};

class DisplayBrowserWindows final : public BrowserWindows {
public:
    struct Services {
        hearthcore::screens::LockScreenServices lockScreen;
        hearthcore::desktop::WindowSystem *windows = nullptr;
        std::shared_ptr<hearthcore::InternalBrowserAgentProtocol> browserAgent;
        // What the remember/update-login dialog saves with.
        RememberLoginServices rememberLogin;
        // Where the answers of the pairing windows go.
        std::shared_ptr<hearthcore::VerifiableBrowserPairingService> pairing;
        // The screens as placement sees them, read at each placement; absent: the windows stay where Qt puts
        // them (a pure Wayland session, where clients cannot place windows).
        std::function<std::optional<PlacementScreens>()> screens;
        PopupScreens popupScreens;
        // The wall clock in milliseconds since 1970, against the toolbar clicks' time stamps; absent: the system's.
        std::function<double()> nowMilliseconds;
    };

    explicit DisplayBrowserWindows(Services services);
    ~DisplayBrowserWindows() override;

    void onExtensionOpen(const hearthcore::ExtensionOpenArgs &args) override;
    void onWidgetOpen(const hearthcore::WidgetOpenArgs &args) override;
    void onVaultUnlock(const hearthcore::VaultUnlockArgs &args) override;
    void onVaultItemCreation(const hearthcore::VaultItemCreationArgs &args) override;
    void onVaultItemConflict(const hearthcore::VaultItemConflictArgs &args) override;
    void onValidateBrowser(const hearthcore::ValidateCertificateArgs &args) override;
    // Any thread: the window of the decided request closes on the main queue.
    void onVerifiedBrowser(const hearthcore::VerifiedCertificateArgs &args) override;
    void handleVaultStatus(hearthcore::VaultStatus status) override;

    PopupNavigationWindowController &popup() { return *popup_; }
    DialogRegistry &dialogs() { return dialogs_; }
    hearthcore::screens::SearchBarController *searchBar() const { return searchBar_.get(); }
    hearthcore::screens::SyncBarController *syncBar() const { return syncBar_.get(); }
    hearthcore::screens::UpdateBannerController *updateToast() const { return updateToast_.get(); }
    // Seconds from a lock to the close of a popup that showed the unlocked vault.
    static constexpr double kCloseAfterLock = 1.0;
    PairingWindows &pairingWindows() { return pairingWindows_; }

private:
    void showPopup(const hearthcore::ExtensionOpenArgs &args, bool locked, bool forLoginToken = false);
    // `afterUnlock`: the popup's own unlock reopens it at the field, past the close that ended the lock screen.
    void showFieldPopup(const hearthcore::WidgetOpenArgs &args, bool afterUnlock = false);
    // Whether the request repeats the last one; a request that does not ends the retention of the last screen.
    bool admitRequest(const RetentionQuery &request);
    // The item list as `list` asks. A repeat keeps the list shown (back from its search and details) when it
    // lists the same items, and in any case its query.
    void showItemList(const PopupList &list, bool repeat);
    std::shared_ptr<hearthcore::desktop::ViewController> makeUnlockedScreen(const PopupList &list);
    void installBars();
    void setLastExtensionOpenArgs(const std::optional<hearthcore::ExtensionOpenArgs> &args);
    // The vault locked under an open popup: its lock screen, and the close a second later.
    void showLockedThenClose();
    void showUnlockDialog(const hearthcore::VaultUnlockArgs &args);
    void showRememberLoginDialog(hearthcore::Browser browser, hearthcore::VaultItemRef updatedItem,
                                 hearthcore::VaultItemRef newItem, hearthcore::VaultItemRef oldItem,
                                 const hearthcore::ScreenRect &browserWindow);
    // Shows a dialog made by the registry over the browser window.
    void placeDialog(hearthcore::desktop::QLWindowController &dialog, hearthcore::Browser browser,
                     const hearthcore::ScreenRect &browserWindow);
    // After the unlock: the item list, or for a login token only the close.
    std::shared_ptr<hearthcore::screens::LockScreenController> makePopupLockScreen(
        const hearthcore::ExtensionOpenArgs &args, bool forLoginToken);

    Services services_;
    std::unique_ptr<PopupNavigationWindowController> popup_;
    DialogRegistry dialogs_;
    PairingWindows pairingWindows_;
    std::shared_ptr<hearthcore::Disposable> appearance_, dismissing_;
    // The toolbar request the popup shows, or the one its lock screen waits to unlock for.
    std::optional<hearthcore::ExtensionOpenArgs> lastExtensionOpenArgs_;
    // The last request that opened the item list; emptied by every change of the vault's status.
    std::optional<RetentionQuery> lastRetentionQuery_;
    std::shared_ptr<hearthcore::screens::SearchBarController> searchBar_;
    std::shared_ptr<hearthcore::screens::SyncBarController> syncBar_;
    std::shared_ptr<hearthcore::screens::UpdateBannerController> updateToast_;
    // Counts the popup's openings: a close planned after a lock is dropped when the popup opened again since.
    std::uint64_t openings_ = 0;
    hearthcore::Lifetime lifetime_;
};

// The screens of the running application, in y-up points; none on a pure Wayland session.
std::optional<PlacementScreens> currentPlacementScreens();

// The display module's windows over the browser.
std::unique_ptr<BrowserWindows> makeDisplayBrowserWindows(const BrowserWindowsContext &context);

}  // namespace quenlockhelper::display
