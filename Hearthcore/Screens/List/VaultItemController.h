// The vault item list. In the main app it is the list column of the vault window, beside the detail pane,
// and its owner (the details delegate) shows, edits, creates and clears items for it. In the helper it is the
// content of the popup over the browser: picking a login or card fills it into the page, and navigator rows at
// the bottom open a list of one type or the password generator.
//
// Each list has its own interactor, which runs the query and the order; the list turns the interactor's result
// into rows (VaultItemList.h decides which), keeps the active item by its identity (itemUuid) across reloads,
// new revisions and uploads, moves a highlight with the arrows and sizes the popup from its rows. Its menus and
// the actions on items are its second half, ItemListActions (ItemListActions.h). Main thread only.
#pragma once

#include <QLabel>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Hearthcore/Core/Account/SyncService.h"
#include "Hearthcore/Core/Catalogue/BrowserAgent.h"
#include "Hearthcore/Core/Foundation/Disposable.h"
#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Core/Hosts/HostResolverService.h"
#include "Hearthcore/Core/Items/VaultItemFactoryService.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Core/Storage/VaultService.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/Controls/Menu.h"
#include "Hearthcore/Desktop/System/UrlOpener.h"
#include "Hearthcore/Desktop/Windows/Storyboard.h"
#include "Hearthcore/Desktop/Windows/ViewController.h"
#include "Hearthcore/Desktop/Windows/WindowSystem.h"
#include "Hearthcore/Screens/Common/FaviconService.h"
#include "Hearthcore/Screens/Common/VideoView.h"
#include "Hearthcore/Screens/List/ItemListActions.h"
#include "Hearthcore/Screens/List/VaultItemList.h"
#include "Hearthcore/Screens/List/VaultItemRows.h"
#include "Hearthcore/Screens/List/VaultTableView.h"

class QStandardItemModel;

namespace hearthcore::screens {

class EmptyVaultItemController;
class VaultItemController;

// The owner of a main-app list. Completions may be called later (after a confirmation, say).
class VaultItemControllerDetailsDelegate {
public:
    virtual ~VaultItemControllerDetailsDelegate() = default;
    virtual void vaultItemControllerShouldSelect(const VaultItemPtr &item, std::function<void(bool)> completion) = 0;
    virtual void vaultItemControllerShouldAddItem(VaultItemType type, std::function<void(bool)> completion) = 0;
    virtual void vaultItemControllerShow(const VaultItemPtr &item) = 0;
    virtual void vaultItemControllerEdit(const VaultItemPtr &item) = 0;
    virtual void vaultItemControllerOpen(const VaultItemPtr &item) = 0;
    virtual void vaultItemControllerClearDetails() = 0;
    virtual void vaultItemControllerShowNewItem(const NewVaultItemPtr &item) = 0;
    virtual void vaultItemControllerPerform(const VaultItemVerb &verb) = 0;
    virtual void vaultItemControllerUpdateEmptyState(bool isEmpty, std::optional<VaultItemType> type,
                                                     VisibleItems visibleItems) = 0;
    virtual void vaultItemControllerDidNavigateLeft(VaultItemController &list) = 0;
    virtual void vaultItemControllerDidBecomeActive(VaultItemController &list) = 0;
};

// What a list uses. The interactor is the list's own; the others may be absent where a program has none.
struct VaultItemControllerServices {
    std::shared_ptr<VaultItemsInteractor> interactor;
    std::shared_ptr<SyncService> syncService;
    std::shared_ptr<VaultService> vaultService;
    std::shared_ptr<AccountService> accountService;      // the main app's empty state follows the vault status
    std::shared_ptr<BrowserAgentProtocol> browserAgent;  // the helper fills through it
    std::shared_ptr<FaviconService> favicons;
    std::shared_ptr<SortOrderStore> sortOrder;
    // The helper saves a password generated for a page as a new login through these.
    std::shared_ptr<VaultItemFactoryService> itemFactory;
    std::shared_ptr<HostResolverService> hostResolver;
    // The wall clock the new login's dates come from; absent: the system's.
    std::function<Date()> now;
    desktop::WindowSystem *windows = nullptr;
    desktop::UrlOpener *urls = nullptr;
    // What opens an item in the helper (its details, a note's view); its push is the list's own. Without the
    // makers nothing opens.
    ItemOpenerServices opener;
    // Closes the popup after a fill; absent: the window of the list's view is closed.
    std::function<void()> closePopup;
};

class VaultItemController : public desktop::QLViewController,
                            public VaultItemPopupTableCellViewDelegate,
                            public QLTableViewDelegate,
                            public PasswordGeneratorControllerDelegate {
    Q_OBJECT

public:
    static constexpr const char *kIdentifier = "VaultItemController";
    static constexpr const char *kPasswordGeneratorIdentifier = "PasswordGeneratorController";

    static std::shared_ptr<VaultItemController> create(VaultItemControllerServices services);
    // Registers "VaultItemController": every list made from it gets a new interactor from `makeInteractor`.
    static void registerIn(desktop::Storyboard &storyboard, VaultItemControllerServices services,
                           std::function<std::shared_ptr<VaultItemsInteractor>()> makeInteractor);
    ~VaultItemController() override;

    // --- state the owner reads and sets
    void setDelegate(std::weak_ptr<VaultItemControllerDetailsDelegate> delegate) { delegate_ = std::move(delegate); }
    VisibleItems visibleItems = VisibleItems::all;
    std::optional<VaultItemType> vaultItemType() const { return vaultItemType_; }
    void setVaultItemType(std::optional<VaultItemType> type);
    const std::optional<std::string> &vaultItemQuery() const { return vaultItemQuery_; }
    void setVaultItemQuery(std::optional<std::string> query);
    bool searchTrash = false;
    bool tableFocused() const { return tableFocused_; }
    void setTableFocused(bool focused);
    NewVaultItemPtr newVaultItem;
    std::optional<std::string> pendingVaultItemIdentifier;
    bool isEmpty() const { return tableItems_.empty(); }
    bool isBrowserExtensionInitiated() const;
    SortType sortType() const { return sortType_; }
    SortType cachedSortType() const;
    void setCachedSortType(SortType sort);

    const TableItems &tableItems() const { return tableItems_; }
    const std::optional<std::string> &selectedVaultItemIdentifier() const { return selectedVaultItemIdentifier_; }
    QString firstAlphabeticalHeader() const { return firstAlphabeticalHeader_; }
    bool allowHover() const { return allowHover_; }

    // --- loading and changes
    void updateInteractor(SortType sort, std::optional<VaultItemType> type);
    void reloadData(VaultReloadTriggerType trigger);
    void flushVaultItems();
    void handleVaultItemChange(const VaultItemChange &change);
    void handleItemSynced(const VaultItemSynced &synced);
    void handleSyncStatus(const SyncStatusReport &report);

    // --- rows and size
    using desktop::ViewController::view;
    // Rows are made as they come into view and given up once they are far from it; a row far off screen has no
    // view.
    // The row view of the table showing `item` (none: a row without item); none when not made.
    VaultItemPopupTableCellView *view(const VaultItemPtr &item) const;
    // The view of a row; none for rows that have none (a row of kind `other`).
    QWidget *rowView(int row) const;
    double heightof(int row) const;
    double recalculateControllerHeight() const;
    void resize(std::optional<bool> animated);
    void updateFloatingHeader();
    bool isVerticalScrollerShown() const { return scrollerShown_; }

    // --- selection and keys
    void selectVaultItem(const std::string &identifier, bool edit);
    void reselectActiveItem();
    VaultItemPtr selectedVaultItem() const;
    void scrollRowToVisible(QWidget *rowView);
    void received(desktop::KeyEvent key) override;
    // The row the keys act on: in the helper the highlighted row (the first row until the arrows or the mouse
    // move it), in the main app the active row.
    VaultItemPopupTableCellView *highlightedView() const;
    std::vector<VaultItemPopupTableCellView *> hoverableViews() const;
    bool shouldSelectRow(int row) const;
    // The table's selected row, none without one.
    std::optional<int> selectedRow() const;

    // VaultItemPopupTableCellViewDelegate
    void tableCellViewDidSelect(VaultItemPopupTableCellView &row) override;
    void tableCellViewDidHighlightFromHover(VaultItemPopupTableCellView &row) override;
    bool respondsToRightButtonDown() const override { return true; }
    void tableCellViewRightButtonDown(VaultItemPopupTableCellView &row) override;
    bool respondsToActionItemPressed() const override { return true; }
    void actionItemPressed(const VaultItemPtr &item, VaultItemPopupTableCellView &row) override;

    // QLTableViewDelegate
    bool tableViewDidReceiveKey(QLTableView &table, const QKeyEvent &key) override;

    // PasswordGeneratorControllerDelegate: the generator the list opened made a password.
    void passwordGeneratorControllerDidFillStringPassword(const std::string &password) override;

    // --- the menus and the actions on items
    ItemListActions &actions() { return *actions_; }

    // --- empty, no results, hint
    void showEmptyVaultIfNecessary();
    // Shows the no-results panel and plays its video from the start (once, while the panel is hidden).
    void showNoResultsBrom();
    void updateInstructionalView(bool visible);

    // --- outlets
    QLTableView *tableView() const { return tableView_; }
    QWidget *fixedHeaderContainer() const { return fixedHeaderContainer_; }
    QLabel *fixedHeaderLabel() const { return fixedHeaderLabel_; }
    double fixedHeaderHeight() const { return fixedHeaderHeight_; }
    QWidget *noResultsContainer() const { return noResultsContainer_; }
    VideoView *noResultsVideoView() const { return noResultsVideoView_; }
    QWidget *addNewButtonContainer() const { return addNewButtonContainer_; }
    QLabel *instructionalLabel() const { return instructionalLabel_; }
    QWidget *instructionalView() const { return instructionalView_; }
    EmptyVaultItemController *emptyVaultItemController() const { return emptyVaultItemController_.get(); }

    // NavigatableViewController
    desktop::NavigationStyles navigatableViewControllerStyles() const override;
    std::optional<desktop::AccessoryButtonType> navigatableViewControllerAccessoryButtonType() const override;
    void navigatableViewControllerAccessoryButtonPressed() override;
    std::optional<QColor> navigatableViewControllerNavigationBarBackgroundColor() const override;
    void navigatableViewControllerEvent(desktop::NavigationEvent event) override;

protected:
    std::unique_ptr<desktop::QLView> loadView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class ItemListActions;
    explicit VaultItemController(VaultItemControllerServices services);
    void subscribe();
    void setSortType(SortType sort);
    void makeRows();
    void makeRowAt(int index);
    void releaseRowAt(int index);
    // The rows on screen, and with `margins` a few beyond either end.
    void ensureVisibleRows(bool margins = true);
    void ensureRowsOnScreenFirst();
    QWidget *makeRow(const TableItem &item);
    void setupCellView(VaultItemPopupTableCellView &view);
    VaultItemPopupTableCellView *getVaultItemCell(const VaultItemPtr &item);
    VaultItemTypeTableCellView *getNavigatorCell(VaultItemType type);
    VaultItemPopupTableCellView *getNewVaultItemCell();
    void activate(VaultItemPopupTableCellView *cell, bool deactivatingOthers);
    void updateSelectedIndex();
    void scrollToActiveItem();
    void scrollToRow(int row);
    void selectTableRow(std::optional<int> row);
    void tableViewSelectionDidChange();
    void highlightNextView(desktop::KeyEvent key);
    void highlightOnly(VaultItemPopupTableCellView *row);
    void navigateLeft();
    void fill(const VaultItemPtr &item);
    int rowOf(const QWidget *view) const;
    std::optional<int> firstVisibleRow() const;
    void attachPlaceholder();
    void askVaultStatus();
    void tellEmptyState(bool empty);
    void layoutOverlay();
    std::shared_ptr<VaultItemControllerDetailsDelegate> delegate() const { return delegate_.lock(); }

    VaultItemControllerServices services_;
    std::weak_ptr<VaultItemControllerDetailsDelegate> delegate_;
    std::shared_ptr<Disposable> vaultHandler_, syncHandler_, itemSyncedHandler_, vaultStatusHandler_;
    // Main app: the vault status as last heard (kNoVaultStatus: none yet), asked once, then followed through its
    // change notice, which comes on the account's queue and is taken in at once.
    static constexpr int kNoVaultStatus = -1;
    std::shared_ptr<std::atomic<int>> vaultStatus_ = std::make_shared<std::atomic<int>>(kNoVaultStatus);
    std::optional<VaultStatus> knownVaultStatus() const;
    // The emptiness to tell once the pending question answers; set while one is out.
    std::optional<bool> emptyAwaitingStatus_;

    TableItems tableItems_;
    std::vector<VaultItemPtr> vaultItems_;
    bool allowHover_ = false;
    std::optional<std::string> selectedVaultItemIdentifier_;
    QString firstAlphabeticalHeader_ = "A";
    QPointer<VaultItemPopupTableCellView> highlightRestoreCell_;
    bool didInitializeInteractor_ = false;
    SortType sortType_ = SortType::alphabetical;
    std::optional<VaultItemType> vaultItemType_;
    std::optional<std::string> vaultItemQuery_;
    bool tableFocused_ = false;
    bool forceScrollToActiveItem_ = false;
    bool userInteractionDetected_ = false;
    bool scrollerShown_ = false;
    bool selectingProgrammatically_ = false;
    double fixedHeaderHeight_ = HeightConstants::header;
    std::shared_ptr<EmptyVaultItemController> emptyVaultItemController_;
    hearthcore::Lifetime lifetime_;

    std::unique_ptr<ItemListActions> actions_;
    std::vector<QPointer<QWidget>> rows_;
    // The item rows' views taken off the table by a reload, by the item they show, until a row of the new
    // list shows that item again; those left over go at the reload's end.
    std::unordered_map<const VaultItem *, QPointer<VaultItemPopupTableCellView>> keptRows_;
    class RowKeeper;
    RowKeeper *rowKeeper_ = nullptr;
    // Counts the reloads' rows: the rows beyond the screen's ends that a reload leaves for later are made for
    // the latest reload only.
    std::uint64_t rowsMade_ = 0;
    QPointer<QLTableView> tableView_;
    QStandardItemModel *model_ = nullptr;
    QPointer<QWidget> fixedHeaderContainer_, noResultsContainer_, addNewButtonContainer_, instructionalView_;
    QPointer<VideoView> noResultsVideoView_;
    QPointer<QLabel> fixedHeaderLabel_, instructionalLabel_;
    QPointer<desktop::QLButton> addButton_, sortButton_;
};

}  // namespace hearthcore::screens
