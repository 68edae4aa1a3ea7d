#include "QuenlockHelper/Display/PopupWindows.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QScreen>
#include <QShortcut>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Search/VaultItemsInteractorImpl.h"
#include "Hearthcore/Core/Storage/VaultItemSource.h"
#include "Hearthcore/Desktop/Style/AppearanceProvider.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Desktop/System/Runtime.h"
#include "Hearthcore/Desktop/System/UrlOpener.h"
#include "Hearthcore/Desktop/Windows/ScreenInfo.h"

namespace quenlockhelper::display {

using namespace hearthcore;
using desktop::QLWindow;
using desktop::QLWindowController;
using desktop::ViewController;
using desktop::WindowLevel;
using screens::LockScreenController;
using screens::VaultUnlockType;

namespace {

bool isEscape(const QEvent *event) {
    return static_cast<const QKeyEvent *>(event)->key() == Qt::Key_Escape;
}

bool commandIs(const VaultUnlockArgs &args, const char *name) {
    return args.command && args.command->is_string() && args.command->get<std::string>() == name;
}

// Sets the top-left corner of `window` to `topLeft` (y up) in the space of `screens`.
void placeTopLeft(QWidget &window, ScreenPoint topLeft, const PlacementScreens &screens) {
    const double space = screens.screens.empty() ? 0 : screens.screens.front().size.height;
    window.move(static_cast<int>(std::lround(topLeft.x)), static_cast<int>(std::lround(space - topLeft.y)));
}

// Sets the bottom-left corner (y up) of `window` of height `height`.
void placeOrigin(QWidget &window, ScreenPoint origin, double height, const PlacementScreens &screens) {
    placeTopLeft(window, ScreenPoint{origin.x, origin.y + height}, screens);
}

// The surface under the windows' screens, in the appearance of the moment they are shown.
void paintSurface(QWidget &view) {
    const QColor colour = desktop::catalogueColor("QLBackgroundPrimaryColor").value_or(QColor(Qt::white));
    QPalette palette = view.palette();
    palette.setColor(QPalette::Window, colour);
    view.setPalette(palette);
    view.setAutoFillBackground(true);
}

}  // namespace

// ---- the popup window

PopupNavigationWindow::PopupNavigationWindow() : QLWindow(Qt::FramelessWindowHint) {
    setObjectName("extensionPopup");
    setWindowTitle(QStringLiteral("Quenlock"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

void PopupNavigationWindow::keyPressEvent(QKeyEvent *event) {
    if (isEscape(event)) {
        event->accept();
        close();
        return;
    }
    QLWindow::keyPressEvent(event);
}

void PopupNavigationWindow::keyReleaseEvent(QKeyEvent *event) {
    QLWindow::keyReleaseEvent(event);
    // The copy below comes back here when the screen leaves it.
    if (forwarding_ || event->isAutoRepeat()) return;
    const std::optional<desktop::KeyEvent> key = desktop::keyEventFor(*event);
    if (!key) return;
    auto *navigation = dynamic_cast<desktop::NavigationController *>(contentViewController().get());
    auto *top = navigation ? dynamic_cast<desktop::QLViewController *>(navigation->topViewController()) : nullptr;
    QWidget *screen = top ? top->viewIfLoaded() : nullptr;
    if (!screen) return;
    // A key released inside the screen has reached it on its way here.
    const QWidget *focus = QApplication::focusWidget();
    if (focus && (focus == screen || screen->isAncestorOf(focus))) return;
    QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text());
    forwarding_ = true;
    QCoreApplication::sendEvent(screen, &copy);
    forwarding_ = false;
}

bool PopupNavigationWindow::event(QEvent *event) {
    // Escape closes the popup also when a field of its screens would take it as a shortcut.
    if (event->type() == QEvent::ShortcutOverride && isEscape(event)) {
        event->accept();
        close();
        return true;
    }
    return QLWindow::event(event);
}

PopupNavigationWindowController::PopupNavigationWindowController(desktop::WindowSystem &windows, double width)
    : QLWindowController(std::make_unique<PopupNavigationWindow>()),
      windows_(windows),
      navigation_(std::make_shared<desktop::NavigationController>(width)) {
    QLWindow *window = this->window();
    window->setContentViewController(navigation_);
    navigation_->setHostWindow(window);
    navigation_->setDelegate(this);
    // Above the browser, on the desktop it opens on only.
    windows_.setLevel(window, WindowLevel::popUp);
}

PopupNavigationWindowController::~PopupNavigationWindowController() {
    if (navigation_->delegate() == this) navigation_->setDelegate(nullptr);
}

PopupNavigationWindow *PopupNavigationWindowController::popupWindow() const {
    return static_cast<PopupNavigationWindow *>(window());
}

void PopupNavigationWindowController::close() {
    if (window() && window()->isVisible()) {
        closing_ = true;
        window()->close();
        closing_ = false;
    }
    shouldIgnoreOpen_ = true;
    ignoreRun_ = std::make_shared<bool>(true);
    desktop::laterWhileAlive(ignoreRun_, kIgnoreOpenInterval, [this] { shouldIgnoreOpen_ = false; });
    if (retention_ != ViewRetentionStatus::none) startRetention();
}

void PopupNavigationWindowController::startRetention() {
    retention_ = ViewRetentionStatus::active;
    retentionRun_ = std::make_shared<bool>(true);
    desktop::laterWhileAlive(retentionRun_, kRetentionInterval, [this] {
        retentionRun_.reset();
        retention_ = ViewRetentionStatus::none;
    });
}

bool PopupNavigationWindowController::admitOpen() {
    if (!shouldIgnoreOpen_) return true;
    shouldIgnoreOpen_ = false;
    ignoreRun_.reset();
    return false;
}

void PopupNavigationWindowController::setRetainOnDeactivate(bool retain) {
    if (retain) {
        retention_ = ViewRetentionStatus::scheduled;
    } else {
        retention_ = ViewRetentionStatus::none;
        retentionRun_.reset();
    }
}

void PopupNavigationWindowController::windowDidResignKey(QLWindow &window) {
    // Its own close takes the keyboard away too: that is no second dismissal.
    if (closing_ || !window.isVisible() || !shouldDismissWindow || !shouldDismissWindow()) return;
    onWindowDismissingEvent.raise(Unit{});
    close();
}

void PopupNavigationWindowController::windowWillClose(QLWindow &window) {
    // A close from the window itself (Escape, the desktop) counts as the controller's own.
    if (!closing_) {
        shouldIgnoreOpen_ = true;
        ignoreRun_ = std::make_shared<bool>(true);
        desktop::laterWhileAlive(ignoreRun_, kIgnoreOpenInterval, [this] { shouldIgnoreOpen_ = false; });
        if (retention_ != ViewRetentionStatus::none) startRetention();
    }
    QLWindowController::windowWillClose(window);
}

// ---- the unlock dialog

std::shared_ptr<DialogUnlockVaultController> DialogUnlockVaultController::create(screens::LockScreenServices services) {
    return std::shared_ptr<DialogUnlockVaultController>(new DialogUnlockVaultController(std::move(services)));
}

void DialogUnlockVaultController::viewDidLoad() {
    animatesTextfieldTracking = false;
    animatesTouchIDForError = false;
    resizesForTouchID = false;
    setVaultUnlockType(VaultUnlockType::dialogUnlock);
    LockScreenController::viewDidLoad();
    paintSurface(*viewIfLoaded());
    // The surface follows the appearance while the dialog is open.
    appearance_ = desktop::systemAppearanceChanged().addHandler(token_, [this](int &, const bool &) {
        if (QWidget *view = viewIfLoaded()) paintSurface(*view);
    });
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), viewIfLoaded());
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { cancel(); });
}

void DialogUnlockVaultController::cancel() {
    QWidget *window = viewIfLoaded() ? viewIfLoaded()->window() : nullptr;
    if (window && window->isWindow()) window->close();
    if (windowDelegate) windowDelegate->onWindowClosed(window);
}

// ---- the dialogs

DialogRegistry::~DialogRegistry() = default;

QLWindowController &DialogRegistry::makeDialog(std::shared_ptr<ViewController> content) {
    // At most one dialog: the earlier ones close (they do not report it) and go.
    auto earlier = std::move(dialogs_);
    dialogs_.clear();
    for (auto &dialog : earlier) {
        if (dialog->window()) dialog->window()->close();
        closed_.push_back(std::move(dialog));
    }
    if (!closed_.empty()) {
        Queue::main()->async([alive = std::weak_ptr<int>(token_), this] {
            if (alive.lock()) closed_.clear();
        });
    }
    auto window = std::make_unique<QLWindow>();
    window->setObjectName("dialog");
    window->setWindowTitle(QStringLiteral("Quenlock"));
    windows_.setLevel(window.get(), WindowLevel::floating);
    auto controller = std::make_unique<QLWindowController>(std::move(window));
    controller->setDelegate(this);
    controller->window()->setContentViewController(std::move(content));
    dialogs_.push_back(std::move(controller));
    return *dialogs_.back();
}

void DialogRegistry::onWindowClosed(QWidget *window) {
    const auto found = std::find_if(dialogs_.begin(), dialogs_.end(),
                                    [window](const auto &dialog) { return dialog->window() == window; });
    if (found == dialogs_.end()) return;
    // The window may still be inside its close: it goes on the main queue's next turn.
    closed_.push_back(std::move(*found));
    dialogs_.erase(found);
    Queue::main()->async([alive = std::weak_ptr<int>(token_), this] {
        if (alive.lock()) closed_.clear();
    });
}

void DialogRegistry::windowControllerWillClose(QLWindowController &controller) {
    onWindowClosed(controller.window());
}

void DialogRegistry::closeAll() {
    auto open = std::move(dialogs_);
    dialogs_.clear();
    for (auto &dialog : open) {
        if (dialog->window()) dialog->window()->close();
        closed_.push_back(std::move(dialog));
    }
    Queue::main()->async([alive = std::weak_ptr<int>(token_), this] {
        if (alive.lock()) closed_.clear();
    });
}

// ---- what the popup lists

namespace {

bool isCardField(FieldType type) {
    return type == FieldType::ccName || type == FieldType::ccNumber;
}

}  // namespace

PopupList popupListFor(const ExtensionOpenArgs &toolbar) {
    return PopupList{screens::VisibleItems::all, toolbar.query};
}

PopupList popupListFor(const WidgetOpenArgs &field) {
    if (isCardField(field.fieldType)) return PopupList{screens::VisibleItems::widgetCreditCards, std::nullopt};
    return PopupList{screens::VisibleItems::widgetLogins, field.query};
}

PopupList popupListAfterUnlock(const ExtensionOpenArgs &pending) {
    if (!pending.fieldType || *pending.fieldType == FieldType::unknown) return popupListFor(pending);
    if (isCardField(*pending.fieldType)) return PopupList{screens::VisibleItems::widgetCreditCards, std::nullopt};
    return PopupList{screens::VisibleItems::widgetLogins, pending.query};
}

// ---- repeated requests

RetentionQuery RetentionQuery::of(const ExtensionOpenArgs &toolbar) {
    return RetentionQuery{toolbar.query, std::nullopt, toolbar.query};
}

RetentionQuery RetentionQuery::of(const WidgetOpenArgs &field) {
    return RetentionQuery{std::nullopt, field.query, field.query};
}

namespace {

std::optional<std::string> beforeQuestionMark(const std::optional<std::string> &query) {
    if (!query) return std::nullopt;
    return query->substr(0, query->find('?'));
}

}  // namespace

bool repeatsLastRequest(const std::optional<RetentionQuery> &last, const RetentionQuery &next) {
    if (!last) return false;
    if (!last->query) return true;
    return beforeQuestionMark(last->query) == beforeQuestionMark(next.query) &&
           last->extensionQuery == next.extensionQuery && last->widgetQuery == next.widgetQuery;
}

// ---- the windows over the browser

namespace {

PairingWindows::Services pairingServices(const DisplayBrowserWindows::Services &services) {
    PairingWindows::Services pairing;
    pairing.lockScreen = services.lockScreen;
    pairing.windows = services.windows;
    pairing.pairing = services.pairing;
    pairing.screens = services.screens;
    return pairing;
}

}  // namespace

DisplayBrowserWindows::DisplayBrowserWindows(Services services)
    : services_(std::move(services)),
      popup_(std::make_unique<PopupNavigationWindowController>(*services_.windows)),
      dialogs_(*services_.windows),
      pairingWindows_(pairingServices(services_)) {
    // The popup's surface follows the appearance while it is open.
    appearance_ = desktop::systemAppearanceChanged().addHandler(lifetime_.handle(), [this](bool &, const bool &) {
        if (QWidget *view = popup_->navigationController().viewIfLoaded()) paintSurface(*view);
    });
    // Dismissing the lock screen a login-token request waits on answers that request "dismissed".
    dismissing_ = popup_->onWindowDismissingEvent.addHandler(lifetime_.handle(), [this](bool &, const Unit &) {
        if (!dynamic_cast<LockScreenController *>(popup_->navigationController().topViewController())) return;
        if (lastExtensionOpenArgs_ && lastExtensionOpenArgs_->shouldNotifyOnDismiss && services_.browserAgent) {
            services_.browserAgent->notifyDismissLock();
        }
    });
    // Losing the keyboard closes the popup unless the lock screen is busy unlocking.
    popup_->shouldDismissWindow = [this] {
        auto *lock = dynamic_cast<LockScreenController *>(popup_->navigationController().topViewController());
        return !(lock && (lock->isBusy() || lock->isTryingTouchID()));
    };
    installBars();
}

namespace {

// The search's result list: the popup's item list in its search form.
class PopupSearchResults final : public screens::SearchResultList {
public:
    explicit PopupSearchResults(std::shared_ptr<screens::VaultItemController> list) : list_(std::move(list)) {}
    std::shared_ptr<ViewController> viewController() override { return list_; }
    void setVaultItemQuery(const QString &query) override { list_->setVaultItemQuery(query.toStdString()); }

private:
    std::shared_ptr<screens::VaultItemController> list_;
};

}  // namespace

void DisplayBrowserWindows::installBars() {
    desktop::NavigationController &navigation = popup_->navigationController();
    PopupScreens &screens = services_.popupScreens;
    if (screens.searchBar) {
        screens::SearchBarServices search = *screens.searchBar;
        if (!search.makeResultList && screens.itemList) {
            search.makeResultList = [weak = lifetime_.token(), this]() -> std::shared_ptr<screens::SearchResultList> {
                if (!weak.lock()) return nullptr;
                auto list = services_.popupScreens.itemList([weak, this] {
                    if (weak.lock()) popup_->close();
                });
                list->visibleItems = screens::VisibleItems::searchResults;
                return std::make_shared<PopupSearchResults>(std::move(list));
            };
        }
        if (search.makeResultList) {
            searchBar_ = screens::SearchBarController::create(std::move(search));
            navigation.installBarViewController(searchBar_, desktop::NavigationBarType::top);
        }
    }
    if (screens.syncBar && screens.syncBar->syncService) {
        syncBar_ = screens::SyncBarController::create(*screens.syncBar);
        navigation.installBarViewController(syncBar_, desktop::NavigationBarType::bottom);
    }
    if (screens.updateToast && screens.updateToast->updateService) {
        screens::UpdateBannerServices toast = *screens.updateToast;
        toast.mainApp = false;
        updateToast_ = screens::UpdateBannerController::create(std::move(toast));
        navigation.installBarViewController(updateToast_, desktop::NavigationBarType::toast);
    }
}

void DisplayBrowserWindows::setLastExtensionOpenArgs(const std::optional<ExtensionOpenArgs> &args) {
    lastExtensionOpenArgs_.reset();
    if (args) lastExtensionOpenArgs_.emplace(*args);
    // The page the popup was opened for goes with a report of broken filling.
    if (searchBar_) searchBar_->lastQuery = args ? args->query : std::nullopt;
}

DisplayBrowserWindows::~DisplayBrowserWindows() {
    if (appearance_) appearance_->dispose();
    if (dismissing_) dismissing_->dispose();
}

void DisplayBrowserWindows::onExtensionOpen(const ExtensionOpenArgs &args) {
    // A click a second old or older is dropped: the user has moved on.
    const double nowMilliseconds =
        services_.nowMilliseconds
            ? services_.nowMilliseconds()
            : std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
    if ((args.timestamp - nowMilliseconds) / 1000 <= -1) return;
    setLastExtensionOpenArgs(args);
    showPopup(args, false);
}

void DisplayBrowserWindows::onVaultUnlock(const VaultUnlockArgs &args) {
    // A login submitted while locked waits for the unlock dialog; everything else unlocks in the popup.
    if (commandIs(args, "updateVaultItem") || !args.extensionOpenArgs) {
        showUnlockDialog(args);
        return;
    }
    setLastExtensionOpenArgs(*args.extensionOpenArgs);
    showPopup(*args.extensionOpenArgs, true, commandIs(args, "getLoginToken"));
}

void DisplayBrowserWindows::onVaultItemCreation(const VaultItemCreationArgs &args) {
    QL_LOG_DEBUG("Create Vault Item Message");
    showRememberLoginDialog(args.browser, nullptr, args.newItem, nullptr, args.window);
}

void DisplayBrowserWindows::onVaultItemConflict(const VaultItemConflictArgs &args) {
    QL_LOG_DEBUG("Prompt for Vault Item Update");
    showRememberLoginDialog(args.browser, args.updatedItem, args.newItem, args.oldItem, args.window);
}

void DisplayBrowserWindows::showRememberLoginDialog(Browser browser, VaultItemRef updatedItem, VaultItemRef newItem,
                                                    VaultItemRef oldItem, const ScreenRect &browserWindow) {
    auto remember = DialogRememberLoginController::create(services_.rememberLogin, std::move(newItem),
                                                          std::move(updatedItem), std::move(oldItem));
    remember->delegate = &dialogs_;
    QLWindowController &dialog = dialogs_.makeDialog(remember);
    remember->populate();
    placeDialog(dialog, browser, browserWindow);
}

void DisplayBrowserWindows::placeDialog(QLWindowController &dialog, Browser browser, const ScreenRect &browserWindow) {
    QLWindow *window = dialog.window();
    window->adjustSize();
    if (const auto screens = services_.screens ? services_.screens() : std::nullopt) {
        const BrowserPlacement placement(*screens);
        const ScreenSize size{double(window->width()), double(window->height())};
        placeOrigin(*window, placement.dialogOrigin(browser, size, browserWindow), size.height, *screens);
    }
    window->show();
    window->makeKeyAndOrderFront(*services_.windows);
}

void DisplayBrowserWindows::onValidateBrowser(const ValidateCertificateArgs &args) {
    pairingWindows_.onValidateBrowser(args);
}

void DisplayBrowserWindows::onVerifiedBrowser(const VerifiedCertificateArgs &args) {
    Queue::main()->async([weak = lifetime_.token(), this, args] {
        if (weak.lock()) pairingWindows_.onVerifiedBrowser(args);
    });
}

void DisplayBrowserWindows::handleVaultStatus(VaultStatus status) {
    // After any change of the vault's status no request repeats an earlier one.
    lastRetentionQuery_.reset();
    // Logged out: nothing that is open can go on.
    if (status == VaultStatus::noAccount) {
        pairingWindows_.closeAll();
        dialogs_.closeAll();
    }
    // A lock takes the popup's unlocked screens away at once; a dialog's own unlock closes the dialog itself.
    if (status == VaultStatus::locked && popup_->window() && popup_->window()->isVisible()) {
        if (!dynamic_cast<LockScreenController *>(popup_->navigationController().topViewController()))
            showLockedThenClose();
    }
}

void DisplayBrowserWindows::showLockedThenClose() {
    desktop::NavigationController &navigation = popup_->navigationController();
    auto lock = LockScreenController::create(services_.lockScreen);
    lock->setVaultUnlockType(VaultUnlockType::extensionUnlock);
    navigation.setRootViewController(lock);
    if (navigation.rootViewController() != lock.get()) {
        // A transition holds the stack: the unlocked screens must not stay in view, so the popup closes now.
        popup_->close();
        return;
    }
    if (QWidget *view = navigation.view()) paintSurface(*view);
    const std::uint64_t opening = openings_;
    desktop::laterWhileAlive(lifetime_, kCloseAfterLock, [this, opening] {
        // A request that opened the popup since has it now.
        if (openings_ == opening) popup_->close();
    });
}

std::shared_ptr<LockScreenController> DisplayBrowserWindows::makePopupLockScreen(const ExtensionOpenArgs &args,
                                                                                 bool forLoginToken) {
    auto lock = LockScreenController::create(services_.lockScreen);
    const bool knownField = args.fieldType && *args.fieldType != FieldType::unknown;
    lock->setVaultUnlockType(knownField ? VaultUnlockType::widgetUnlock : VaultUnlockType::extensionUnlock);
    lock->onSuccessfulLogin(
        [weak = lifetime_.token(), this, args, forLoginToken, knownField](desktop::QLViewController &) {
            if (!weak.lock()) return;
            if (services_.browserAgent) services_.browserAgent->processPendingMessages();
            // The login token goes to the browser from the command processor; the popup has done its part.
            if (forLoginToken) {
                popup_->close();
                return;
            }
            // Unlocked from a field of the page: the popup opens again at that field, with the field's list.
            if (knownField && args.widgetOpenArgs) {
                popup_->close();
                showFieldPopup(*args.widgetOpenArgs, true);
                return;
            }
            popup_->navigationController().setRootViewController(makeUnlockedScreen(popupListAfterUnlock(args)));
            if (searchBar_) searchBar_->resetSearch();
        });
    return lock;
}

void DisplayBrowserWindows::showPopup(const ExtensionOpenArgs &args, bool locked, bool forLoginToken) {
    if (!popup_->admitOpen()) return;
    ++openings_;
    QLWindow *window = popup_->window();
    if (locked) {
        popup_->navigationController().setRootViewController(makePopupLockScreen(args, forLoginToken));
    } else {
        const bool repeat = admitRequest(RetentionQuery::of(args));
        // A screen kept after the last close comes back as it was.
        if (popup_->retention() != ViewRetentionStatus::active) showItemList(popupListFor(args), repeat);
    }
    if (QWidget *view = popup_->navigationController().view()) paintSurface(*view);
    window->adjustSize();
    if (const auto screens = services_.screens ? services_.screens() : std::nullopt) {
        const BrowserPlacement placement(*screens);
        const ScreenRect content{{0, 0}, {double(window->width()), double(window->height())}};
        placeTopLeft(*window, placement.popupTopLeft(args, false, content), *screens);
    }
    window->show();
    window->makeKeyAndOrderFront(*services_.windows);
}

bool DisplayBrowserWindows::admitRequest(const RetentionQuery &request) {
    const bool repeat = repeatsLastRequest(lastRetentionQuery_, request);
    if (!repeat) popup_->setRetainOnDeactivate(false);
    lastRetentionQuery_ = request;
    return repeat;
}

void DisplayBrowserWindows::showItemList(const PopupList &list, bool repeat) {
    desktop::NavigationController &navigation = popup_->navigationController();
    auto *shown = dynamic_cast<screens::VaultItemController *>(navigation.rootViewController());
    if (repeat && shown && shown->visibleItems == list.visibleItems) {
        // Back to the list from its details and its search, which it asks again: a search since may have
        // changed what the vault's search answers.
        navigation.popToViewController(0, false, desktop::NavigationAction::pop);
        if (searchBar_) searchBar_->resetSearch();
        shown->setVaultItemQuery(shown->vaultItemQuery());
        return;
    }
    PopupList made = list;
    if (repeat && shown) made.query = shown->vaultItemQuery();
    navigation.setRootViewController(makeUnlockedScreen(made));
    if (searchBar_) searchBar_->resetSearch();
}

std::shared_ptr<ViewController> DisplayBrowserWindows::makeUnlockedScreen(const PopupList &list) {
    if (!services_.popupScreens.itemList) return std::make_shared<desktop::QLViewController>();
    auto items = services_.popupScreens.itemList([weak = lifetime_.token(), this] {
        if (weak.lock()) popup_->close();
    });
    items->visibleItems = list.visibleItems;
    items->setVaultItemQuery(list.query);
    return items;
}

void DisplayBrowserWindows::onWidgetOpen(const WidgetOpenArgs &args) {
    setLastExtensionOpenArgs(std::nullopt);
    showFieldPopup(args);
}

void DisplayBrowserWindows::showFieldPopup(const WidgetOpenArgs &args, bool afterUnlock) {
    // The close that ended the lock screen does not swallow its own reopening.
    if (!popup_->admitOpen() && !afterUnlock) return;
    ++openings_;
    QLWindow *window = popup_->window();
    const bool repeat = admitRequest(RetentionQuery::of(args));
    if (popup_->retention() != ViewRetentionStatus::active) showItemList(popupListFor(args), repeat);
    if (QWidget *view = popup_->navigationController().view()) paintSurface(*view);
    window->adjustSize();
    if (const auto screens = services_.screens ? services_.screens() : std::nullopt) {
        const BrowserPlacement placement(*screens);
        const ScreenRect content{{0, 0}, {double(window->width()), double(window->height())}};
        placeTopLeft(*window, placement.widgetTopLeft(args, screens->mouse, content), *screens);
    }
    window->show();
    window->makeKeyAndOrderFront(*services_.windows);
}

void DisplayBrowserWindows::showUnlockDialog(const VaultUnlockArgs &args) {
    auto unlock = DialogUnlockVaultController::create(services_.lockScreen);
    unlock->windowDelegate = &dialogs_;
    std::weak_ptr<DialogUnlockVaultController> weakUnlock = unlock;
    unlock->onSuccessfulLogin([weak = lifetime_.token(), this, weakUnlock](desktop::QLViewController &) {
        if (!weak.lock()) return;
        if (const auto dialog = weakUnlock.lock()) {
            QWidget *window = dialog->viewIfLoaded() ? dialog->viewIfLoaded()->window() : nullptr;
            if (window) window->close();
            dialogs_.onWindowClosed(window);
        }
        // The logins submitted while locked are saved now.
        if (services_.browserAgent) services_.browserAgent->processManualQueue();
    });
    QLWindowController &dialog = dialogs_.makeDialog(unlock);
    placeDialog(dialog, args.browser.value_or(Browser::chrome), args.window.value_or(ScreenRect{}));
}

// ---- the running application's screens

std::optional<PlacementScreens> currentPlacementScreens() {
    // A pure Wayland client cannot place its windows; on XWayland and X11 it can.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return std::nullopt;
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary) return std::nullopt;
    const double space = primary->geometry().height();
    const auto flip = [space](const QRect &r) {
        return ScreenRect{{double(r.x()), space - r.y() - r.height()}, {double(r.width()), double(r.height())}};
    };
    PlacementScreens screens;
    screens.screens.push_back(flip(primary->geometry()));
    for (const QScreen *screen : QGuiApplication::screens()) {
        if (screen != primary) screens.screens.push_back(flip(screen->geometry()));
    }
    screens.mainScreen = screens.screens.front();
    const QPoint cursor = QCursor::pos();
    screens.mouse = ScreenPoint{double(cursor.x()), space - cursor.y()};
    // The panel along the primary screen's top.
    screens.menuBarHeight = primary->availableGeometry().top() - primary->geometry().top();
    return screens;
}

}  // namespace quenlockhelper::display

namespace quenlockhelper::display {

std::unique_ptr<BrowserWindows> makeDisplayBrowserWindows(const BrowserWindowsContext &context) {
    // One window system and link opener for the life of the process, as the application object.
    static desktop::QtWindowSystem windowSystem;
    static desktop::QtUrlOpener urls;
    // The helper's windows follow the desktop's light or dark preference, as the app's do.
    static desktop::DesktopAppearanceProvider appearance;
    static desktop::SystemAppearanceMonitor appearanceMonitor;
    static const bool following = [] {
        appearanceMonitor.registerAppearance(appearance);
        return true;
    }();
    (void)following;
    DisplayBrowserWindows::Services services;
    services.lockScreen.accountService = context.container->resolve<AccountService>();
    services.lockScreen.healthMonitorService = context.container->resolve<HealthMonitorService>();
    services.lockScreen.windows = &windowSystem;
    services.lockScreen.urls = &urls;
    services.windows = &windowSystem;
    services.browserAgent = context.browserAgent;
    services.pairing = context.pairing;
    services.rememberLogin.accountService = services.lockScreen.accountService;
    services.rememberLogin.vaultService = context.container->resolve<VaultService>();
    services.rememberLogin.loginItemService = context.container->resolve<LoginItemService>();
    services.rememberLogin.hostResolver = context.container->resolve<HostResolverService>();
    // The site icons the helper downloads, for the remember dialog.
    services.rememberLogin.favicons = context.container->resolve<screens::FaviconService>();
    if (!services.rememberLogin.favicons) {
        services.rememberLogin.favicons = screens::FaviconServiceImpl::create(
            services.rememberLogin.hostResolver, context.container->resolve<FaviconDownloadService>());
    }
    services.screens = currentPlacementScreens;
    // The helper's catalogue registers its sync under the interface with the account's controls.
    std::shared_ptr<SyncService> sync = context.container->resolve<SyncService>();
    if (!sync) sync = context.container->resolve<InternalSyncService>();
    // The popup's item list over the helper's own vault; it fills through the command processor.
    const auto vault = context.container->resolve<VaultService>();
    const auto searchService = context.container->resolve<SearchService>();
    const auto account = services.lockScreen.accountService;
    if (vault && searchService && account) {
        screens::VaultItemControllerServices list;
        list.syncService = sync;
        list.vaultService = vault;
        list.accountService = account;
        list.browserAgent = context.browserAgent;
        list.hostResolver = services.rememberLogin.hostResolver;
        list.itemFactory = context.container->resolve<VaultItemFactoryService>();
        list.windows = &windowSystem;
        list.urls = &urls;
        const auto items = itemSourceOf(vault);
        services.popupScreens.itemList = [list, items, searchService, account](std::function<void()> closePopup) {
            auto made = list;
            made.closePopup = std::move(closePopup);
            made.interactor = VaultItemsInteractorImpl::create(items, searchService, account);
            return screens::VaultItemController::create(std::move(made));
        };
        screens::SearchBarServices search;
        search.accountService = account;
        search.updateService = context.container->resolve<UpdateService>();
        search.urls = &urls;
        services.popupScreens.searchBar = std::move(search);
    }
    if (sync && account) {
        screens::SyncBarServices bar;
        bar.syncService = sync;
        bar.accountService = account;
        services.popupScreens.syncBar = std::move(bar);
    }
    if (const auto update = context.container->resolve<UpdateService>()) {
        screens::UpdateBannerServices toast;
        toast.updateService = update;
        toast.urls = &urls;
        toast.mainApp = false;
        services.popupScreens.updateToast = std::move(toast);
    }
    if (!services.lockScreen.accountService) {
        QL_LOG_ERROR("the windows over the browser need the account service");
        return nullptr;
    }
    return std::make_unique<DisplayBrowserWindows>(std::move(services));
}

}  // namespace quenlockhelper::display
