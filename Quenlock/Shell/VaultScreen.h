// The screen of an unlocked vault: the sidebar, the item list with the search field above it, and the item pane
// side by side. The sidebar's choice filters the list (All Items, one type, the Trash); a search shows its
// results in a list of their own over the main list, within the sidebar's filter; the list's selection is shown
// in the pane, which reads the item's content through the item services, edits and saves it, and is asked before
// anything takes it away from an item with unsaved edits (a search among them). Main thread only.
#pragma once

#include <QPointer>
#include <QStackedWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "AppMenuBar.h"
#include "Core/Catalogue/ServiceContainer.h"
#include "Core/Items/CreditCardItemService.h"
#include "Core/Items/LoginItemService.h"
#include "Core/Storage/AccountService.h"
#include "Desktop/UrlOpener.h"
#include "Desktop/WindowSystem.h"
#include "MainContent.h"
#include "MenuController.h"
#include "Quenlock/Screens/Settings/SettingsScreens.h"
#include "Screens/ItemControlsView.h"
#include "Screens/SearchBarController.h"
#include "Screens/SecureNoteViewController.h"
#include "Screens/VaultItemController.h"
#include "Screens/VaultItemDetailController.h"
#include "ViewController.h"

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
};

// The pane beside the list: nothing chosen, a login or card in the item form with its Edit / Save / Cancel
// bar, or a note.
class ItemPane final : public ViewController,
                       public MainContentController,
                       public hearthcore::screens::VaultItemControllerDetailsDelegate,
                       public hearthcore::screens::VaultItemDetailControllerDelegate {
    Q_OBJECT

public:
    static std::shared_ptr<ItemPane> create(VaultScreenServices services);
    ~ItemPane() override;

    // MainContentController
    std::shared_ptr<hearthcore::desktop::ViewController> viewController() override;
    void setOwner(std::weak_ptr<MainContentOwner> owner) override { owner_ = std::move(owner); }
    void setVaultItemController(std::shared_ptr<hearthcore::screens::VaultItemController> list,
                                std::optional<double> width) override;
    std::shared_ptr<hearthcore::screens::VaultItemController> vaultItemController() const override {
        return list_.lock();
    }
    void showActiveViewController(std::shared_ptr<hearthcore::desktop::ViewController> controller,
                                  bool showList) override;
    std::shared_ptr<hearthcore::desktop::ViewController> activeViewController() const override { return active_; }
    void showItemPane() override;
    void setItemPaneHidden(bool hidden) override;
    void setControlsHidden(bool hidden) override;
    void confirmLeavingCurrentItem(std::function<void(bool)> completion) override;
    void performVerb(const hearthcore::screens::VaultItemVerb &verb) override;

    // VaultItemControllerDetailsDelegate
    void vaultItemControllerShouldSelect(const hearthcore::VaultItemPtr &item,
                                         std::function<void(bool)> completion) override;
    void vaultItemControllerShouldAddItem(hearthcore::VaultItemType type,
                                          std::function<void(bool)> completion) override;
    void vaultItemControllerShow(const hearthcore::VaultItemPtr &item) override;
    void vaultItemControllerEdit(const hearthcore::VaultItemPtr &item) override;
    void vaultItemControllerOpen(const hearthcore::VaultItemPtr &item) override { vaultItemControllerShow(item); }
    void vaultItemControllerClearDetails() override;
    void vaultItemControllerShowNewItem(const hearthcore::screens::NewVaultItemPtr &) override {}
    void vaultItemControllerPerform(const hearthcore::screens::VaultItemVerb &verb) override { performVerb(verb); }
    void vaultItemControllerUpdateEmptyState(bool isEmpty, std::optional<hearthcore::VaultItemType> type,
                                             hearthcore::screens::VisibleItems visibleItems) override;
    void vaultItemControllerDidNavigateLeft(hearthcore::screens::VaultItemController &list) override;
    void vaultItemControllerDidBecomeActive(hearthcore::screens::VaultItemController &) override {}

    // VaultItemDetailControllerDelegate
    void vaultItemDetailControllerDidSave(const hearthcore::VaultItemPtr &stored,
                                          const hearthcore::VaultItemPtr &old) override;

    // Edit, Save and Cancel as the bar's buttons do them.
    void edit();
    void save(std::function<void(bool stored)> done = {});
    void cancelEditing();

    // The item shown (none: the placeholder), and its uuid.
    hearthcore::VaultItemPtr shownItem() const { return shown_; }
    std::shared_ptr<hearthcore::screens::VaultItemDetailController> detail() const { return detail_; }
    std::shared_ptr<hearthcore::screens::QXSecureNoteViewController> note() const { return note_; }
    hearthcore::screens::QLItemControlsView *controls() const { return controls_; }
    QLabel *placeholderLabel() const { return placeholder_; }
    // Whether the item shown has edits that are not saved.
    bool hasUnsavedEdits() const;
    // Called each time an item's content was read and the item is on screen.
    std::function<void(const hearthcore::VaultItemPtr &)> onItemShown;

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;

private:
    explicit ItemPane(VaultScreenServices services);
    template <class T>
    std::shared_ptr<T> service() const {
        return services_.container ? services_.container->resolve<T>() : nullptr;
    }
    void showDetail(const hearthcore::VaultItemPtr &item, bool edit);
    void showNote(const hearthcore::NoteItemPtr &item);
    void putInPane(QWidget *view);
    void updateControls();
    void showPlaceholder(const QString &text);

    VaultScreenServices services_;
    std::weak_ptr<MainContentOwner> owner_;
    std::weak_ptr<hearthcore::screens::VaultItemController> list_;
    std::shared_ptr<hearthcore::desktop::ViewController> active_;
    hearthcore::VaultItemPtr shown_;
    std::shared_ptr<hearthcore::screens::VaultItemDetailController> detail_;
    std::shared_ptr<hearthcore::screens::QXSecureNoteViewController> note_;
    std::uint64_t request_ = 0;
    // The item whose content is being read.
    std::optional<std::string> loading_;
    QPointer<QStackedWidget> stack_;
    QPointer<QWidget> itemArea_, itemHolder_;
    QPointer<QLabel> placeholder_;
    QPointer<hearthcore::screens::QLItemControlsView> controls_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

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
    std::shared_ptr<hearthcore::screens::VaultItemController> list() const { return list_; }
    std::shared_ptr<ItemPane> pane() const { return pane_; }
    std::shared_ptr<hearthcore::screens::SearchBarController> searchBar() const { return searchBar_; }
    AppMenuBar *menuBar() const { return menuBar_; }
    // What the menu bar's rules read now.
    AppMenuState menuState() const;

    // Shows the item of the uuid in the pane, with the list on All Items, after leaving the item shown (which
    // may ask first); `edit` opens it in edit mode. False when the list holds no such item.
    void openItem(const std::string &uuid, bool edit, std::function<void(bool)> done = {});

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
    std::shared_ptr<MenuController> menu_;
    std::shared_ptr<hearthcore::screens::VaultItemController> list_;
    std::shared_ptr<ItemPane> pane_;
    std::shared_ptr<hearthcore::screens::SearchBarController> searchBar_;
    std::shared_ptr<hearthcore::screens::VaultItemController> searchList_;
    QPointer<QStackedWidget> listArea_;
    QPointer<AppMenuBar> menuBar_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quenlock
