#include "Hearthcore/Screens/List/VaultItemList.h"

#include <algorithm>

namespace hearthcore::screens {

bool isWidgetList(VisibleItems visible) {
    return visible == VisibleItems::widgetLogins || visible == VisibleItems::widgetCreditCards;
}

std::string_view rawValue(CellType type) {
    switch (type) {
        case CellType::header:
            return "header";
        case CellType::navigator:
            return "navigator";
        case CellType::newVaultItem:
            return "newVaultItem";
        case CellType::vaultItem:
            return "vaultItem";
        case CellType::divider:
            return "divider";
        case CellType::other:
            return "other";
    }
    return "other";
}

QString NewVaultItem::defaultText() const {
    switch (vaultItemType_) {
        case VaultItemType::creditCardItem:
            return "New Credit Card";
        case VaultItemType::loginItem:
            return "New Login";
        case VaultItemType::noteItem:
            return "New Note";
        case VaultItemType::other:
            return "New Item";
    }
    return "New Item";
}

CellType cellType(const TableItem &item) {
    struct Kind {
        CellType operator()(const QString &) const { return CellType::header; }
        CellType operator()(VaultItemType) const { return CellType::navigator; }
        CellType operator()(const NewVaultItemPtr &) const { return CellType::newVaultItem; }
        CellType operator()(const VaultItemPtr &) const { return CellType::vaultItem; }
        CellType operator()(DividerRow) const { return CellType::divider; }
        CellType operator()(OtherRow) const { return CellType::other; }
    };
    return std::visit(Kind{}, item);
}

VaultItemPtr itemOf(const TableItem &item) {
    if (const auto *vaultItem = std::get_if<VaultItemPtr>(&item)) return *vaultItem;
    return nullptr;
}

TableItemsResult buildTableItems(const TableItemsInput &input) {
    TableItemsResult result;
    TableItems &items = result.items;
    if (input.newVaultItem) items.emplace_back(input.newVaultItem);
    const VisibleItems visible = input.visibleItems;
    const bool listsBelow =
        visible == VisibleItems::all || visible == VisibleItems::trash || visible == VisibleItems::widgetLogins;
    if (input.sortType == SortType::alphabetical) {
        for (const auto &group : input.alphabeticalGroups) {
            if (visible != VisibleItems::widgetCreditCards) items.emplace_back(QString::fromStdString(group.letter));
            for (const auto &item : group.list) items.emplace_back(item);
        }
    } else {
        for (const auto &item : input.unsortedItems) items.emplace_back(item);
        if (listsBelow && !input.unsortedItems.empty()) items.emplace_back(DividerRow{});
    }
    if (!input.mainApp && listsBelow) {
        if (visible != VisibleItems::widgetLogins)
            for (VaultItemType type : vaultitemtype::availableVaultItemTypes) items.emplace_back(type);
        items.emplace_back(VaultItemType::other);
    }
    if (input.mainApp && !items.empty()) {
        if (const auto *title = std::get_if<QString>(&items.front())) {
            result.firstAlphabeticalHeader = *title;
            items.erase(items.begin());
        }
    }
    return result;
}

double rowHeight(const TableItem &item, VisibleItems visible) {
    switch (cellType(item)) {
        case CellType::header:
            return HeightConstants::header;
        case CellType::navigator:
            return isWidgetList(visible) ? HeightConstants::widgetNavigator : HeightConstants::extensionNavigator;
        case CellType::vaultItem:
            return HeightConstants::vaultItem;
        case CellType::divider:
            return HeightConstants::divider;
        case CellType::newVaultItem:
        case CellType::other:
            return HeightConstants::defaultRow;
    }
    return HeightConstants::defaultRow;
}

double heightCap(VisibleItems visible, double extensionCap) {
    return isWidgetList(visible) ? HeightConstants::widgetListCap : extensionCap;
}

double controllerHeight(const TableItems &items, VisibleItems visible, double extensionCap) {
    if (items.empty()) return HeightConstants::emptyVaultItem;
    double sum = 0;
    for (const auto &item : items) sum += rowHeight(item, visible);
    return std::min(sum, heightCap(visible, extensionCap));
}

std::string interactorQueryText(bool extension, VisibleItems visible, std::optional<VaultItemType> type,
                                const std::optional<std::string> &query) {
    if (extension && visible != VisibleItems::searchResults && query && query->empty())
        return type == VaultItemType::creditCardItem ? std::string() : std::string("chrome://");
    return query.value_or("");
}

QString floatingHeaderText(SortType sort, const TableItems &items, bool newItemShown,
                           std::optional<int> firstVisibleRow, const QString &firstAlphabeticalHeader) {
    switch (sort) {
        case SortType::recentlyUsed:
            return "Recently Used";
        case SortType::recentlyAdded:
            return "Recently Added";
        case SortType::mostRelevant:
            return "Most Relevant";
        case SortType::alphabetical:
            break;
    }
    if (newItemShown || !firstVaultItem(items)) return {};
    if (!firstVisibleRow || *firstVisibleRow <= 0) return firstAlphabeticalHeader;
    const int start = std::min(*firstVisibleRow, int(items.size())) - 1;
    for (int i = start; i >= 0; --i)
        if (const auto *title = std::get_if<QString>(&items[std::size_t(i)])) return *title;
    return firstAlphabeticalHeader;
}

VaultItemPtr firstVaultItem(const TableItems &items) {
    for (const auto &item : items)
        if (auto vaultItem = itemOf(item)) return vaultItem;
    return nullptr;
}

std::optional<int> indexOfItem(const TableItems &items, const std::string &identifier) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (auto item = itemOf(items[i]); item && item->itemUuid() == identifier) return int(i);
    return std::nullopt;
}

VaultItemPtr activeItem(const TableItems &items, const std::optional<std::string> &selectedIdentifier,
                        bool newItemShown) {
    if (newItemShown || !selectedIdentifier) return nullptr;
    const auto index = indexOfItem(items, *selectedIdentifier);
    return index ? itemOf(items[std::size_t(*index)]) : nullptr;
}

VaultItemPtr previousVaultItem(const TableItems &items, const VaultItemPtr &active) {
    if (!active) return nullptr;
    VaultItemPtr before;
    for (const auto &row : items) {
        auto item = itemOf(row);
        if (!item) continue;
        if (item == active) return before;
        before = item;
    }
    return nullptr;
}

std::optional<int> selectedRowFor(const TableItems &items, const VaultItemPtr &active) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        const CellType type = cellType(items[i]);
        if (active ? itemOf(items[i]) == active : type == CellType::newVaultItem) return int(i);
    }
    return std::nullopt;
}

std::optional<int> nextSelectableRow(const TableItems &items, std::optional<int> from, int step) {
    const int count = int(items.size());
    int i = from ? *from + step : (step > 0 ? 0 : count - 1);
    for (; i >= 0 && i < count; i += step)
        if (cellType(items[std::size_t(i)]) == CellType::vaultItem) return i;
    return std::nullopt;
}

int nextHighlightIndex(int count, std::optional<int> current, desktop::KeyEvent key) {
    if (count <= 0) return 0;
    if (!current || *current < 0 || *current >= count) return 0;
    const int i = *current;
    if (key == desktop::KeyEvent::arrowDown) return std::min(i + 1, count - 1);
    if (key == desktop::KeyEvent::arrowUp) return std::max(i - 1, 0);
    return i;
}

std::optional<std::string> selectionAfterChange(const VaultItemChange &change,
                                                const std::optional<std::string> &selected,
                                                const VaultItemPtr &previous) {
    switch (change.kind) {
        case VaultItemChange::Kind::updateItem:
            if (change.item && change.newItem && selected == change.item->itemUuid()) return change.newItem->itemUuid();
            return selected;
        case VaultItemChange::Kind::removeItem:
            if (change.item && selected == change.item->itemUuid()) {
                if (previous) return previous->itemUuid();
                return std::nullopt;
            }
            return selected;
        default:
            return selected;
    }
}

std::optional<VaultReloadTriggerType> reloadTriggerFor(const VaultItemChange &change, bool hasQuery) {
    switch (change.kind) {
        case VaultItemChange::Kind::sort:
            return std::nullopt;
        case VaultItemChange::Kind::query:
            return hasQuery ? VaultReloadTriggerType::search : VaultReloadTriggerType::manual;
        default:
            return VaultReloadTriggerType::manual;
    }
}

desktop::NavigationStyles stylesFor(VisibleItems visible) {
    using S = desktop::NavigationStyles;
    switch (visible) {
        case VisibleItems::widgetLogins:
        case VisibleItems::widgetCreditCards:
            return S(S::coordinatesTransition);
        case VisibleItems::vaultItems:
            return S(S::showsTopBar | S::showsNavigationBar | S::showsBottomBar | S::coordinatesTransition);
        case VisibleItems::searchResults:
            return S(S::showsTopBar | S::coordinatesTransition);
        case VisibleItems::all:
        case VisibleItems::trash:
            return S(S::showsTopBar | S::showsBottomBar | S::coordinatesTransition);
    }
    return {};
}

std::optional<QString> titleFor(VaultItemType type) {
    switch (type) {
        case VaultItemType::creditCardItem:
            return QString("Credit Cards");
        case VaultItemType::loginItem:
            return QString("Logins");
        case VaultItemType::noteItem:
            return QString("Secure Notes");
        case VaultItemType::other:
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> instructionalText(bool visible, VisibleItems visibleItems, std::optional<VaultItemType> type) {
    if (!visible || visibleItems == VisibleItems::trash || visibleItems == VisibleItems::searchResults) return {};
    const QString lead = "Click the + icon below to add ";
    if (!type) return lead + "an item";
    switch (*type) {
        case VaultItemType::creditCardItem:
            return lead + "a credit card";
        case VaultItemType::loginItem:
            return lead + "a login";
        case VaultItemType::noteItem:
            return lead + "a note";
        case VaultItemType::other:
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<EmptyVaultContent> emptyVaultContent(VisibleItems visible, std::optional<VaultItemType> type,
                                                   bool mainApp, bool extension) {
    EmptyVaultContent content;
    if (type == VaultItemType::loginItem) content.url = "Quenlock://import";
    if (type == VaultItemType::creditCardItem || type == VaultItemType::noteItem)
        content.url = "Quenlock://new?type=" + std::string(vaultitemtype::rawValue(*type));
    if (visible == VisibleItems::all) {
        content.picture = "allItemsBrom";
        content.info = "Your Brom is ready to remember and secure all your items.";
        content.infoWidth = 263;
        return content;
    }
    if (visible == VisibleItems::trash) {
        content.picture = "trashBrom";
        content.title = "Digging through the trash?";
        content.info = "If you delete items, they'll appear here until you permanently delete them.";
        content.infoWidth = 367;
        return content;
    }
    if (visible != VisibleItems::vaultItems && visible != VisibleItems::widgetCreditCards) return std::nullopt;
    if (!type || *type == VaultItemType::other) return std::nullopt;
    auto width = [mainApp](double app, double elsewhere) { return mainApp ? app : elsewhere; };
    switch (*type) {
        case VaultItemType::creditCardItem:
            content.picture = "creditCardsBrom";
            content.title = "Add Credit Cards";
            content.info = QString::fromUtf8("Don\u2019t get off the couch to get your credit card ever again.");
            content.infoWidth = width(303, 267);
            content.buttonTitle = "Add a credit card";
            content.buttonWidth = width(180, 143);
            break;
        case VaultItemType::loginItem:
            content.picture = "loginsBrom";
            content.title = "Logins";
            content.info = "Get started by importing logins from your browser.";
            content.infoWidth = width(255, 225);
            content.buttonTitle = "Import Logins";
            content.buttonWidth = width(152, 123);
            break;
        case VaultItemType::noteItem:
            content.picture = "secureNotesBrom";
            content.title = "Secure Notes";
            content.info = "Strongly encrypted notes that you, and only you, can read.";
            content.infoWidth = width(281, 233);
            content.buttonTitle = "Add a Secure Note";
            content.buttonWidth = width(186, 143);
            break;
        case VaultItemType::other:
            return std::nullopt;
    }
    if (extension) content.picture += "_ext";
    return content;
}

}  // namespace hearthcore::screens
