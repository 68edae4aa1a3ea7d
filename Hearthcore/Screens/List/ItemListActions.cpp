#include "Hearthcore/Screens/List/ItemListActions.h"

#include <QCursor>
#include <algorithm>
#include <climits>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/ProcessFlags.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Hosts/HostResolverService.h"
#include "Hearthcore/Core/Model/CreditCardItem.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Model/NoteItem.h"
#include "Hearthcore/Core/Platform/Preferences.h"
#include "Hearthcore/Desktop/Controls/Menu.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Desktop/Windows/NavigationController.h"
#include "Hearthcore/Desktop/Windows/Storyboard.h"
#include "Hearthcore/Screens/Common/Localized.h"
#include "Hearthcore/Screens/Detail/VaultItemDetailController.h"
#include "Hearthcore/Screens/List/VaultItemController.h"

namespace hearthcore::screens {

QString rawValue(ContextMenuAction action) {
    switch (action) {
        case ContextMenuAction::edit:
            return "Edit";
        case ContextMenuAction::duplicate:
            return "Duplicate";
        case ContextMenuAction::copyPassword:
            return "Copy Password";
        case ContextMenuAction::logIn:
            return "Log In";
        case ContextMenuAction::trash:
            return "Move to Trash";
        case ContextMenuAction::restore:
            return "Restore";
        case ContextMenuAction::deleteItem:
            return "Delete Permanently";
        case ContextMenuAction::selectAll:
            return "Select All";
    }
    return {};
}

std::optional<ContextMenuAction> contextMenuActionFromTitle(const QString &title) {
    for (ContextMenuAction action : kContextMenuActions)
        if (rawValue(action) == title) return action;
    return std::nullopt;
}

std::vector<QString> contextMenuTitles() {
    std::vector<QString> titles;
    for (ContextMenuAction action : kContextMenuActions) titles.push_back(rawValue(action));
    titles.emplace_back(kContextMenuDummyTitle);
    return titles;
}

std::vector<QString> addNewMenuOrder(const std::vector<QString> &titles, VaultItemType listType) {
    const QString own = listType == VaultItemType::creditCardItem ? "Credit Card"
                        : listType == VaultItemType::noteItem     ? "Secure Note"
                                                                  : "Login";
    auto rank = [&own](const QString &title) -> int {
        if (title == own) return INT_MAX;
        if (title == "Login") return 1;
        if (title == "Credit Card") return 2;
        if (title == "Secure Note") return 3;
        if (title == kAddNewSeparatorTitle) return INT_MAX - 1;
        return 0;
    };
    std::vector<QString> sorted = titles;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&rank](const QString &a, const QString &b) { return rank(a) < rank(b); });
    return sorted;
}

std::vector<QString> sortMenuTitles() {
    std::vector<QString> titles;
    for (SortType sort : {SortType::alphabetical, SortType::recentlyAdded, SortType::recentlyUsed})
        titles.push_back(QString::fromUtf8(sorttype::rawValue(sort)));
    return titles;
}

std::optional<int> sortMenuTick(SortType sort) {
    if (sort == SortType::alphabetical) return 0;
    if (sort == SortType::recentlyAdded) return 1;
    return std::nullopt;
}

namespace {

class SuiteSortOrderStore final : public SortOrderStore {
public:
    std::optional<std::string> read() const override {
        const PreferenceRead stored = PreferencesSuite::standard().get(kKey);
        if (stored.status != PreferencesStatus::success || !stored.value.is_string()) return std::nullopt;
        return stored.value.get<std::string>();
    }
    void write(const std::string &raw) override {
        if (PreferencesSuite::standard().set(kKey, raw) != PreferencesStatus::success)
            QL_LOG_ERROR("The sort order could not be stored");
    }
};

}  // namespace

std::shared_ptr<SortOrderStore> SortOrderStore::standard() {
    return std::make_shared<SuiteSortOrderStore>();
}

SortType cachedSortType(const SortOrderStore &store) {
    const auto stored = store.read();
    if (!stored) return SortType::alphabetical;
    return sorttype::fromRawValue(*stored).value_or(SortType::alphabetical);
}

void setCachedSortType(SortOrderStore &store, SortType type) {
    store.write(std::string(sorttype::rawValue(type)));
}

bool typeFilterDropsPlaceholder(const std::optional<VaultItemType> &placeholderType,
                                const std::optional<VaultItemType> &newFilter) {
    return placeholderType && (!newFilter || *newFilter != *placeholderType);
}

QueryPlan queryPlan(bool creditCardWidget, bool inApp, const std::optional<VaultItemType> &listType) {
    if (creditCardWidget) return {SortType::alphabetical, VaultItemType::creditCardItem};
    return {SortType::mostRelevant, inApp ? listType : std::nullopt};
}

namespace {

// Hides the entries from the first titled `from` through the first titled `to`.
void hideRun(std::vector<ContextMenuEntry> &entries, const QString &from, const QString &to) {
    bool inRun = false;
    for (ContextMenuEntry &entry : entries) {
        if (entry.title == from) inRun = true;
        if (inRun) entry.hidden = true;
        if (inRun && entry.title == to) return;
    }
}

}  // namespace

std::vector<ContextMenuEntry> contextMenuEntries(bool inTrash, bool isLogin, bool isAvailable) {
    std::vector<ContextMenuEntry> entries;
    for (const QString &title : contextMenuTitles()) entries.push_back({title});
    hideRun(entries, "Select All", kContextMenuDummyTitle);
    if (inTrash) {
        hideRun(entries, "Edit", "Move to Trash");
    } else {
        hideRun(entries, "Restore", "Delete Permanently");
        if (!isLogin) hideRun(entries, "Copy Password", "Log In");
    }
    for (ContextMenuEntry &entry : entries)
        if (!entry.title.isEmpty() && entry.title != "Select All") entry.enabled = isAvailable;
    return entries;
}

QPointF contextMenuPoint(QPointF pointInList, double yInWindow, double menuHeight) {
    if (yInWindow - menuHeight < 0) pointInList.setY(pointInList.y() - menuHeight);
    return pointInList;
}

void openItemInHelper(const VaultItemPtr &item, bool widgetList, const ItemOpenerServices &services) {
    if (!item || !services.push) return;
    const auto push = services.push;
    if (const auto login = std::dynamic_pointer_cast<LoginItem>(item)) {
        if (!services.logins || !services.makeDetail) return;
        auto detail = services.makeDetail();
        detail->setVaultItem(item);
        detail->vaultItemType = VaultItemType::loginItem;
        if (widgetList) detail->detailMode = DetailMode::widget;
        services.logins->getLoginContent(login).onSuccess([detail, push](const std::shared_ptr<LoginItemContent> &c) {
            detail->loginItemContent = c;
            push(detail);
        });
    } else if (const auto card = std::dynamic_pointer_cast<CreditCardItem>(item)) {
        if (!services.cards || !services.makeDetail) return;
        auto detail = services.makeDetail();
        detail->setVaultItem(item);
        detail->vaultItemType = VaultItemType::creditCardItem;
        if (widgetList) detail->detailMode = DetailMode::widget;
        services.cards->getCreditCardItemContent(card).onSuccess(
            [detail, push](const std::shared_ptr<CreditCardItemContent> &c) {
                detail->creditCardItemContent = c;
                push(detail);
            });
    } else if (const auto note = std::dynamic_pointer_cast<NoteItem>(item)) {
        if (!services.makeNote) return;
        auto holder = std::make_shared<std::shared_ptr<desktop::QLViewController>>();
        *holder = services.makeNote(note, [holder, push] {
            if (*holder) push(*holder);
        });
    }
}

std::string generatedPasswordItemName(const std::optional<std::string> &siteName, Date now) {
    if (siteName && !siteName->empty()) return *siteName;
    return localized("Generated password –").toStdString() + " " + DateHelpers::stringMMMddyyyy(now);
}

void GeneratedPasswordFiller::passwordGeneratorControllerDidFillStringPassword(const std::string &password) {
    if (!query || !EXTENSION || !services_.browserAgent || !services_.factory || !services_.hosts) return;
    const Date now = services_.now ? services_.now() : Date(std::chrono::system_clock::now());
    const std::string page = *query;
    const std::string name = generatedPasswordItemName(services_.hosts->getNameOfTopLevelHost(page), now);
    auto meta = std::make_shared<LoginItemMetadata>(name, std::nullopt, page, std::nullopt, now, std::nullopt, now,
                                                    std::nullopt, std::nullopt, false, std::nullopt);
    const auto agent = services_.browserAgent;
    services_.factory->newLoginItem(password, std::nullopt, "", meta, std::nullopt, nullptr, true)
        .onComplete(ExecutionContext(Queue::main()), [agent, page](const Result<LoginItemPtr> &saved) {
            if (!saved.isSuccess() || !saved.value()) {
                // Nothing is filled and the user is not told; the password itself is never logged.
                QL_LOG_ERROR("The generated password could not be saved as a login");
                return;
            }
            QL_LOG_INFO("generated password for {}", hostOf(page));
            (void)agent->fillVaultItem(saved.value(), page);
        });
}

// --- the list's actions

namespace {

VaultItemType typeOf(const VaultItemPtr &item) {
    return item && item->metadata() ? item->metadata()->type() : VaultItemType::other;
}

desktop::Storyboard &mainStoryboard() {
    return desktop::Storyboard::named(desktop::kMainStoryboard);
}

}  // namespace

ItemListActions::ItemListActions(VaultItemController &list) : list_(list) {}

ItemListActions::~ItemListActions() {
    lifetime_.end();
}

void ItemListActions::makeMenus(QWidget &parent) {
    contextMenu_ = new desktop::QLMenu({}, &parent);
    contextMenu_->setObjectName("contextMenu");
    for (const QString &title : contextMenuTitles()) {
        QAction *action = contextMenu_->addItem(title);
        connect(action, &QAction::triggered, this, [this, title] { handleContextMenuAction(title); });
    }
    sortMenu_ = new desktop::QLMenu({}, &parent);
    sortMenu_->setObjectName("sortMenu");
    for (const QString &title : sortMenuTitles()) {
        QAction *action = sortMenu_->addItem(title);
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, title] { updateSortType(title); });
    }
    addNewMenu_ = new desktop::QLMenu({}, &parent);
    addNewMenu_->setObjectName("addNewMenu");
    const std::pair<const char *, VaultItemType> kinds[] = {{"Login", VaultItemType::loginItem},
                                                            {"Credit Card", VaultItemType::creditCardItem},
                                                            {"Secure Note", VaultItemType::noteItem}};
    for (const auto &[title, type] : kinds) {
        QAction *action = addNewMenu_->addItem(title);
        connect(action, &QAction::triggered, this, [this, type = type] { addNewItem(type); });
    }
    addNewMenu_->addSeparator()->setText(kAddNewSeparatorTitle);
    tickSortMenu(list_.sortType());
}

void ItemListActions::popUp(desktop::QLMenu &menu, QWidget *in, QPoint at) {
    if (!showsMenus || !in) return;
    menu.popup(in->mapToGlobal(at));
}

// ---- sorting and filters

void ItemListActions::tickSortMenu(SortType sort) {
    const auto tick = sortMenuTick(sort);
    if (!sortMenu_ || !tick) return;
    const auto actions = sortMenu_->actions();
    for (int i = 0; i < actions.size(); ++i) actions[i]->setChecked(i == *tick);
}

void ItemListActions::updateSortType(const QString &title) {
    const auto sort = sorttype::fromRawValue(title.toStdString());
    if (!sort) {
        QL_LOG_ERROR("Menu item title must match an enum value from SortType");
        return;
    }
    if (sortMenu_)
        for (QAction *action : sortMenu_->actions())
            if (action->text() == title) sortMenu_->turnOn(action);
    list_.updateInteractor(*sort, list_.vaultItemType());
    list_.setCachedSortType(*sort);
}

void ItemListActions::openSortMenu(QWidget *sender) {
    if (!sender || !sortMenu_) return;
    if (auto owner = list_.delegate()) owner->vaultItemControllerDidBecomeActive(list_);
    popUp(*sortMenu_, sender->parentWidget(), sender->geometry().topLeft());
}

void ItemListActions::typeFilterChanged(std::optional<VaultItemType> type) {
    if (list_.newVaultItem && typeFilterDropsPlaceholder(list_.newVaultItem->vaultItemType(), type))
        list_.userInteractionDetected_ = true;
    list_.updateInteractor(list_.cachedSortType(), type);
    list_.userInteractionDetected_ = false;
}

void ItemListActions::queryChanged() {
    const QueryPlan plan =
        queryPlan(list_.visibleItems == VisibleItems::widgetCreditCards, MAINAPP, list_.vaultItemType());
    list_.updateInteractor(plan.sortType, plan.typeFilter);
}

// ---- the context menu

bool ItemListActions::openItemContextMenu(std::optional<QPoint> where) {
    if (!contextMenu_ || list_.newVaultItem) return false;
    const VaultItemPtr active = list_.selectedVaultItem();
    if (!active) return false;
    // The menu holds one entry per title of contextMenuTitles(), in that order, as contextMenuEntries() lists them.
    const auto entries = contextMenuEntries(list_.visibleItems == VisibleItems::trash || list_.searchTrash,
                                            typeOf(active) == VaultItemType::loginItem, active->isAvailable());
    const auto actions = contextMenu_->actions();
    for (int i = 0; i < actions.size() && std::size_t(i) < entries.size(); ++i) {
        actions[i]->setVisible(!entries[std::size_t(i)].hidden);
        actions[i]->setEnabled(entries[std::size_t(i)].enabled);
    }
    QWidget *root = list_.viewIfLoaded();
    QPoint at = where.value_or(root ? root->mapFromGlobal(QCursor::pos()) : QPoint());
    if (root && root->window()) {
        const double yInWindow = root->mapTo(root->window(), at).y();
        // Raised by its height where it would run off the window's bottom (a y-down form of the same rule).
        const double bottomRoom = root->window()->height() - yInWindow;
        at = contextMenuPoint(QPointF(at), bottomRoom, contextMenu_->sizeHint().height()).toPoint();
    }
    popUp(*contextMenu_, root, at);
    return true;
}

void ItemListActions::handleContextMenuAction(const QString &title) {
    const auto action = contextMenuActionFromTitle(title);
    if (!action) return;
    if (auto owner = list_.delegate()) owner->vaultItemControllerPerform({*action, VerbSource::others});
}

void ItemListActions::tableCellViewRightButtonDown(VaultItemPopupTableCellView &row) {
    if (!MAINAPP) return;
    const VaultItemPtr item = row.vaultItem();
    if (!item) return;
    auto owner = list_.delegate();
    if (!owner) return;
    std::weak_ptr<bool> alive = lifetime_.token();
    owner->vaultItemControllerShouldSelect(item, [this, alive, item](bool proceed) {
        if (!proceed || alive.expired()) return;
        if (auto *cell = list_.view(item)) list_.tableCellViewDidSelect(*cell);
        openItemContextMenu();
    });
}

// ---- new items

void ItemListActions::addNewPressed(QWidget *sender) {
    if (!sender || !addNewMenu_) return;
    if (auto owner = list_.delegate()) owner->vaultItemControllerDidBecomeActive(list_);
    if (list_.vaultItemType()) sortMenuItems(*list_.vaultItemType());
    // Beside the button and above it, as the add button sits at the bottom of the list.
    const QRect frame = sender->geometry();
    popUp(*addNewMenu_, sender->parentWidget(),
          QPoint(frame.x() - 5, frame.y() - addNewMenu_->sizeHint().height() + 8));
}

void ItemListActions::sortMenuItems(VaultItemType type) {
    if (!addNewMenu_) return;
    const auto actions = addNewMenu_->actions();
    std::vector<QString> titles;
    for (QAction *action : actions) titles.push_back(action->text());
    const auto order = addNewMenuOrder(titles, type);
    for (QAction *action : actions) addNewMenu_->removeAction(action);
    std::vector<bool> used(std::size_t(actions.size()), false);
    for (const QString &title : order)
        for (int i = 0; i < actions.size(); ++i)
            if (!used[std::size_t(i)] && actions[i]->text() == title) {
                used[std::size_t(i)] = true;
                addNewMenu_->addAction(actions[i]);
                break;
            }
}

void ItemListActions::addNewItem(VaultItemType type) {
    auto owner = list_.delegate();
    if (!owner) return;
    std::weak_ptr<bool> alive = lifetime_.token();
    owner->vaultItemControllerShouldAddItem(type, [this, alive, type](bool proceed) {
        if (proceed && !alive.expired()) startNewItem(type);
    });
}

void ItemListActions::startNewItem(VaultItemType type) {
    list_.newVaultItem = std::make_shared<NewVaultItem>(type);
    list_.reloadData(VaultReloadTriggerType::manual);
    if (auto owner = list_.delegate()) owner->vaultItemControllerShowNewItem(list_.newVaultItem);
    if (list_.tableView()) list_.tableView()->scrollToTop();
}

void ItemListActions::discardNewItem() {
    if (!list_.newVaultItem) return;
    list_.newVaultItem.reset();
    list_.reloadData(VaultReloadTriggerType::manual);
    list_.scrollToActiveItem();
}

void ItemListActions::addedNewItem(const VaultItemPtr &item) {
    if (!item) return;
    list_.forceScrollToActiveItem_ = true;
    list_.newVaultItem.reset();
    if (auto owner = list_.delegate()) owner->vaultItemControllerShow(item);
    list_.selectedVaultItemIdentifier_ = item->uuid();
    list_.scrollToActiveItem();
}

// ---- opening

void ItemListActions::actionItemPressed(const VaultItemPtr &item) {
    if (!item) return;
    if (auto owner = list_.delegate()) owner->vaultItemControllerShow(item);
    if (MAINAPP) return;
    ItemOpenerServices opener = list_.services_.opener;
    QPointer<VaultItemController> list(&list_);
    opener.push = [list](std::shared_ptr<desktop::QLViewController> controller) {
        if (list && controller && list->navigationController())
            list->navigationController()->push(controller, true, desktop::NavigationAction::push);
    };
    openItemInHelper(item, isWidgetList(list_.visibleItems), opener);
}

void ItemListActions::tableCellViewDidSelectType(VaultItemType type) {
    std::shared_ptr<desktop::ViewController> next;
    if (type == VaultItemType::other) {
        auto generator = mainStoryboard().initiateController(VaultItemController::kPasswordGeneratorIdentifier);
        // The list hears of the password the generator makes, to save and fill it.
        if (auto controller = std::dynamic_pointer_cast<PasswordGeneratorController>(generator))
            controller->setDelegate(std::static_pointer_cast<VaultItemController>(list_.shared_from_this()));
        next = generator;
    } else if (auto sublist = std::dynamic_pointer_cast<VaultItemController>(
                   mainStoryboard().initiateController(VaultItemController::kIdentifier))) {
        sublist->visibleItems = VisibleItems::vaultItems;
        sublist->setVaultItemType(type);
        next = sublist;
    }
    if (!next) {
        QL_LOG_ERROR("No screen registered for the navigator row {}", vaultitemtype::rawValue(type));
        return;
    }
    if (auto *navigation = list_.navigationController()) navigation->push(next, true, desktop::NavigationAction::push);
}

void ItemListActions::passwordGeneratorControllerDidFillStringPassword(const std::string &password) {
    const VaultItemControllerServices &services = list_.services_;
    GeneratedPasswordFiller filler({services.itemFactory, services.hostResolver, services.browserAgent, services.now});
    filler.query = list_.vaultItemQuery();
    filler.passwordGeneratorControllerDidFillStringPassword(password);
}

}  // namespace hearthcore::screens
