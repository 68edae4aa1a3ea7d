// The decisions of the vault item lists, free of any widget: which rows a list shows and in which order, how
// tall each row and the whole list are, what the floating header reads, which item is active and which row the
// keys move to, the hint under an empty list and the empty-vault placeholder's content. The list controller
// (VaultItemController.h) and the placeholder (EmptyVaultItemController.h) show what these compute; the
// menus and the actions on items are the list's actions (ItemListActions.h).
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Hearthcore/Core/Model/VaultItem.h"
#include "Hearthcore/Core/Model/VaultItemType.h"
#include "Hearthcore/Core/Search/VaultItemsInteractor.h"
#include "Hearthcore/Desktop/Controls/KeyTable.h"
#include "Hearthcore/Desktop/Windows/Navigation.h"

namespace hearthcore::screens {

// Which set of items a list shows; the two widget lists belong to the helper's popup over a page field.
enum class VisibleItems { all, vaultItems, searchResults, widgetLogins, widgetCreditCards, trash };
bool isWidgetList(VisibleItems visible);

// The kind of a row; the raw values are the case names.
enum class CellType { header, navigator, newVaultItem, vaultItem, divider, other };
std::string_view rawValue(CellType type);

// Why a list reloads; decides what happens to the selection afterwards.
enum class VaultReloadTriggerType { manual, sync, search };

// An item the user started and has not saved yet.
class NewVaultItem {
public:
    explicit NewVaultItem(VaultItemType type) : vaultItemType_(type) {}
    VaultItemType vaultItemType() const { return vaultItemType_; }
    // "New Credit Card", "New Login", "New Note" or "New Item".
    QString defaultText() const;
    std::optional<QString> title, subtitle;

private:
    VaultItemType vaultItemType_;
};
using NewVaultItemPtr = std::shared_ptr<NewVaultItem>;

struct DividerRow {};
struct OtherRow {};

// One row of a list: a section title (header), an item type (navigator), the new item, an item, the divider,
// or anything else.
using TableItem = std::variant<QString, VaultItemType, NewVaultItemPtr, VaultItemPtr, DividerRow, OtherRow>;
using TableItems = std::vector<TableItem>;
CellType cellType(const TableItem &item);
// The item of a row; none for every other kind.
VaultItemPtr itemOf(const TableItem &item);

// Row heights and the empty list's height, in points.
struct HeightConstants {
    static constexpr double defaultRow = 60;
    static constexpr double header = 26;
    static constexpr double widgetNavigator = 54;
    static constexpr double extensionNavigator = 42;
    static constexpr double vaultItem = 54;
    static constexpr double emptyVaultItem = 291;
    static constexpr double divider = 1;
    static constexpr double widgetListCap = 432;
};

// What the rows are built from.
struct TableItemsInput {
    bool mainApp = false;
    VisibleItems visibleItems = VisibleItems::all;
    SortType sortType = SortType::alphabetical;
    NewVaultItemPtr newVaultItem;
    std::vector<AlphabeticalGroup> alphabeticalGroups;  // read under the alphabetical order
    std::vector<VaultItemPtr> unsortedItems;            // read under every other order
};
struct TableItemsResult {
    TableItems items;
    // In the main app a leading header leaves the rows: the floating header shows it instead.
    std::optional<QString> firstAlphabeticalHeader;
};
TableItemsResult buildTableItems(const TableItemsInput &input);

double rowHeight(const TableItem &item, VisibleItems visible);
// The most the list may grow to: 432 for the widget lists, else the popup's limit `extensionCap`.
double heightCap(VisibleItems visible, double extensionCap);
// The rows' heights summed and capped; 291 for no rows.
double controllerHeight(const TableItems &items, VisibleItems visible, double extensionCap);

// The text the interactor searches for. In the helper an empty query outside the search list shows the page's
// suggestions ("chrome://"), except for credit cards.
std::string interactorQueryText(bool extension, VisibleItems visible, std::optional<VaultItemType> type,
                                const std::optional<std::string> &query);

// The floating header's text; `firstVisibleRow` is none when the table shows no row.
QString floatingHeaderText(SortType sort, const TableItems &items, bool newItemShown,
                           std::optional<int> firstVisibleRow, const QString &firstAlphabeticalHeader);

// --- selection, by item identity
VaultItemPtr firstVaultItem(const TableItems &items);
// The first item whose itemUuid is `identifier`.
std::optional<int> indexOfItem(const TableItems &items, const std::string &identifier);
// The active item: none while a new item is shown, or when the identifier is none or matches no row.
VaultItemPtr activeItem(const TableItems &items, const std::optional<std::string> &selectedIdentifier,
                        bool newItemShown);
// The item before `active` among the items; none for the first or for no active item.
VaultItemPtr previousVaultItem(const TableItems &items, const VaultItemPtr &active);
// The row the table selection sits on while the list has focus: the active item's, else the new item's row.
// Never a header, a navigator or a divider.
std::optional<int> selectedRowFor(const TableItems &items, const VaultItemPtr &active);
// The next item row from `from` in steps of `step` (+1 or −1); none when there is none that way. Headers and
// every other kind of row are skipped.
std::optional<int> nextSelectableRow(const TableItems &items, std::optional<int> from, int step);
// Where the arrows move the highlight among `count` hoverable rows; `current` none: the first row.
int nextHighlightIndex(int count, std::optional<int> current, desktop::KeyEvent key);

// What the selection identifier becomes after an interactor change; `previous` is the item before the active
// one, taken on the rows before the reload.
std::optional<std::string> selectionAfterChange(const VaultItemChange &change,
                                                const std::optional<std::string> &selected,
                                                const VaultItemPtr &previous);
// The reload a change asks for; none for a change of order alone.
std::optional<VaultReloadTriggerType> reloadTriggerFor(const VaultItemChange &change, bool hasQuery);

// --- navigation
desktop::NavigationStyles stylesFor(VisibleItems visible);
// "Credit Cards", "Logins", "Secure Notes"; none for `other`.
std::optional<QString> titleFor(VaultItemType type);

// The main app's hint under an empty list; none hides it.
std::optional<QString> instructionalText(bool visible, VisibleItems visibleItems, std::optional<VaultItemType> type);

// --- the empty-vault placeholder
struct EmptyVaultContent {
    QString picture, title, info;
    double infoWidth = 0;
    QString buttonTitle;
    double buttonWidth = 0;          // 0: no button
    std::optional<std::string> url;  // what the button opens
};
// None for the sets and types no screen shows it for.
std::optional<EmptyVaultContent> emptyVaultContent(VisibleItems visible, std::optional<VaultItemType> type,
                                                   bool mainApp, bool extension);

}  // namespace hearthcore::screens
