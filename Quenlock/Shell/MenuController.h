// The sidebar of the vault screen: a one-column table of ten rows that filters the item list (All Items, Logins,
// Secure Notes, Credit Cards, Trash), switches the content to the achievements, or starts one of two actions
// (adding a new device, sharing the achievements), with two dividers between the groups; under it the Lock and
// Settings buttons. A row may carry a notification dot, switched on and off by the app's notices.
//
// The sidebar never changes the list itself: each choice goes to its delegate (the vault screen), which applies
// it. Before a choice leaves an item being edited, the delegate's content is asked; a "stay" puts the selection
// back. The rules are free functions beside the controller. Main thread only.
#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Hearthcore/Core/Account/SyncService.h"
#include "Hearthcore/Core/Engagement/AchievementService.h"
#include "Hearthcore/Core/Foundation/Disposable.h"
#include "Hearthcore/Core/Foundation/Event.h"
#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Core/Model/VaultItemType.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/Windows/ViewController.h"
#include "Hearthcore/Desktop/Windows/WindowSystem.h"
#include "Hearthcore/Screens/List/VaultTableView.h"
#include "Quenlock/Shell/MenuTableCellView.h"

class QStandardItemModel;

namespace quenlock {

class MainContentController;

// The rows' identities, in declaration order.
enum class MenuItemID {
    allItems,
    logins,
    secureNotes,
    creditCards,
    trash,
    achievements,
    addNewDevice,
    shareYourBrom,
    divider
};
inline constexpr MenuItemID kMenuItemIDs[] = {
    MenuItemID::allItems,     MenuItemID::logins,        MenuItemID::secureNotes,
    MenuItemID::creditCards,  MenuItemID::trash,         MenuItemID::achievements,
    MenuItemID::addNewDevice, MenuItemID::shareYourBrom, MenuItemID::divider};

// One row's description. The sidebar makes every row with no dot shown and no colours of its own.
struct MenuItem {
    std::optional<QString> name;
    std::optional<QString> iconPath;        // the image's name when the row is not selected
    std::optional<QString> iconActivePath;  // and when it is
    std::optional<bool> notificationAvailable;
    std::optional<QColor> notificationBadgeColor;
    std::optional<QColor> notificationBadgeBorderColor;
    std::optional<MenuItemID> itemID;
};

// --- the rules

// The table's rows in display order: the five filters, a divider, Achievements, a divider, the two actions.
const std::vector<MenuItemID> &menuItems();
// One description per id: title, icon and active icon.
std::map<MenuItemID, MenuItem> makeMenuItemInfo();
// 12 for a divider, 36 for every other row.
double menuRowHeight(MenuItemID id);
// What a proposed selection becomes: the current row when the proposal starts on a divider (or is out of range).
std::optional<int> allowedSelection(const std::vector<MenuItemID> &rows, std::optional<int> current, int proposed);
// The item type of a filter row (logins, secure notes, credit cards); none for every other row.
std::optional<hearthcore::VaultItemType> vaultItemTypeOf(std::optional<MenuItemID> id);
// The row of an item type: 1 plus its index among the types offered; none for a type not offered.
std::optional<int> rowOf(hearthcore::VaultItemType type);
// Whether a row starts an action instead of showing something (the selection returns to the previous row).
bool isActionRow(MenuItemID id);

// A key released in the table, by virtual key code: left is swallowed, right moves the focus to the list, down
// on Achievements is swallowed (below it lie a divider and the two actions), up and down move the selection
// (never onto a divider); anything else is the table's own.
enum class MenuKeyOutcome { notHandled, swallowed, moveFocusToList, moveSelection };
MenuKeyOutcome menuKeyOutcome(int keyCode, bool hasDelegate, std::optional<MenuItemID> selected);

// --- the notices that show and hide a row's dot

struct MenuItemNotification {
    MenuItemID id;
    bool visible;
};
// Raised by the app's achievement notices and by the sidebar itself after a sync; every sidebar follows it.
hearthcore::Event<MenuItemNotification> &menuItemNotifications();

// --- the controller

class MenuController;

class MenuControllerDelegate {
public:
    virtual ~MenuControllerDelegate();
    // The content that is asked before a choice leaves the item shown; none: nothing is asked.
    virtual MainContentController *mainContentController() const = 0;
    // A pane took the keyboard focus.
    virtual void updateFocus(hearthcore::desktop::ViewController *to) = 0;
    // A row was chosen; true when the sidebar shall show it as the selected one.
    virtual bool menuItemSelected(MenuItemID id) = 0;
    // The right arrow in the sidebar.
    virtual bool moveFocusToList() = 0;
    // The Add a New Device row.
    virtual void showNewDeviceKeyProvideKeyWindow() = 0;
};

struct MenuServices {
    std::shared_ptr<hearthcore::AccountService> accountService;
    std::shared_ptr<hearthcore::SyncService> syncService;
    std::shared_ptr<hearthcore::AchievementService> achievementService;
    hearthcore::desktop::WindowSystem *windows = nullptr;
    // Makes the settings window's content (the settings flow); none: the sidebar has no settings to show.
    std::function<std::shared_ptr<hearthcore::desktop::ViewController>()> makeSettings;
};

class MenuController final : public hearthcore::desktop::QLViewController,
                             public hearthcore::screens::QLTableViewDelegate {
    Q_OBJECT

public:
    static constexpr const char *kIdentifier = "menuController";
    static constexpr const char *kTableColumnIdentifier = "menuTableColumn";
    static constexpr const char *kTableCellViewIdentifier = "menuTableCellView";
    static constexpr int kWidth = 200;

    static std::shared_ptr<MenuController> create(MenuServices services);
    ~MenuController() override;

    // Held weakly.
    void setDelegate(std::weak_ptr<MenuControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    // The id at the selected row; none without a selection.
    std::optional<MenuItemID> selectedMenuItemID() const;
    // The item type of the selected filter row; none for every other row.
    std::optional<hearthcore::VaultItemType> selectedMenuItemType() const { return selectedMenuItemType_; }
    const std::map<MenuItemID, MenuItem> &menuItemInfo() const { return menuItemInfo_; }
    std::optional<int> selectedRow() const { return selectedRow_; }
    int previousSelectedRow() const { return previousSelectedRow_; }

    // Selects the first row holding the id (row 0 for an id the table does not hold; nothing for a divider),
    // then tells the delegate the sidebar took the focus. A change of selection is handled as a click.
    void selectMenuItem(MenuItemID id);
    // Selects the row of the type, unless All Items is selected and `unlessAllItems` is set, or the type's row
    // is selected already; a type not offered changes nothing.
    void selectMenuItem(hearthcore::VaultItemType type, bool unlessAllItems);
    // The selection a click on `row` proposes (what the table would do).
    void proposeSelection(int row);

    bool tableFocused() const { return tableFocused_; }
    void setTableFocused(bool focused);

    // The footer's buttons: the lock asks the content to leave its item first.
    void lockPressed();
    void settingsPressed() { showSettings(); }
    // Opens the settings window, or brings it to the front when it is open.
    void showSettings();
    void closeSettingsWindow();
    QWidget *settingsWindow() const { return settingsWindow_; }

    // A notice for a row's dot.
    void setNotificationBadge(MenuItemID id, bool visible);
    // After every change of the sync status: a dot on Achievements when an achievement is fresh and unrevealed.
    void syncStatusChanged();

    // The view of a row; none before the view loads.
    MenuTableCellView *rowView(int row) const;
    hearthcore::screens::QLTableView *tableView() const { return tableView_; }
    hearthcore::desktop::QLButton *lockButton() const { return lockButton_; }
    hearthcore::desktop::QLButton *settingsButton() const { return settingsButton_; }

    // QLTableViewDelegate
    void tableViewDidClickTableRow(hearthcore::screens::QLTableView &, int row) override;
    bool tableViewDidReceiveKey(hearthcore::screens::QLTableView &, const QKeyEvent &key) override;
    void tableViewWillBecomeFirstResponder(hearthcore::screens::QLTableView &) override;

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit MenuController(MenuServices services);
    void subscribe();
    void configure(MenuTableCellView &view, int row);
    void reloadData();
    // Puts the table's selection on `row` (none clears it) without handling it as a choice.
    void selectRowQuietly(std::optional<int> row);
    void selectRow(int row);
    void handleSelectionChange();
    void applySelection(std::optional<MenuItemID> id);
    void restorePreviousSelection(bool proceed, MenuItemID id);
    void refreshSelectedLook();
    void showAddNewDevice();
    std::shared_ptr<MenuControllerDelegate> delegate() const { return delegate_.lock(); }

    MenuServices services_;
    std::weak_ptr<MenuControllerDelegate> delegate_;
    std::map<MenuItemID, MenuItem> menuItemInfo_;
    std::optional<hearthcore::VaultItemType> selectedMenuItemType_;
    std::optional<int> selectedRow_;
    int previousSelectedRow_ = -1;
    bool ignoreTableSelectionChange_ = false;
    bool tableFocused_ = false;
    std::shared_ptr<hearthcore::Disposable> syncStatusChangeHandler_, notificationHandler_, appearanceHandler_;
    std::shared_ptr<hearthcore::desktop::ViewController> settings_;
    QPointer<QWidget> settingsWindow_;
    hearthcore::Lifetime lifetime_;
    std::shared_ptr<QPointer<MenuController>> guard_ = std::make_shared<QPointer<MenuController>>(this);

    QPointer<hearthcore::screens::QLTableView> tableView_;
    QStandardItemModel *model_ = nullptr;
    std::vector<QPointer<MenuTableCellView>> rows_;
    QPointer<hearthcore::desktop::QLButton> lockButton_, settingsButton_;
};

}  // namespace quenlock
