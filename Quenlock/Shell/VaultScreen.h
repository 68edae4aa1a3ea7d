// The screen of an unlocked vault: the sidebar, the item list and the item pane side by side. The sidebar's
// choice filters the list (All Items, one type, the Trash); the list's selection is shown in the pane, which
// reads the item's content through the item services, edits and saves it, and is asked before anything takes
// it away from an item with unsaved edits. Main thread only.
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
#include "Quenlock/Screens/VaultContent/VaultContentController.h"
#include "Screens/ItemControlsView.h"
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
};

// The pane beside the list is the vault's content screen.
using ItemPane = VaultContentController;

class VaultScreen final : public ViewController, public MenuControllerDelegate, public MainContentOwner {
    Q_OBJECT

public:
    static std::shared_ptr<VaultScreen> create(VaultScreenServices services);
    ~VaultScreen() override;

    bool allowsWindowResizing() const override { return true; }

    std::shared_ptr<MenuController> menu() const { return menu_; }
    std::shared_ptr<hearthcore::screens::VaultItemController> list() const { return list_; }
    std::shared_ptr<ItemPane> pane() const { return pane_; }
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
    std::shared_ptr<hearthcore::screens::VaultItemController> searchList() const override { return nullptr; }
    void focusMenu() override;
    void selectMenuItemOfType(hearthcore::VaultItemType type) override;
    void resetSearch() override {}
    void setUIHidden(bool hidden) override;

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;
    void viewDidLoad() override;

private:
    explicit VaultScreen(VaultScreenServices services);
    void applyFilter(hearthcore::screens::VisibleItems visible, std::optional<hearthcore::VaultItemType> type);
    void connectMenuBar();

    VaultScreenServices services_;
    std::shared_ptr<MenuController> menu_;
    std::shared_ptr<hearthcore::screens::VaultItemController> list_;
    std::shared_ptr<ItemPane> pane_;
    QPointer<AppMenuBar> menuBar_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quenlock
