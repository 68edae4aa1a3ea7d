#include "VaultScreen.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "ConfirmationSheet.h"
#include "Core/Foundation/Log.h"
#include "Core/Foundation/Queue.h"
#include "Core/Items/ClipboardService.h"
#include "Core/Items/NoteItemService.h"
#include "Core/Items/OTPService.h"
#include "Core/Items/PasswordService.h"
#include "Core/Model/CreditCardItem.h"
#include "Core/Model/LoginItem.h"
#include "Core/Model/NoteItem.h"
#include "Core/Search/VaultItemsInteractor.h"
#include "Core/Storage/VaultService.h"
#include "Desktop/Constants.h"
#include "Screens/FaviconService.h"
#include "Screens/Localized.h"

namespace quenlock {

using hearthcore::VaultItemPtr;
using hearthcore::VaultItemType;
using hearthcore::screens::localized;
using hearthcore::screens::QLItemControlsViewMode;
using hearthcore::screens::VisibleItems;

namespace {

constexpr int kListWidth = 300;
const hearthcore::ExecutionContext onMain() {
    return hearthcore::ExecutionContext(hearthcore::Queue::main());
}

// The item questions of the content screen, on the app's one confirmation sheet.
void askWithConfirmationSheet(QWidget *presenter, const ItemConfirmation &question, QWidget *favicon,
                              std::function<void(ItemConfirmationAnswer)> answer) {
    std::vector<ConfirmationSheetButton> buttons;
    for (ItemConfirmationAnswer button : question.buttons)
        buttons.push_back(confirmationSheetButton(std::int64_t(button)).value_or(ConfirmationSheetButton::cancel));
    ConfirmationSheetController::shared().showConfirmation(
        presenter, question.title, question.body, favicon, buttons,
        [answer](ConfirmationSheetButton pressed) { answer(ItemConfirmationAnswer(std::int64_t(pressed))); });
}

}  // namespace

// ---- the vault screen

std::shared_ptr<VaultScreen> VaultScreen::create(VaultScreenServices services) {
    std::shared_ptr<VaultScreen> screen(new VaultScreen(std::move(services)));
    MenuServices menu;
    if (auto &container = screen->services_.container) {
        menu.accountService = container->resolve<hearthcore::AccountService>();
        menu.syncService = container->resolve<hearthcore::SyncService>();
        menu.achievementService = container->resolve<hearthcore::AchievementService>();
    }
    menu.windows = screen->services_.windows;
    screen->menu_ = MenuController::create(std::move(menu));
    screen->menu_->setDelegate(screen);

    hearthcore::screens::VaultItemControllerServices list;
    list.interactor = screen->services_.interactor;
    if (auto &container = screen->services_.container) {
        if (!list.interactor) list.interactor = container->resolve<hearthcore::VaultItemsInteractor>();
        list.syncService = container->resolve<hearthcore::SyncService>();
        list.vaultService = container->resolve<hearthcore::VaultService>();
        list.accountService = container->resolve<hearthcore::AccountService>();
        list.favicons = container->resolve<hearthcore::screens::FaviconService>();
    }
    list.windows = screen->services_.windows;
    list.urls = screen->services_.urls;
    screen->list_ = hearthcore::screens::VaultItemController::create(std::move(list));
    screen->list_->visibleItems = VisibleItems::all;

    VaultContentServices content;
    content.container = screen->services_.container;
    content.windows = screen->services_.windows;
    content.urls = screen->services_.urls;
    content.ask = askWithConfirmationSheet;
    screen->pane_ = VaultContentController::create(std::move(content));
    screen->pane_->setOwner(screen);
    screen->pane_->setVaultItemController(screen->list_, kListWidth);
    return screen;
}

VaultScreen::VaultScreen(VaultScreenServices services) : services_(std::move(services)) {}

VaultScreen::~VaultScreen() {
    *alive_ = false;
    if (list_) list_->setDelegate({});
}

std::unique_ptr<hearthcore::desktop::QLView> VaultScreen::loadView() {
    auto view = std::make_unique<hearthcore::desktop::QLView>();
    view->setObjectName("vaultScreen");
    view->setAccessibleName(localized("Vault"));
    auto *column = new QVBoxLayout(view.get());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    menuBar_ = new AppMenuBar([this] { return menuState(); }, view.get());
    column->addWidget(menuBar_);
    connectMenuBar();
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    column->addLayout(row, 1);
    QWidget *sidebar = menu_->view();
    sidebar->setParent(view.get());
    sidebar->setFixedWidth(MenuController::kWidth);
    sidebar->setAutoFillBackground(true);
    QPalette dark = sidebar->palette();
    dark.setColor(QPalette::Window, hearthcore::desktop::isDarkMode() ? QColor("#1C2129") : QColor("#27303D"));
    sidebar->setPalette(dark);
    row->addWidget(sidebar);
    QWidget *list = list_->view();
    list->setParent(view.get());
    list->setFixedWidth(kListWidth);
    row->addWidget(list);
    QWidget *pane = pane_->view();
    pane->setParent(view.get());
    row->addWidget(pane, 1);
    setContentView(view.get());
    view->resize(MenuController::kWidth + kListWidth + 420, 560);
    return view;
}

AppMenuState VaultScreen::menuState() const {
    AppMenuState state;
    // The screen is shown for an unlocked vault only.
    state.status = hearthcore::VaultStatus::unlocked;
    state.vaultContentShown = true;
    state.sidebarSelection = menu_->selectedMenuItemID();
    QWidget *window = viewIfLoaded() ? viewIfLoaded()->window() : nullptr;
    const bool key = window && window->isActiveWindow();
    if (const auto item = pane_->shownItem(); item && key) {
        state.hasSelectedItem = true;
        state.selectedItemAvailable = item->isAvailable();
        state.selectedItemIsLogin = std::dynamic_pointer_cast<hearthcore::LoginItem>(item) != nullptr;
    }
    state.hasMainWindow = window != nullptr && window != viewIfLoaded();
    state.windowResizable = allowsWindowResizing();
    state.windowFullScreen = window && window->isFullScreen();
    return state;
}

void VaultScreen::connectMenuBar() {
    using hearthcore::screens::ContextMenuAction;
    const auto verb = [this](ContextMenuAction action) {
        return [this, action] { pane_->performVerb({action, hearthcore::screens::VerbSource::keyDown}); };
    };
    menuBar_->setHandler(AppMenuItem::lock, [this] { menu_->lockPressed(); });
    menuBar_->setHandler(AppMenuItem::preferences, [this] { menu_->showSettings(); });
    menuBar_->setHandler(AppMenuItem::editItem, verb(ContextMenuAction::edit));
    menuBar_->setHandler(AppMenuItem::copyPassword, verb(ContextMenuAction::copyPassword));
    menuBar_->setHandler(AppMenuItem::logIn, verb(ContextMenuAction::logIn));
    menuBar_->setHandler(AppMenuItem::enterFullScreen, [this] {
        QWidget *window = viewIfLoaded() ? viewIfLoaded()->window() : nullptr;
        if (!window) return;
        if (window->isFullScreen())
            window->showNormal();
        else
            window->showFullScreen();
    });
    menuBar_->setHandler(AppMenuItem::quit, [this] {
        // The app's own quit, which the app adds to its main window.
        QWidget *window = viewIfLoaded() ? viewIfLoaded()->window() : nullptr;
        if (!window) return;
        for (QAction *action : window->actions())
            if (action->objectName() == QStringLiteral("quitAction")) action->trigger();
    });
}

void VaultScreen::viewDidLoad() {
    ViewController::viewDidLoad();
    applyFilter(VisibleItems::all, std::nullopt);
}

void VaultScreen::applyFilter(VisibleItems visible, std::optional<VaultItemType> type) {
    list_->visibleItems = visible;
    list_->setVaultItemType(type);
    list_->updateInteractor(list_->cachedSortType(), type);
}

bool VaultScreen::menuItemSelected(MenuItemID id) {
    switch (id) {
        case MenuItemID::allItems:
            applyFilter(VisibleItems::all, std::nullopt);
            break;
        case MenuItemID::logins:
        case MenuItemID::secureNotes:
        case MenuItemID::creditCards:
            applyFilter(VisibleItems::vaultItems, vaultItemTypeOf(id));
            break;
        case MenuItemID::trash:
            applyFilter(VisibleItems::trash, std::nullopt);
            break;
        case MenuItemID::achievements:
            // The achievements gallery is not part of this screen yet: the filter shown stays.
            return false;
        case MenuItemID::addNewDevice:
        case MenuItemID::shareYourBrom:
        case MenuItemID::divider:
            return true;
    }
    pane_->vaultItemControllerClearDetails();
    return true;
}

void VaultScreen::openItem(const std::string &uuid, bool edit, std::function<void(bool)> done) {
    std::weak_ptr<bool> alive = alive_;
    pane_->confirmLeavingCurrentItem([this, alive, uuid, edit, done](bool proceed) {
        if (alive.expired() || !proceed) {
            if (done) done(false);
            return;
        }
        if (menu_->selectedMenuItemID() != MenuItemID::allItems) menu_->selectMenuItem(MenuItemID::allItems);
        const bool found = hearthcore::screens::indexOfItem(list_->tableItems(), uuid).has_value();
        // An item the list has not loaded yet is opened when it arrives.
        if (found)
            list_->selectVaultItem(uuid, edit);
        else
            list_->pendingVaultItemIdentifier = uuid;
        if (done) done(found);
    });
}

void VaultScreen::updateFocus(hearthcore::desktop::ViewController *to) {
    menu_->setTableFocused(to == menu_.get());
    list_->setTableFocused(to == list_.get());
}

bool VaultScreen::moveFocusToList() {
    updateFocus(list_.get());
    return true;
}

void VaultScreen::focusMenu() {
    updateFocus(menu_.get());
}

void VaultScreen::selectMenuItemOfType(VaultItemType type) {
    menu_->selectMenuItem(type, true);
}

void VaultScreen::setUIHidden(bool hidden) {
    pane_->setControlsHidden(hidden);
}

void VaultScreen::showNewDeviceKeyProvideKeyWindow() {
    // The window that hands out the new-device key is not part of the app yet.
    QL_LOG_INFO("adding a new device is not available in this app yet");
}

}  // namespace quenlock
