#include "Quenlock/Shell/VaultScreen.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "Hearthcore/Core/Engagement/FeedbackService.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Items/ClipboardService.h"
#include "Hearthcore/Core/Items/NoteItemService.h"
#include "Hearthcore/Core/Items/OTPService.h"
#include "Hearthcore/Core/Items/PasswordService.h"
#include "Hearthcore/Core/Model/CreditCardItem.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Model/NoteItem.h"
#include "Hearthcore/Core/Search/VaultItemsInteractor.h"
#include "Hearthcore/Core/Storage/UserSettingsService.h"
#include "Hearthcore/Core/Storage/VaultService.h"
#include "Hearthcore/Core/WebService/AccountInfoService.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Screens/Common/FaviconService.h"
#include "Hearthcore/Screens/Common/Localized.h"
#include "Quenlock/Shell/ConfirmationSheet.h"
#include "Quenlock/Shell/MainWindowPresentationView.h"

namespace quenlock {

using hearthcore::VaultItemPtr;
using hearthcore::VaultItemType;
using hearthcore::screens::localized;
using hearthcore::screens::QLItemControlsViewMode;
using hearthcore::screens::VisibleItems;

namespace {

// The list column holds the search bar above the list, at the bar's width.
constexpr int kListWidth = 320;
constexpr int kSearchBarHeight = 48;

// A search's result list as the search bar drives it: the item list in its search form.
class SearchResults final : public hearthcore::screens::SearchResultList {
public:
    explicit SearchResults(std::shared_ptr<hearthcore::screens::VaultItemController> list) : list_(std::move(list)) {}
    std::shared_ptr<hearthcore::desktop::ViewController> viewController() override { return list_; }
    void setVaultItemQuery(const QString &query) override { list_->setVaultItemQuery(query.toStdString()); }
    const std::shared_ptr<hearthcore::screens::VaultItemController> &list() const { return list_; }

private:
    std::shared_ptr<hearthcore::screens::VaultItemController> list_;
};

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
    ChangeAccountSettingServices change;
    SettingsServices settings;
    if (auto &container = screen->services_.container) {
        change.accountService = container->resolve<hearthcore::AccountService>();
        change.passwordService = container->resolve<hearthcore::PasswordService>();
        settings.userSettingsService = container->resolve<hearthcore::UserSettingsService>();
        settings.accountInfoService = container->resolve<hearthcore::AccountInfoService>();
    }
    screen->changes_ = std::make_unique<ChangeAccountSettingWindows>(change, screen->services_.windows);
    FeedbackServices feedback;
    if (auto &container = screen->services_.container) {
        feedback.accountInfo = container->resolve<hearthcore::AccountInfoService>();
        feedback.feedback = container->resolve<hearthcore::FeedbackService>();
    }
    screen->feedback_ = std::make_unique<FeedbackWindows>(feedback, screen->services_.windows);
    std::weak_ptr<VaultScreen> weak = screen;
    settings.accountActions.changeEmail = [weak] {
        if (auto self = weak.lock()) self->changeAccountSetting(ChangeAccountSettingOption::email);
    };
    settings.accountActions.changeMasterPassword = [weak] {
        if (auto self = weak.lock()) self->changeAccountSetting(ChangeAccountSettingOption::password);
    };
    settings.accountActions.exportItems = screen->services_.exportItems;
    menu.makeSettings = [settings] { return makeSettingsContent(settings); };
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
    content.presentAchievements = screen->services_.presentAchievements;
    screen->pane_ = VaultContentController::create(std::move(content));
    screen->pane_->setOwner(screen);
    screen->pane_->setVaultItemController(screen->list_, kListWidth);

    hearthcore::screens::SearchBarServices search;
    search.makeResultList = [weak]() -> std::shared_ptr<hearthcore::screens::SearchResultList> {
        auto self = weak.lock();
        return self ? self->makeSearchResults() : nullptr;
    };
    if (auto &container = screen->services_.container) {
        search.accountService = container->resolve<hearthcore::AccountService>();
        search.updateService = container->resolve<hearthcore::UpdateService>();
    }
    search.urls = screen->services_.urls;
    screen->searchBar_ = hearthcore::screens::SearchBarController::create(std::move(search));
    screen->searchBar_->setDelegate(screen);
    return screen;
}

VaultScreen::VaultScreen(VaultScreenServices services) : services_(std::move(services)) {}

VaultScreen::~VaultScreen() {
    lifetime_.end();
    if (list_) list_->setDelegate({});
    if (searchList_) searchList_->setDelegate({});
}

std::shared_ptr<hearthcore::screens::SearchResultList> VaultScreen::makeSearchResults() {
    hearthcore::screens::VaultItemControllerServices services;
    if (services_.makeSearchInteractor) services.interactor = services_.makeSearchInteractor();
    if (auto &container = services_.container) {
        if (!services.interactor) services.interactor = container->resolve<hearthcore::VaultItemsInteractor>();
        services.syncService = container->resolve<hearthcore::SyncService>();
        services.vaultService = container->resolve<hearthcore::VaultService>();
        services.accountService = container->resolve<hearthcore::AccountService>();
        services.favicons = container->resolve<hearthcore::screens::FaviconService>();
    }
    services.windows = services_.windows;
    services.urls = services_.urls;
    auto list = hearthcore::screens::VaultItemController::create(std::move(services));
    list->visibleItems = VisibleItems::searchResults;
    return std::make_shared<SearchResults>(std::move(list));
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
    contentRow_ = row;
    auto *listColumn = new QWidget(view.get());
    listColumn_ = listColumn;
    listColumn->setObjectName("listColumn");
    listColumn->setFixedWidth(kListWidth);
    auto *listLayout = new QVBoxLayout(listColumn);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    QWidget *bar = searchBar_->view();
    bar->setParent(listColumn);
    bar->setFixedHeight(kSearchBarHeight);
    listLayout->addWidget(bar);
    // A search's results cover the main list while they are shown.
    listArea_ = new QStackedWidget(listColumn);
    listArea_->setObjectName("listArea");
    listArea_->addWidget(list_->view());
    listLayout->addWidget(listArea_, 1);
    row->addWidget(listColumn);
    QWidget *pane = pane_->view();
    pane->setParent(view.get());
    row->addWidget(pane, 1);
    setContentView(view.get());
    view->resize(MenuController::kWidth + kListWidth + 420, 560);
    ShareBannerServices banner;
    if (auto &container = services_.container) banner.messages = container->resolve<hearthcore::InAppMessageService>();
    banner.showAchievements = services_.showAchievements;
    banner.openSharePrompt = services_.openSharePrompt;
    shareBanner_ = std::make_unique<ShareBannerController>(std::move(banner), *view);
    presentationView_ = new MainWindowPresentationView(view.get());
    presentationView_->menuWidth = MenuController::kWidth;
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
        return [this, action] {
            const hearthcore::screens::VaultItemVerb asked{action, hearthcore::screens::VerbSource::keyDown};
            if (services_.performVaultItemAction)
                services_.performVaultItemAction(asked);
            else
                pane_->performVerb(asked);
        };
    };
    menuBar_->setHandler(AppMenuItem::lock, [this] { menu_->lockPressed(); });
    menuBar_->setHandler(AppMenuItem::preferences, [this] { menu_->showSettings(); });
    menuBar_->setHandler(AppMenuItem::sendDiagnostics, [this] {
        if (QWidget *window = viewIfLoaded() ? viewIfLoaded()->window() : nullptr) feedback_->open(window);
    });
    menuBar_->setHandler(AppMenuItem::changeEmail, [this] { changeAccountSetting(ChangeAccountSettingOption::email); });
    menuBar_->setHandler(AppMenuItem::changePassword,
                         [this] { changeAccountSetting(ChangeAccountSettingOption::password); });
    if (services_.showNewDeviceKeyProvideKeyWindow)
        menuBar_->setHandler(AppMenuItem::addNewDevice, [this] { showNewDeviceKeyProvideKeyWindow(); });
    if (services_.createBackupKit) menuBar_->setHandler(AppMenuItem::createBackupKit, services_.createBackupKit);
    menuBar_->setHandler(AppMenuItem::find, [this] { showSearch(); });
    if (services_.exportItems) menuBar_->setHandler(AppMenuItem::exportItems, services_.exportItems);
    if (services_.showImport) menuBar_->setHandler(AppMenuItem::import, services_.showImport);
    menuBar_->setHandler(AppMenuItem::editItem, verb(ContextMenuAction::edit));
    menuBar_->setHandler(AppMenuItem::copyPassword, verb(ContextMenuAction::copyPassword));
    menuBar_->setHandler(AppMenuItem::logIn, verb(ContextMenuAction::logIn));
    menuBar_->setHandler(AppMenuItem::duplicateItem, verb(ContextMenuAction::duplicate));
    menuBar_->setHandler(AppMenuItem::moveItemToTrash, verb(ContextMenuAction::trash));
    if (const auto create = services_.createNewVaultItem) {
        menuBar_->setHandler(AppMenuItem::newItem, [create] { create(true, std::nullopt); });
        for (const auto &[item, type] : {std::pair{AppMenuItem::newLogin, VaultItemType::loginItem},
                                         std::pair{AppMenuItem::newCreditCard, VaultItemType::creditCardItem},
                                         std::pair{AppMenuItem::newSecureNote, VaultItemType::noteItem}})
            menuBar_->setHandler(item, [create, type] { create(false, type); });
    }
    if (services_.showPutBromInBrowser)
        menuBar_->setHandler(AppMenuItem::installExtension, services_.showPutBromInBrowser);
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

void VaultScreen::addNewItem(hearthcore::VaultItemType type) {
    // The item shown may have unsaved edits: it is left only after the question.
    std::weak_ptr<bool> alive = lifetime_.token();
    pane_->confirmLeavingCurrentItem([this, alive, type](bool confirmed) {
        if (alive.expired() || !confirmed || !list_) return;
        // The new item's form takes the place of the gallery.
        showVaultItemsContent();
        resetSearch();
        list_->actions().addNewItem(type);
    });
}

void VaultScreen::showAchievementsContent() {
    if (achievements_ || !services_.makeAchievementsContent || !contentRow_) return;
    achievements_ = services_.makeAchievementsContent();
    if (!achievements_) return;
    if (listColumn_) listColumn_->hide();
    if (auto *pane = pane_->viewIfLoaded()) pane->hide();
    QWidget *gallery = achievements_->view();
    gallery->setParent(viewIfLoaded());
    contentRow_->addWidget(gallery, 1);
    gallery->show();
    // Achievements replayed from the gallery are presented over it.
    if (presentationView_) presentationView_->raise();
}

void VaultScreen::showVaultItemsContent() {
    if (!achievements_) return;
    auto gallery = std::exchange(achievements_, nullptr);
    if (auto *view = gallery->viewIfLoaded()) {
        view->hide();
        if (contentRow_) contentRow_->removeWidget(view);
    }
    if (listColumn_) listColumn_->show();
    if (auto *pane = pane_->viewIfLoaded()) pane->show();
    // A tile's call to action may be what brought the items back: the gallery goes once that click is over.
    hearthcore::Queue::main()->async([gallery = std::move(gallery)]() mutable { gallery.reset(); });
}

void VaultScreen::showSearch() {
    if (searchBar_) searchBar_->startSearch();
}

void VaultScreen::viewWillAppear() {
    ViewController::viewWillAppear();
    if (shareBanner_) shareBanner_->checkShareAchievementsPrompt();
}

void VaultScreen::viewDidAppear() {
    ViewController::viewDidAppear();
    showSearch();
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
    // A filter ends the search: the main list shows the new filter.
    if (id == MenuItemID::allItems || id == MenuItemID::trash || vaultItemTypeOf(id)) resetSearch();
    if (id == MenuItemID::allItems || id == MenuItemID::trash || vaultItemTypeOf(id)) showVaultItemsContent();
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
            if (services_.makeAchievementsContent) {
                showAchievementsContent();
                return true;
            }
            // The gallery opens in its own window: the filter shown stays.
            if (services_.showAchievements) services_.showAchievements();
            return false;
        case MenuItemID::shareYourBrom:
            // The gallery in its own window, wherever the sidebar's selection stands.
            if (services_.showAchievements) services_.showAchievements();
            return false;
        case MenuItemID::addNewDevice:
        case MenuItemID::divider:
            return true;
    }
    pane_->vaultItemControllerClearDetails();
    return true;
}

void VaultScreen::openItem(const std::string &uuid, bool edit, std::function<void(bool)> done) {
    std::weak_ptr<bool> alive = lifetime_.token();
    pane_->confirmLeavingCurrentItem([this, alive, uuid, edit, done](bool proceed) {
        if (alive.expired() || !proceed) {
            if (done) done(false);
            return;
        }
        // An item opened from elsewhere is shown in the main list, the search left.
        searchBar_->resetSearch();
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
    const bool toList = to && (to == list_.get() || (searchList_ && to == searchList_.get()));
    list_->setTableFocused(toList);
    if (searchList_) searchList_->setTableFocused(toList);
    searchBar_->setSearchBarFocused(to == searchBar_.get());
}

bool VaultScreen::moveFocusToList() {
    updateFocus(shownList().get());
    return true;
}

void VaultScreen::resetSearch() {
    searchBar_->resetSearch();
}

void VaultScreen::searchBarControllerShouldUpdateSearch(std::function<void(bool)> completion) {
    pane_->confirmLeavingCurrentItem(std::move(completion));
}

void VaultScreen::searchBarControllerFocusDidChange(hearthcore::screens::SearchBarController &bar,
                                                    hearthcore::screens::SearchResultList *list) {
    if (auto *results = dynamic_cast<SearchResults *>(list))
        updateFocus(results->list().get());
    else if (!list)
        updateFocus(&bar);
}

void VaultScreen::searchBarControllerDidPressDownArrow(hearthcore::screens::SearchBarController &bar) {
    if (&bar != searchBar_.get()) return;
    if (auto list = shownList(); !list->isEmpty()) updateFocus(list.get());
}

void VaultScreen::searchBarControllerShowSearchResults(
    const std::shared_ptr<hearthcore::screens::SearchResultList> &results) {
    const auto *search = dynamic_cast<const SearchResults *>(results.get());
    if (searchList_ || !search) return;
    searchList_ = search->list();
    // The search keeps to the sidebar's choice: one type, or the Trash.
    searchList_->searchTrash = list_->visibleItems == VisibleItems::trash;
    searchList_->setVaultItemType(list_->vaultItemType());
    view();
    listArea_->addWidget(searchList_->view());
    listArea_->setCurrentWidget(searchList_->view());
    pane_->setVaultItemController(searchList_, kListWidth);
}

void VaultScreen::searchBarControllerHideSearchResults() {
    if (!searchList_) return;
    auto search = std::move(searchList_);
    searchList_.reset();
    pane_->setVaultItemController(list_, kListWidth);
    // The item chosen among the results stays chosen in the main list.
    if (const auto chosen = search->selectedVaultItem())
        list_->selectVaultItem(chosen->itemUuid().str(), false);
    else
        list_->reselectActiveItem();
    if (QWidget *shown = search->viewIfLoaded()) {
        listArea_->removeWidget(shown);
        shown->hide();
    }
    listArea_->setCurrentWidget(list_->view());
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

void VaultScreen::changeAccountSetting(ChangeAccountSettingOption option) {
    std::weak_ptr<bool> alive = lifetime_.token();
    pane_->confirmLeavingCurrentItem([this, alive, option](bool confirmed) {
        if (alive.expired()) return;
        if (services_.showChangeAccountSetting) {
            services_.showChangeAccountSetting(confirmed, option);
            return;
        }
        if (!confirmed) return;
        QWidget *window = viewIfLoaded() ? viewIfLoaded()->window() : nullptr;
        if (window) changes_->open(option, window);
    });
}

void VaultScreen::showNewDeviceKeyProvideKeyWindow() {
    if (services_.showNewDeviceKeyProvideKeyWindow) services_.showNewDeviceKeyProvideKeyWindow();
}

}  // namespace quenlock
