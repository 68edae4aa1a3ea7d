// The screen of an unlocked vault: the sidebar, the item list with the search field above it, and the item pane
// side by side. The sidebar's choice filters the list (All Items, one type, the Trash); a search shows its
// results in a list of their own over the main list, within the sidebar's filter; the list's selection is shown
// in the pane, which reads the item's content through the item services, edits and saves it, and is asked before
// anything takes it away from an item with unsaved edits (a search among them). Main thread only.
#pragma once

#include <QHBoxLayout>
#include <QPointer>
#include <QStackedWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Hearthcore/Core/Catalogue/ServiceContainer.h"
#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Core/Items/CreditCardItemService.h"
#include "Hearthcore/Core/Items/LoginItemService.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Desktop/System/UrlOpener.h"
#include "Hearthcore/Desktop/Windows/WindowSystem.h"
#include "Hearthcore/Screens/Detail/ItemControlsView.h"
#include "Hearthcore/Screens/Detail/SecureNoteViewController.h"
#include "Hearthcore/Screens/Detail/VaultItemDetailController.h"
#include "Hearthcore/Screens/List/SearchBarController.h"
#include "Hearthcore/Screens/List/VaultItemController.h"
#include "Quenlock/Screens/Common/AppViewController.h"
#include "Quenlock/Screens/Settings/FeedbackViewController.h"
#include "Quenlock/Screens/Settings/SettingsScreens.h"
#include "Quenlock/Screens/VaultContent/ShareBanner.h"
#include "Quenlock/Screens/VaultContent/VaultContentController.h"
#include "Quenlock/Shell/AppMenuBar.h"
#include "Quenlock/Shell/MainContent.h"
#include "Quenlock/Shell/MainWindowPresentationView.h"
#include "Quenlock/Shell/MenuController.h"

class QLabel;

namespace quenlock {

// What the vault screen works with; every one may be absent (the screen then shows less).
struct VaultScreenServices {
    std::shared_ptr<hearthcore::ServiceContainer> container;
    hearthcore::desktop::WindowSystem *windows = nullptr;
    hearthcore::desktop::UrlOpener *urls = nullptr;
    // The list's interactor; by default a new one from the container.
    std::shared_ptr<hearthcore::VaultItemsInteractor> interactor;
    // Opens the window that gives the account's key to another device (the main window's; none: nothing).
    std::function<void()> showNewDeviceKeyProvideKeyWindow;
    // A new interactor for each search's result list; by default a new one from the container.
    std::function<std::shared_ptr<hearthcore::VaultItemsInteractor>()> makeSearchInteractor;
    // Opens the backup kit's window (the menu's Create Backup Kit).
    std::function<void()> createBackupKit;
    // The main window's commands the menu bar reaches: a new item (of the sidebar's type, or of the type
    // given), an action on the item shown, the extension's window, the change of the e-mail address or master
    // password once leaving the item shown has been answered (none: the screen opens the change itself).
    std::function<void(bool useSelectedType, std::optional<hearthcore::VaultItemType> type)> createNewVaultItem;
    std::function<void(const hearthcore::screens::VaultItemVerb &verb)> performVaultItemAction;
    std::function<void()> showPutBromInBrowser;
    std::function<void(bool proceed, ChangeAccountSettingOption option)> showChangeAccountSetting;
    // Opens the export window (the menu's Export and the account settings' Export Items).
    std::function<void()> exportItems;
    // Opens the achievements gallery in a window of its own.
    std::function<void()> showAchievements;
    // The gallery the sidebar's Achievements row shows in place of the list and the pane (its tiles' calls to
    // action act there); none: the row opens it through showAchievements.
    std::function<std::shared_ptr<ViewController>()> makeAchievementsContent;
    // Celebrates what a saved new item earned.
    std::function<void(const std::vector<hearthcore::AchievementID> &)> presentAchievements;
    // Opens the import window (the menu's Import…).
    std::function<void()> showImport;
    // Opens the social share prompt for the in-app message (the share banner's own button).
    std::function<void(const hearthcore::InAppMessagePtr &)> openSharePrompt;
};

// The pane beside the list is the vault's content screen.
using ItemPane = VaultContentController;

class VaultScreen final : public ViewController,
                          public MenuControllerDelegate,
                          public MainContentOwner,
                          public hearthcore::screens::SearchBarControllerDelegate {
    Q_OBJECT

public:
    static std::shared_ptr<VaultScreen> create(VaultScreenServices services);
    ~VaultScreen() override;

    bool allowsWindowResizing() const override { return true; }

    std::shared_ptr<MenuController> menu() const { return menu_; }
    // The overlay right of the sidebar on which the achievements are presented (once the view is loaded).
    MainWindowPresentationView *presentationView() const { return presentationView_; }
    std::shared_ptr<hearthcore::screens::VaultItemController> list() const { return list_; }
    std::shared_ptr<ItemPane> pane() const { return pane_; }
    std::shared_ptr<hearthcore::screens::SearchBarController> searchBar() const { return searchBar_; }
    AppMenuBar *menuBar() const { return menuBar_; }
    // The feedback form's window (the menu's Send Feedback).
    FeedbackWindows *feedbackWindows() const { return feedback_.get(); }
    // What the menu bar's rules read now.
    AppMenuState menuState() const;
    // The share-achievements banner over the screen's bottom trailing corner (once the view is loaded).
    ShareBannerController *shareBanner() const { return shareBanner_.get(); }

    // Shows the item of the uuid in the pane, with the list on All Items, after leaving the item shown (which
    // may ask first); `edit` opens it in edit mode. False when the list holds no such item.
    void openItem(const std::string &uuid, bool edit, std::function<void(bool)> done = {});
    // A new item of the type in the pane, in edit mode, once the item shown may be left.
    void addNewItem(hearthcore::VaultItemType type);
    // The search field takes the keyboard.
    void showSearch();
    // The gallery in place of the list and the pane, and the list and the pane back again.
    void showAchievementsContent();
    void showVaultItemsContent();
    const std::shared_ptr<ViewController> &achievementsContent() const { return achievements_; }

    // MenuControllerDelegate
    MainContentController *mainContentController() const override { return pane_.get(); }
    void updateFocus(hearthcore::desktop::ViewController *to) override;
    bool menuItemSelected(MenuItemID id) override;
    bool moveFocusToList() override;
    void showNewDeviceKeyProvideKeyWindow() override;

    // MainContentOwner
    bool isShowingVaultItems() const override { return true; }
    std::shared_ptr<hearthcore::screens::VaultItemController> mainList() const override { return list_; }
    std::shared_ptr<hearthcore::screens::VaultItemController> searchList() const override { return searchList_; }
    void focusMenu() override;
    void selectMenuItemOfType(hearthcore::VaultItemType type) override;
    void resetSearch() override;
    void setUIHidden(bool hidden) override;

    // SearchBarControllerDelegate
    void searchBarControllerShouldUpdateSearch(std::function<void(bool)> completion) override;
    void searchBarControllerFocusDidChange(hearthcore::screens::SearchBarController &bar,
                                           hearthcore::screens::SearchResultList *list) override;
    void searchBarControllerDidPressDownArrow(hearthcore::screens::SearchBarController &bar) override;
    void searchBarControllerShowSearchResults(
        const std::shared_ptr<hearthcore::screens::SearchResultList> &list) override;
    void searchBarControllerHideSearchResults() override;

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;
    void viewDidLoad() override;
    // The share banner asks for its message as the screen is about to appear.
    void viewWillAppear() override;
    // The search field takes the keyboard as the screen appears.
    void viewDidAppear() override;

private:
    explicit VaultScreen(VaultScreenServices services);
    void applyFilter(hearthcore::screens::VisibleItems visible, std::optional<hearthcore::VaultItemType> type);
    void connectMenuBar();
    // The change of the e-mail address or the master password, after leaving the item shown.
    void changeAccountSetting(ChangeAccountSettingOption option);
    std::shared_ptr<hearthcore::screens::SearchResultList> makeSearchResults();
    // The list the pane follows: the search results while a search shows them, else the main list.
    std::shared_ptr<hearthcore::screens::VaultItemController> shownList() const {
        return searchList_ ? searchList_ : list_;
    }

    VaultScreenServices services_;
    std::unique_ptr<ChangeAccountSettingWindows> changes_;
    std::unique_ptr<FeedbackWindows> feedback_;
    std::shared_ptr<MenuController> menu_;
    QPointer<MainWindowPresentationView> presentationView_;
    std::shared_ptr<hearthcore::screens::VaultItemController> list_;
    std::shared_ptr<ItemPane> pane_;
    std::shared_ptr<hearthcore::screens::SearchBarController> searchBar_;
    std::shared_ptr<hearthcore::screens::VaultItemController> searchList_;
    QPointer<QStackedWidget> listArea_;
    QPointer<QWidget> listColumn_;
    QPointer<QHBoxLayout> contentRow_;
    std::shared_ptr<ViewController> achievements_;
    QPointer<AppMenuBar> menuBar_;
    std::unique_ptr<ShareBannerController> shareBanner_;
    hearthcore::Lifetime lifetime_;
};

}  // namespace quenlock
