// What the item list does besides showing rows: the item actions it shares with its owners, the stored sort
// order and the sort menu's marks, the type and query filters, the add-new menu's order, the item context
// menu's entries, opening an item in the helper, and saving and filling a freshly generated password. The
// rules are free functions; ItemListActions is the list's half that holds its three menus and acts on them.
// Main thread only.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Catalogue/BrowserAgent.h"
#include "Hearthcore/Core/Foundation/DateHelpers.h"
#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Core/Items/CreditCardItemService.h"
#include "Hearthcore/Core/Items/LoginItemService.h"
#include "Hearthcore/Core/Items/VaultItemFactoryService.h"
#include "Hearthcore/Core/Model/VaultItemType.h"
#include "Hearthcore/Core/Search/VaultItemsInteractor.h"
#include "Hearthcore/Desktop/Controls/Menu.h"
#include "Hearthcore/Screens/Detail/ItemDetailRules.h"
#include "Hearthcore/Screens/Generator/PasswordGeneratorController.h"
#include "Hearthcore/Screens/List/VaultItemList.h"

namespace hearthcore {
class HostResolverService;
}
namespace hearthcore::desktop {
class QLViewController;
}

namespace hearthcore::screens {

class QLSecureNoteViewModel;
class VaultItemController;
class VaultItemDetailController;
class VaultItemPopupTableCellView;

// The context menu's actions; the raw value is the entry's title.
enum class ContextMenuAction { edit, duplicate, copyPassword, logIn, trash, restore, deleteItem, selectAll };
// Every action, in menu order.
inline constexpr ContextMenuAction kContextMenuActions[] = {
    ContextMenuAction::edit,       ContextMenuAction::duplicate, ContextMenuAction::copyPassword,
    ContextMenuAction::logIn,      ContextMenuAction::trash,     ContextMenuAction::restore,
    ContextMenuAction::deleteItem, ContextMenuAction::selectAll};
// The entry title: "Edit", "Duplicate", "Copy Password", "Log In", "Move to Trash", "Restore",
// "Delete Permanently", "Select All".
QString rawValue(ContextMenuAction action);
std::optional<ContextMenuAction> contextMenuActionFromTitle(const QString &title);
inline constexpr const char *kContextMenuDummyTitle = "QLDummyItem";
// The context menu's entry titles in menu order.
std::vector<QString> contextMenuTitles();

// How an action reached the owner.
enum class VerbSource { keyDown, others };
struct VaultItemVerb {
    ContextMenuAction type;
    VerbSource source = VerbSource::others;
};

enum class QLAchieveSaveStyle { none, full, compact };

// The add-new menu's titles reordered so that the list's own type comes last (a stable sort by rank).
std::vector<QString> addNewMenuOrder(const std::vector<QString> &titles, VaultItemType listType);
inline constexpr const char *kAddNewSeparatorTitle = "separator";
// The sort menu's titles in menu order, and the entry a change of the sort order ticks (none: no change).
std::vector<QString> sortMenuTitles();
std::optional<int> sortMenuTick(SortType sort);

// The process's own store of the sort order ("currentSortType"); the app and the helper each keep theirs.
class SortOrderStore {
public:
    static constexpr const char *kKey = "currentSortType";
    virtual ~SortOrderStore() = default;
    virtual std::optional<std::string> read() const = 0;
    virtual void write(const std::string &rawValue) = 0;
    // The running program's own preferences suite.
    static std::shared_ptr<SortOrderStore> standard();
};
// A missing or unknown stored value reads as alphabetical.
SortType cachedSortType(const SortOrderStore &store);
void setCachedSortType(SortOrderStore &store, SortType type);

// A change of the type filter drops an unsaved placeholder unless the filter keeps its type.
bool typeFilterDropsPlaceholder(const std::optional<VaultItemType> &placeholderType,
                                const std::optional<VaultItemType> &newFilter);

// The order and type filter a query is run with.
struct QueryPlan {
    SortType sortType;
    std::optional<VaultItemType> typeFilter;
};
QueryPlan queryPlan(bool creditCardWidget, bool inApp, const std::optional<VaultItemType> &listType);

struct ContextMenuEntry {
    QString title;
    bool hidden = false;
    bool enabled = true;
};
// The entries of the item context menu, in order, with the dummy entry last.
std::vector<ContextMenuEntry> contextMenuEntries(bool inTrash, bool isLogin, bool isAvailable);
// Where the menu opens in the list: raised by its height when it would run off the window's bottom.
QPointF contextMenuPoint(QPointF pointInList, double yInWindow, double menuHeight);

// Opening an item in the helper: its details (or a note's view) are pushed once its content is decrypted.
struct ItemOpenerServices {
    std::shared_ptr<LoginItemService> logins;
    std::shared_ptr<CreditCardItemService> cards;
    // Makes the pane and the note view with the program's services.
    std::function<std::shared_ptr<VaultItemDetailController>()> makeDetail;
    std::function<std::shared_ptr<desktop::QLViewController>(const NoteItemPtr &, std::function<void()> ready)>
        makeNote;
    // Pushes a controller on the popup's navigation controller (animated, push transition).
    std::function<void(std::shared_ptr<desktop::QLViewController>)> push;
};
void openItemInHelper(const VaultItemPtr &item, bool widgetList, const ItemOpenerServices &services);

// Saving the generated password of the helper's generator as a new login for the page, then filling it.
struct GeneratedPasswordServices {
    std::shared_ptr<VaultItemFactoryService> factory;
    std::shared_ptr<HostResolverService> hosts;
    std::shared_ptr<BrowserAgentProtocol> browserAgent;
    std::function<Date()> now;
};
// The new login's name: the site's registrable name, else "Generated password – <date>".
std::string generatedPasswordItemName(const std::optional<std::string> &siteName, Date now);

class GeneratedPasswordFiller : public PasswordGeneratorControllerDelegate {
public:
    explicit GeneratedPasswordFiller(GeneratedPasswordServices services) : services_(std::move(services)) {}
    // The page the popup was opened for; nothing is saved without one, or outside the helper.
    std::optional<std::string> query;
    void passwordGeneratorControllerDidFillStringPassword(const std::string &password) override;

private:
    GeneratedPasswordServices services_;
};

// The list's second half: its context, sort and add-new menus, and what their entries, the add button, the
// navigator rows, a right click and the generator do. It acts through the list it belongs to (and its owner,
// the list's details delegate); the list owns it.
class ItemListActions final : public QObject {
    Q_OBJECT

public:
    explicit ItemListActions(VaultItemController &list);
    ~ItemListActions() override;

    // Builds the three menus, children of `parent`: the context menu (one entry per action, then the hidden
    // dummy), the sort menu (checkable) and the add-new menu (its three kinds and the separator).
    void makeMenus(QWidget &parent);
    desktop::QLMenu *contextMenu() const { return contextMenu_; }
    desktop::QLMenu *sortMenu() const { return sortMenu_; }
    desktop::QLMenu *addNewMenu() const { return addNewMenu_; }
    // Whether menus pop up on screen; tests prepare them without showing.
    bool showsMenus = true;

    // --- sorting and filters
    // Marks the entry of the order (alphabetical, recently added); any other order keeps the marks.
    void tickSortMenu(SortType sort);
    // A chosen sort entry: marks it alone, queries again in that order and stores it; a title that is no
    // order changes nothing and is logged.
    void updateSortType(const QString &title);
    void openSortMenu(QWidget *sender);
    // The type filter changed (the placeholder goes when it no longer fits), or the query did.
    void typeFilterChanged(std::optional<VaultItemType> type);
    void queryChanged();

    // --- the context menu (main app)
    // Prepares the menu for the active item and pops it up at `where` (the list view's coordinates; the
    // pointer without one); false when it does not open.
    bool openItemContextMenu(std::optional<QPoint> where = std::nullopt);
    // A chosen entry goes to the owner as an action; other titles are ignored.
    void handleContextMenuAction(const QString &title);
    // In the app, once the owner lets the list leave the shown item, selects the row and opens the menu.
    void tableCellViewRightButtonDown(VaultItemPopupTableCellView &row);

    // --- new items
    void addNewPressed(QWidget *sender);
    void sortMenuItems(VaultItemType type);
    void addNewItem(VaultItemType type);
    void discardNewItem();
    void addedNewItem(const VaultItemPtr &item);

    // --- opening
    // Shows the item through the owner; in the helper pushes its details once decrypted.
    void actionItemPressed(const VaultItemPtr &item);
    // A navigator row: the generator for `other`, else a list of that type, pushed inside the popup.
    void tableCellViewDidSelectType(VaultItemType type);
    // In the helper, with a query: saves the password as a new login named after the page's host, then fills
    // that login into the page.
    void passwordGeneratorControllerDidFillStringPassword(const std::string &password);

private:
    void popUp(desktop::QLMenu &menu, QWidget *in, QPoint at);
    void startNewItem(VaultItemType type);

    VaultItemController &list_;
    hearthcore::Lifetime lifetime_;
    QPointer<desktop::QLMenu> contextMenu_, sortMenu_, addNewMenu_;
};

}  // namespace hearthcore::screens
