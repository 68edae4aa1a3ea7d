#include "Hearthcore/Screens/List/VaultItemController.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <utility>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/ProcessFlags.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Desktop/Views/ViewAdditions.h"
#include "Hearthcore/Desktop/Windows/NavigationController.h"
#include "Hearthcore/Screens/Common/Localized.h"
#include "Hearthcore/Screens/List/EmptyVaultItemController.h"
#include "Hearthcore/Screens/List/VaultListPictures.h"

namespace hearthcore::screens {

using desktop::KeyEvent;
using desktop::NavigationEvent;

namespace {

constexpr double kNoResultsHeight = 180;
constexpr int kNoResultsVideoSide = 120;
// Rows are made for what fills this height past the first visible row, and this many more at either end.
constexpr double kRowMakingHeight = 640;
constexpr int kExtraRows = 10;

const char *changeName(VaultItemChange::Kind kind) {
    switch (kind) {
        case VaultItemChange::Kind::newItem:
            return "newItem";
        case VaultItemChange::Kind::updateItem:
            return "updateItem";
        case VaultItemChange::Kind::removeItem:
            return "removeItem";
        case VaultItemChange::Kind::removeAll:
            return "removeAll";
        case VaultItemChange::Kind::sort:
            return "sort";
        case VaultItemChange::Kind::query:
            return "query";
    }
    return "?";
}

std::string uuidOf(const VaultItemPtr &item) {
    return item ? item->itemUuid() : std::string("none");
}
std::string orNone(const std::optional<std::string> &text) {
    return text.value_or("none");
}

VaultItemType typeOf(const VaultItemPtr &item) {
    return item && item->metadata() ? item->metadata()->type() : VaultItemType::other;
}

desktop::Storyboard &mainStoryboard() {
    return desktop::Storyboard::named(desktop::kMainStoryboard);
}

}  // namespace

// The table's item delegate: it draws the cells as the standard one does, and while a reload empties the table
// it hands the item rows' views the table lets go of to the list instead of deleting them.
class VaultItemController::RowKeeper final : public QStyledItemDelegate {
public:
    RowKeeper(VaultItemController &list, QObject *parent) : QStyledItemDelegate(parent), list_(list) {}
    bool keeping = false;

    void destroyEditor(QWidget *editor, const QModelIndex &index) const override {
        auto *row = qobject_cast<VaultItemPopupTableCellView *>(editor);
        if (keeping && row && !qobject_cast<VaultItemTypeTableCellView *>(row) && row->vaultItem() &&
            list_.keptRows_.emplace(row->vaultItem().get(), row).second)
            return;
        QStyledItemDelegate::destroyEditor(editor, index);
    }

private:
    VaultItemController &list_;
};

// ---- creation

std::shared_ptr<VaultItemController> VaultItemController::create(VaultItemControllerServices services) {
    registerVaultListPictures();
    registerNoResultsVideo();
    std::shared_ptr<VaultItemController> list(new VaultItemController(std::move(services)));
    list->subscribe();
    return list;
}

void VaultItemController::registerIn(desktop::Storyboard &storyboard, VaultItemControllerServices services,
                                     std::function<std::shared_ptr<VaultItemsInteractor>()> makeInteractor) {
    storyboard.add(kIdentifier, [services, makeInteractor] {
        VaultItemControllerServices own = services;
        if (makeInteractor) own.interactor = makeInteractor();
        return create(std::move(own));
    });
}

VaultItemController::VaultItemController(VaultItemControllerServices services)
    : services_(std::move(services)), allowHover_(MAINAPP), actions_(std::make_unique<ItemListActions>(*this)) {}

VaultItemController::~VaultItemController() {
    lifetime_.end();
    actions_.reset();
    for (auto *handler : {&vaultHandler_, &syncHandler_, &itemSyncedHandler_, &vaultStatusHandler_})
        if (*handler) (*handler)->dispose();
}

void VaultItemController::subscribe() {
    auto self = std::static_pointer_cast<VaultItemController>(shared_from_this());
    if (services_.interactor)
        vaultHandler_ = services_.interactor->onChange().addHandler(
            self, [](VaultItemController &list, const VaultItemChange &change) { list.handleVaultItemChange(change); });
    if (services_.syncService)
        syncHandler_ = services_.syncService->onSyncStatusChanged().addHandler(
            self, [](VaultItemController &list, const SyncStatusReport &report) { list.handleSyncStatus(report); });
    if (services_.vaultService)
        itemSyncedHandler_ = services_.vaultService->vaultItemSyncedEvent().addHandler(
            self, [](VaultItemController &list, const VaultItemSynced &synced) { list.handleItemSynced(synced); });
    // The main app's empty state depends on the vault status, which is followed through its change notice
    // rather than asked for on every reload.
    if (MAINAPP && services_.accountService)
        // The notice comes on the account's queue: its target is the status alone, so that the list is never
        // held, or let go of last, there.
        vaultStatusHandler_ = services_.accountService->vaultLockEvent().addHandler(
            vaultStatus_, [](std::atomic<int> &known, const VaultStatus &status) { known.store(int(status)); });
}

// ---- the view

std::unique_ptr<desktop::QLView> VaultItemController::loadView() {
    auto view = std::make_unique<desktop::QLView>();
    view->setObjectName("vaultItemList");
    view->layer().backgroundColor = desktop::catalogueColor("QLItemCellColor").value_or(QColor("#FFFFFF"));
    auto *layout = new QVBoxLayout(view.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    fixedHeaderContainer_ = new QWidget(view.get());
    fixedHeaderContainer_->setObjectName("fixedHeaderContainer");
    auto *headerLayout = new QHBoxLayout(fixedHeaderContainer_);
    headerLayout->setContentsMargins(14, 0, 14, 0);
    fixedHeaderLabel_ = new QLabel(fixedHeaderContainer_);
    fixedHeaderLabel_->setObjectName("fixedHeaderLabel");
    QFont bold = fixedHeaderLabel_->font();
    bold.setBold(true);
    fixedHeaderLabel_->setFont(bold);
    headerLayout->addWidget(fixedHeaderLabel_);
    fixedHeaderContainer_->setFixedHeight(int(fixedHeaderHeight_));
    layout->addWidget(fixedHeaderContainer_);

    tableView_ = new QLTableView(view.get());
    tableView_->setObjectName("tableView");
    model_ = new QStandardItemModel(0, 1, tableView_);
    tableView_->setModel(model_);
    rowKeeper_ = new RowKeeper(*this, tableView_);
    tableView_->setItemDelegate(rowKeeper_);
    tableView_->horizontalHeader()->hide();
    tableView_->horizontalHeader()->setStretchLastSection(true);
    tableView_->verticalHeader()->hide();
    tableView_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tableView_->verticalHeader()->setMinimumSectionSize(1);
    tableView_->verticalHeader()->setDefaultSectionSize(int(HeightConstants::vaultItem));
    tableView_->setShowGrid(false);
    tableView_->setFrameShape(QFrame::NoFrame);
    // The rows choose; the table never selects on its own (headers, navigators and dividers stay unselected).
    tableView_->setSelectionMode(QAbstractItemView::NoSelection);
    tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    tableView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(tableView_, 1);

    // Nothing found: the mascot looks about for it, once (the video never repeats by itself; its last frame
    // stays).
    noResultsContainer_ = new QWidget(view.get());
    noResultsContainer_->setObjectName("noResultsContainer");
    noResultsContainer_->setFixedHeight(int(kNoResultsHeight));
    auto *noResults = new QVBoxLayout(noResultsContainer_);
    noResultsVideoView_ = new VideoView(nullptr, noResultsContainer_);
    noResultsVideoView_->setObjectName("noResultsVideoView");
    noResultsVideoView_->setFixedSize(kNoResultsVideoSide, kNoResultsVideoSide);
    noResultsVideoView_->setAccessibleName(localized("No results"));
    noResultsVideoView_->setVideoFileName(QString::fromLatin1(kNoResultsVideoName));
    noResults->addWidget(noResultsVideoView_, 0, Qt::AlignHCenter);
    auto *noResultsText = new QLabel(localized("No results"), noResultsContainer_);
    noResultsText->setObjectName("noResultsLabel");
    noResultsText->setAlignment(Qt::AlignCenter);
    noResults->addWidget(noResultsText);
    layout->addWidget(noResultsContainer_);

    instructionalView_ = new QWidget(view.get());
    instructionalView_->setObjectName("instructionalView");
    auto *hintLayout = new QHBoxLayout(instructionalView_);
    instructionalLabel_ = new QLabel(instructionalView_);
    instructionalLabel_->setObjectName("instructionalLabel");
    instructionalLabel_->setAlignment(Qt::AlignCenter);
    hintLayout->addWidget(instructionalLabel_);
    layout->addWidget(instructionalView_);

    addNewButtonContainer_ = new QWidget(view.get());
    addNewButtonContainer_->setObjectName("addNewButtonContainer");
    auto *buttons = new QHBoxLayout(addNewButtonContainer_);
    buttons->setContentsMargins(8, 4, 8, 4);
    addButton_ =
        new desktop::QLButton(desktop::QLButtonStyle::transparent, QStringLiteral("+"), {}, addNewButtonContainer_);
    addButton_->setObjectName("addNewButton");
    addButton_->setAccessibleName(localized("New item"));
    sortButton_ =
        new desktop::QLButton(desktop::QLButtonStyle::transparent, QStringLiteral("Sort"), {}, addNewButtonContainer_);
    sortButton_->setObjectName("sortButton");
    buttons->addWidget(addButton_);
    buttons->addStretch();
    buttons->addWidget(sortButton_);
    layout->addWidget(addNewButtonContainer_);
    connect(addButton_, &QPushButton::clicked, this, [this] { actions_->addNewPressed(addButton_); });
    connect(sortButton_, &QPushButton::clicked, this, [this] { actions_->openSortMenu(sortButton_); });
    actions_->makeMenus(*view);

    view->resize(320, int(HeightConstants::emptyVaultItem));
    return view;
}

void VaultItemController::viewDidLoad() {
    QLViewController::viewDidLoad();
    viewIfLoaded()->installEventFilter(this);
    tableView_->setQlDelegate(std::static_pointer_cast<VaultItemController>(shared_from_this()));
    connect(tableView_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        ensureVisibleRows();
        updateFloatingHeader();
    });
    tableView_->viewport()->installEventFilter(this);
    noResultsContainer_->hide();
    // Rows and the placeholder of a reload that came before the view.
    makeRows();
    attachPlaceholder();
    updateFloatingHeader();
    updateInstructionalView(false);
    if (visibleItems == VisibleItems::searchResults) {
        fixedHeaderHeight_ = 0;
        fixedHeaderContainer_->setFixedHeight(0);
        fixedHeaderContainer_->hide();
        if (vaultItems_.empty()) showNoResultsBrom();
    }
    if (visibleItems == VisibleItems::vaultItems && vaultItemType_) setTitle(titleFor(*vaultItemType_).value_or(""));
    if (!didInitializeInteractor_) {
        switch (visibleItems) {
            case VisibleItems::vaultItems:
                updateInteractor(cachedSortType(), vaultItemType_);
                break;
            case VisibleItems::searchResults:
                break;
            case VisibleItems::widgetCreditCards:
                updateInteractor(SortType::alphabetical, VaultItemType::creditCardItem);
                break;
            case VisibleItems::trash:
                updateInteractor(cachedSortType(), std::nullopt);
                break;
            case VisibleItems::all:
                if (MAINAPP) {
                    updateInteractor(cachedSortType(), std::nullopt);
                    break;
                }
                [[fallthrough]];
            case VisibleItems::widgetLogins:
                updateInteractor(SortType::mostRelevant, VaultItemType::loginItem);
                break;
        }
    }
    if (!MAINAPP && !isWidgetList(visibleItems)) tableView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

bool VaultItemController::eventFilter(QObject *watched, QEvent *event) {
    if (watched == viewIfLoaded() && event->type() == QEvent::Resize) layoutOverlay();
    if (tableView_ && watched == tableView_->viewport() && event->type() == QEvent::Resize && !rows_.empty())
        ensureRowsOnScreenFirst();
    return QLViewController::eventFilter(watched, event);
}

void VaultItemController::attachPlaceholder() {
    if (!emptyVaultItemController_ || !isViewLoaded()) return;
    QWidget *cover = emptyVaultItemController_->view();
    cover->setParent(viewIfLoaded());
    layoutOverlay();
    cover->raise();
    cover->show();
}

void VaultItemController::layoutOverlay() {
    if (emptyVaultItemController_ && emptyVaultItemController_->viewIfLoaded() && viewIfLoaded())
        emptyVaultItemController_->viewIfLoaded()->setGeometry(viewIfLoaded()->rect());
}

// ---- state

bool VaultItemController::isBrowserExtensionInitiated() const {
    return !MAINAPP && visibleItems != VisibleItems::searchResults;
}

SortType VaultItemController::cachedSortType() const {
    return services_.sortOrder ? screens::cachedSortType(*services_.sortOrder) : SortType::alphabetical;
}

void VaultItemController::setCachedSortType(SortType sort) {
    if (services_.sortOrder) screens::setCachedSortType(*services_.sortOrder, sort);
}

void VaultItemController::setSortType(SortType sort) {
    sortType_ = sort;
    actions_->tickSortMenu(sort);
}

void VaultItemController::setVaultItemType(std::optional<VaultItemType> type) {
    vaultItemType_ = type;
    if (visibleItems == VisibleItems::vaultItems && type) setTitle(titleFor(*type).value_or(""));
    actions_->typeFilterChanged(type);
}

void VaultItemController::setVaultItemQuery(std::optional<std::string> query) {
    vaultItemQuery_ = std::move(query);
    actions_->queryChanged();
}

void VaultItemController::setTableFocused(bool focused) {
    if (focused == tableFocused_) return;
    tableFocused_ = focused;
    for (auto *row : hoverableViews()) row->setFocused(focused);
    updateSelectedIndex();
    if (focused && tableView_) tableView_->setFocus(Qt::OtherFocusReason);
}

// ---- loading

void VaultItemController::updateInteractor(SortType sort, std::optional<VaultItemType> type) {
    QL_LOG_DEBUG("[Performance]: VaultItemController -> updateInteractor");
    setSortType(sort);
    didInitializeInteractor_ = true;
    selectedVaultItemIdentifier_.reset();
    forceScrollToActiveItem_ = false;
    if (addNewButtonContainer_) addNewButtonContainer_->setHidden(visibleItems == VisibleItems::trash);
    if (userInteractionDetected_) newVaultItem.reset();
    const bool trashed = visibleItems == VisibleItems::trash || searchTrash;
    const std::string text = interactorQueryText(EXTENSION, visibleItems, type, vaultItemQuery_);
    if (services_.interactor)
        services_.interactor->setQuery(text, MAINAPP || visibleItems == VisibleItems::searchResults, sort, type,
                                       trashed);
}

void VaultItemController::reloadData(VaultReloadTriggerType trigger) {
    QL_LOG_DEBUG("[Performance]: VaultItemController -> reloadData");
    TableItemsInput input;
    input.mainApp = MAINAPP;
    input.visibleItems = visibleItems;
    input.sortType = sortType_;
    input.newVaultItem = newVaultItem;
    if (services_.interactor) {
        if (sortType_ == SortType::alphabetical) {
            input.alphabeticalGroups = services_.interactor->alphabeticalGroups();
        } else {
            vaultItems_ = services_.interactor->getCurrentItemsUnsorted();
            input.unsortedItems = vaultItems_;
            if (visibleItems == VisibleItems::searchResults) {
                if (vaultItems_.empty())
                    showNoResultsBrom();
                else if (isViewLoaded())
                    noResultsContainer_->hide();
            }
        }
    }
    TableItemsResult result = buildTableItems(input);
    tableItems_ = std::move(result.items);
    if (result.firstAlphabeticalHeader) firstAlphabeticalHeader_ = *result.firstAlphabeticalHeader;
    QL_LOG_DEBUG("Data reloaded. {} tableItems", tableItems_.size());

    makeRows();
    resize(std::nullopt);
    showEmptyVaultIfNecessary();
    updateFloatingHeader();

    bool showFirst = false;  // the step that may show the first item instead of reselecting
    if (pendingVaultItemIdentifier) {
        const std::string pending = *pendingVaultItemIdentifier;
        selectVaultItem(pending, true);
        pendingVaultItemIdentifier.reset();
        showFirst = true;
    } else if (!selectedVaultItemIdentifier_ || userInteractionDetected_) {
        if (trigger == VaultReloadTriggerType::search) {
            showFirst = true;
        } else if (trigger == VaultReloadTriggerType::manual) {
            const auto first = firstVaultItem(tableItems_);
            selectedVaultItemIdentifier_ = first ? std::optional<std::string>(first->itemUuid()) : std::nullopt;
            userInteractionDetected_ = false;
        }
    } else {
        showFirst = true;
    }
    // Rows are made before the selection settles: give the item rows the active state it ended with.
    if (MAINAPP) {
        const auto active = activeItem(tableItems_, selectedVaultItemIdentifier_, newVaultItem != nullptr);
        for (auto *row : hoverableViews())
            if (row->vaultItem()) row->setActive(row->vaultItem() == active);
    }
    if (showFirst && trigger == VaultReloadTriggerType::search) {
        if (const auto first = firstVaultItem(tableItems_)) {
            if (auto owner = delegate()) owner->vaultItemControllerShow(first);
            return;
        }
    }
    if (forceScrollToActiveItem_)
        scrollToActiveItem();
    else
        reselectActiveItem();
}

void VaultItemController::flushVaultItems() {
    tableItems_.clear();
    makeRows();
    if (auto owner = delegate()) owner->vaultItemControllerClearDetails();
    updateFloatingHeader();
}

void VaultItemController::handleVaultItemChange(const VaultItemChange &change) {
    // Identifiers only: names and usernames never reach the log.
    QL_LOG_DEBUG("Vault item change {}: {}", changeName(change.kind), uuidOf(change.item));
    std::optional<std::string> previousSelection = selectedVaultItemIdentifier_;
    VaultItemPtr previous;
    if (change.kind == VaultItemChange::Kind::removeItem)
        previous = previousVaultItem(tableItems_, selectedVaultItem());
    selectedVaultItemIdentifier_ = selectionAfterChange(change, selectedVaultItemIdentifier_, previous);
    switch (change.kind) {
        case VaultItemChange::Kind::newItem:
            QL_LOG_DEBUG("New item uuid: {}", uuidOf(change.item));
            QL_LOG_DEBUG("Selected uuid: {}", orNone(selectedVaultItemIdentifier_));
            break;
        case VaultItemChange::Kind::updateItem:
            if (!change.item || previousSelection != change.item->itemUuid()) QL_LOG_DEBUG("Not equal");
            QL_LOG_DEBUG("old item uuid: {}, new item uuid: {}", uuidOf(change.item), uuidOf(change.newItem));
            QL_LOG_DEBUG("Selected uuid: {}", orNone(selectedVaultItemIdentifier_));
            break;
        default:
            break;
    }
    if (const auto trigger = reloadTriggerFor(change, vaultItemQuery_.has_value())) reloadData(*trigger);
}

void VaultItemController::handleItemSynced(const VaultItemSynced &synced) {
    if (synced.first && selectedVaultItemIdentifier_ == synced.second)
        selectedVaultItemIdentifier_ = synced.first->itemUuid();
}

std::optional<VaultStatus> VaultItemController::knownVaultStatus() const {
    const int status = vaultStatus_->load();
    return status == kNoVaultStatus ? std::nullopt : std::optional(VaultStatus(status));
}

void VaultItemController::handleSyncStatus(const SyncStatusReport &report) {
    if (report.status == SyncStatus::syncing) return;
    std::weak_ptr<bool> alive = lifetime_.token();
    Queue::main()->async([this, alive] {
        if (!alive.expired()) reloadData(VaultReloadTriggerType::sync);
    });
}

// ---- rows

void VaultItemController::makeRows() {
    rows_.clear();
    if (!model_) return;
    // The item rows' views outlive the emptied table: the rows made below that show their items take them
    // back, and the others go.
    rowKeeper_->keeping = true;
    model_->setRowCount(0);
    rowKeeper_->keeping = false;
    model_->setRowCount(int(tableItems_.size()));
    rows_.resize(tableItems_.size());
    // Most rows are item rows, the header's default; only the others need their own height.
    for (int i = 0; i < int(tableItems_.size()); ++i)
        if (heightof(i) != HeightConstants::vaultItem) tableView_->setRowHeight(i, int(heightof(i)));
    ensureRowsOnScreenFirst();
    for (auto &[item, row] : keptRows_)
        if (row) row->deleteLater();
    keptRows_.clear();
}

void VaultItemController::ensureRowsOnScreenFirst() {
    // The rows on screen now; those beyond its ends once the list is drawn, on a later turn of the main queue.
    ensureVisibleRows(false);
    std::weak_ptr<bool> alive = lifetime_.token();
    Queue::main()->async([this, alive, made = ++rowsMade_] {
        if (!alive.expired() && made == rowsMade_) ensureVisibleRows();
    });
}

void VaultItemController::makeRowAt(int index) {
    if (!model_ || index < 0 || index >= int(rows_.size()) || rows_[std::size_t(index)]) return;
    QWidget *row = makeRow(tableItems_[std::size_t(index)]);
    if (!row) return;
    rows_[std::size_t(index)] = row;
    // What a screen reader reads for the row (the row's own view is not read through the table): the item's
    // name, or the header's letter.
    const TableItem &entry = tableItems_[std::size_t(index)];
    QString spoken;
    if (const auto item = itemOf(entry); item && item->metadata())
        spoken = QString::fromStdString(item->metadata()->name());
    else if (const auto *header = std::get_if<QString>(&entry))
        spoken = *header;
    if (!spoken.isEmpty()) model_->setData(model_->index(index, 0), spoken, Qt::AccessibleTextRole);
    tableView_->setIndexWidget(model_->index(index, 0), row);
}

void VaultItemController::ensureVisibleRows(bool margins) {
    if (!tableView_ || rows_.empty()) return;
    // The rows on screen and a few beyond either end; before the table is laid out, as many as fill the
    // tallest popup.
    const int count = int(rows_.size());
    const int first = std::max(0, tableView_->rowAt(0));
    const double budget = std::max<double>(tableView_->viewport()->height(), kRowMakingHeight);
    int last = first;
    double filled = 0;
    while (last < count - 1 && filled < budget) filled += heightof(last++);
    const int extra = margins ? kExtraRows : 0;
    const int from = std::max(0, first - extra), to = std::min(count - 1, last + extra);
    for (int i = from; i <= to; ++i) makeRowAt(i);
    // Rows that scrolled away give up their views, so that a long list holds no more of them than one screenful
    // and its margins.
    for (int i = 0; i < count; ++i) {
        if (i == from)
            i = to;
        else if (rows_[std::size_t(i)])
            releaseRowAt(i);
    }
}

void VaultItemController::releaseRowAt(int index) {
    QWidget *row = rows_[std::size_t(index)];
    rows_[std::size_t(index)] = nullptr;
    tableView_->setIndexWidget(model_->index(index, 0), nullptr);
    row->hide();
    row->deleteLater();
}

QWidget *VaultItemController::makeRow(const TableItem &item) {
    switch (cellType(item)) {
        case CellType::header: {
            auto *header = new VaultItemHeaderTableCellView;
            header->setObjectName("vaultItemHeaderIdentifier");
            header->headerLabel()->setText(std::get<QString>(item));
            return header;
        }
        case CellType::navigator:
            return getNavigatorCell(std::get<VaultItemType>(item));
        case CellType::newVaultItem:
            return getNewVaultItemCell();
        case CellType::vaultItem:
            return getVaultItemCell(std::get<VaultItemPtr>(item));
        case CellType::divider: {
            auto *divider = new QFrame;
            divider->setObjectName("vaultDividerIdentifier");
            desktop::makeDivider(*divider);
            return divider;
        }
        case CellType::other:
            return nullptr;
    }
    return nullptr;
}

void VaultItemController::setupCellView(VaultItemPopupTableCellView &view) {
    if (allowHover_)
        view.enableHover();
    else
        view.disableHover();
    view.setDelegate(this);
    view.colors.highlightColor = desktop::catalogueColor("QLCellHoverColor").value_or(QColor("#EDF7FF"));
    view.setBaseColor(desktop::catalogueColor("QLItemCellColor").value_or(QColor("#FFFFFF")));
    view.colors.focusColor = desktop::catalogueColor("QLHighlightBackgroundColor").value_or(QColor("#50BBFF"));
    view.setFocused(tableFocused_);
    view.setup(true);
}

VaultItemPopupTableCellView *VaultItemController::getVaultItemCell(const VaultItemPtr &item) {
    // The view that showed the item before a reload, if there is one. It was set up by this list, whose hover
    // and focus reach every row it holds; its hover stayed at its old place.
    QPointer<VaultItemPopupTableCellView> cell;
    if (const auto kept = keptRows_.find(item.get()); kept != keptRows_.end()) {
        cell = kept->second;
        keptRows_.erase(kept);
    }
    const bool reused = cell != nullptr;
    if (reused) {
        if (cell->highlighted()) cell->setHighlighted(false);
    } else {
        cell = new VaultItemPopupTableCellView(services_.favicons, services_.windows);
        cell->setObjectName("vaultItemIdentifier");
        cell->setVaultItem(item);
    }
    if (visibleItems == VisibleItems::searchResults)
        cell->setSearchTerm(vaultItemQuery_ ? std::optional<QString>(QString::fromStdString(*vaultItemQuery_))
                                            : std::nullopt);
    if (!reused) setupCellView(*cell);
    if (MAINAPP && selectedVaultItemIdentifier_ == item->itemUuid() && !newVaultItem)
        activate(cell, true);
    else
        cell->setActive(false);
    if (typeOf(item) == VaultItemType::noteItem) cell->setImageBorderShown(false);
    return cell;
}

VaultItemTypeTableCellView *VaultItemController::getNavigatorCell(VaultItemType type) {
    auto *cell = new VaultItemTypeTableCellView(services_.favicons, services_.windows);
    cell->setObjectName("vaultNavigatiorIdentifier");
    cell->itemType = type;
    if (type == VaultItemType::other) {
        cell->vaultTypeName()->setText(localized("Password Generator"));
        cell->vaultTypeIcon()->setImagePath(QString("iconPasswordGenerator"));
    } else {
        static const std::map<VaultItemType, QString> icons = {{VaultItemType::loginItem, "logins"},
                                                               {VaultItemType::noteItem, "secure-notes"},
                                                               {VaultItemType::creditCardItem, "credit-cards"}};
        cell->vaultTypeName()->setText(QString::fromUtf8(vaultitemtype::tag(type)));
        cell->vaultTypeIcon()->setImagePath(icons.at(type));
        cell->vaultTypeIcon()->setHoverImagePath(icons.at(type) + "-hover");
    }
    setupCellView(*cell);
    return cell;
}

VaultItemPopupTableCellView *VaultItemController::getNewVaultItemCell() {
    auto *cell = new VaultItemPopupTableCellView(services_.favicons, services_.windows);
    cell->setObjectName("vaultItemIdentifier");
    setupCellView(*cell);
    const VaultItemType type = newVaultItem ? newVaultItem->vaultItemType() : VaultItemType::other;
    cell->setVaultItem(nullptr);
    const char *image = type == VaultItemType::creditCardItem ? "cardIconPlaceholder"
                        : type == VaultItemType::noteItem     ? "noteIconPlaceholder"
                        : type == VaultItemType::loginItem    ? "keyIconPlaceholder"
                                                              : nullptr;
    if (image) {
        if (auto picture = desktop::namedImage(image))
            cell->itemImageView()->setIcon(*picture);
        else
            QL_LOG_ERROR("Missing placeholder image {}", image);
    }
    cell->setImageBorderShown(type != VaultItemType::noteItem);
    cell->titleLabel()->setText(newVaultItem ? newVaultItem->defaultText() : QString());
    cell->detailLabel()->setText({});
    activate(cell, true);
    return cell;
}

VaultItemPopupTableCellView *VaultItemController::view(const VaultItemPtr &item) const {
    for (auto *row : hoverableViews())
        if (row->vaultItem() == item && !qobject_cast<VaultItemTypeTableCellView *>(row)) return row;
    return nullptr;
}

QWidget *VaultItemController::rowView(int row) const {
    if (row < 0 || row >= int(rows_.size())) return nullptr;
    return rows_[std::size_t(row)];
}

std::vector<VaultItemPopupTableCellView *> VaultItemController::hoverableViews() const {
    std::vector<VaultItemPopupTableCellView *> views;
    for (const auto &row : rows_)
        if (auto *cell = qobject_cast<VaultItemPopupTableCellView *>(row.data())) views.push_back(cell);
    return views;
}

int VaultItemController::rowOf(const QWidget *view) const {
    for (int i = 0; i < int(rows_.size()); ++i)
        if (view && rows_[std::size_t(i)] == view) return i;
    return -1;
}

double VaultItemController::heightof(int row) const {
    if (row < 0 || row >= int(tableItems_.size())) {
        QL_LOG_ERROR("No row {} in the item list", row);
        return 0;
    }
    return rowHeight(tableItems_[std::size_t(row)], visibleItems);
}

double VaultItemController::recalculateControllerHeight() const {
    return controllerHeight(tableItems_, visibleItems, desktop::extensionContentMaxHeight());
}

void VaultItemController::resize(std::optional<bool> animated) {
    auto *navigation = navigationController();
    if (!navigation) return;
    const double height = recalculateControllerHeight();
    updateFrameHeight(height);
    scrollerShown_ = height == heightCap(visibleItems, desktop::extensionContentMaxHeight());
    if (tableView_)
        tableView_->setVerticalScrollBarPolicy(scrollerShown_ ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    const bool animate = animated.value_or(visibleItems != VisibleItems::searchResults);
    if (navigation->isPresentationStalled()) {
        highlightRestoreCell_ = nullptr;
        navigation->releaseStalledPresentation(visibleItems != VisibleItems::searchResults);
    } else {
        navigation->resizeToContent(animate);
    }
}

std::optional<int> VaultItemController::firstVisibleRow() const {
    if (!tableView_ || tableItems_.empty()) return std::nullopt;
    const int row = tableView_->rowAt(0);
    if (row < 0) return std::nullopt;
    return row;
}

void VaultItemController::updateFloatingHeader() {
    if (!fixedHeaderLabel_) return;
    const QString text = floatingHeaderText(sortType_, tableItems_, newVaultItem != nullptr, firstVisibleRow(),
                                            firstAlphabeticalHeader_);
    fixedHeaderLabel_->setText(text);
    // A header of no height (search results have none) is hidden with its text, not shown at zero size.
    fixedHeaderContainer_->setHidden(text.isEmpty() || fixedHeaderHeight_ <= 0);
}

// ---- selection

VaultItemPtr VaultItemController::selectedVaultItem() const {
    return activeItem(tableItems_, selectedVaultItemIdentifier_, newVaultItem != nullptr);
}

std::optional<int> VaultItemController::selectedRow() const {
    if (!tableView_ || !tableView_->selectionModel()) return std::nullopt;
    const auto rows = tableView_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return std::nullopt;
    return rows.first().row();
}

bool VaultItemController::shouldSelectRow(int row) const {
    return row >= 0 && row < int(tableItems_.size()) && cellType(tableItems_[std::size_t(row)]) == CellType::vaultItem;
}

void VaultItemController::selectTableRow(std::optional<int> row) {
    if (!tableView_ || !row || *row < 0 || *row >= model_->rowCount()) return;
    tableView_->selectionModel()->select(model_->index(*row, 0),
                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    tableView_->selectionModel()->setCurrentIndex(model_->index(*row, 0), QItemSelectionModel::NoUpdate);
}

void VaultItemController::activate(VaultItemPopupTableCellView *cell, bool deactivatingOthers) {
    if (cell) {
        cell->setActive(true);
        const int row = rowOf(cell);
        if (row >= 0) selectTableRow(row);
        if (cell->vaultItem()) selectedVaultItemIdentifier_ = cell->vaultItem()->itemUuid();
    } else {
        selectedVaultItemIdentifier_.reset();
    }
    if (!deactivatingOthers) return;
    for (auto *row : hoverableViews())
        if (row != cell) row->setActive(false);
}

void VaultItemController::selectVaultItem(const std::string &identifier, bool edit) {
    const auto index = indexOfItem(tableItems_, identifier);
    if (!index) return;
    const VaultItemPtr item = itemOf(tableItems_[std::size_t(*index)]);
    if (auto owner = delegate()) {
        if (edit)
            owner->vaultItemControllerEdit(item);
        else
            owner->vaultItemControllerShow(item);
        owner->vaultItemControllerDidBecomeActive(*this);
    }
    scrollToRow(*index);
    if (auto *cell = view(item)) activate(cell, true);
}

void VaultItemController::updateSelectedIndex() {
    if (!tableFocused_) return;
    selectTableRow(selectedRowFor(tableItems_, selectedVaultItem()));
}

void VaultItemController::reselectActiveItem() {
    if (!MAINAPP || newVaultItem) return;
    updateSelectedIndex();
    if (auto active = selectedVaultItem())
        if (auto owner = delegate()) owner->vaultItemControllerShow(active);
}

void VaultItemController::scrollToRow(int row) {
    if (!tableView_ || row < 0 || row >= model_->rowCount()) return;
    tableView_->scrollTo(model_->index(row, 0));
    ensureVisibleRows();
    makeRowAt(row);
}

void VaultItemController::scrollRowToVisible(QWidget *rowView) {
    scrollToRow(rowOf(rowView));
}

void VaultItemController::scrollToActiveItem() {
    if (newVaultItem) {
        if (tableView_) tableView_->scrollToTop();
        return;
    }
    if (auto active = selectedVaultItem()) {
        reselectActiveItem();
        if (const auto index = indexOfItem(tableItems_, active->itemUuid())) scrollToRow(*index);
        forceScrollToActiveItem_ = false;
        return;
    }
    QL_LOG_DEBUG("No active item");
}

void VaultItemController::tableViewSelectionDidChange() {
    const auto row = selectedRow();
    if (!row) return;
    auto *cell = qobject_cast<VaultItemPopupTableCellView *>(rowView(*row));
    if (!cell) return;
    if (MAINAPP)
        tableCellViewDidSelect(*cell);
    else
        cell->setHighlighted(true);
}

void VaultItemController::tableCellViewDidSelect(VaultItemPopupTableCellView &row) {
    if (auto *navigator = qobject_cast<VaultItemTypeTableCellView *>(&row)) {
        if (navigator->itemType) actions_->tableCellViewDidSelectType(*navigator->itemType);
        return;
    }
    const VaultItemPtr item = row.vaultItem();
    if (!item) return;
    if (!MAINAPP) {
        const VaultItemType type = typeOf(item);
        if (type == VaultItemType::loginItem || type == VaultItemType::creditCardItem)
            fill(item);
        else if (type == VaultItemType::noteItem)
            actionItemPressed(item, row);
        return;
    }
    auto owner = delegate();
    if (!owner) return;
    std::weak_ptr<bool> alive = lifetime_.token();
    owner->vaultItemControllerShouldSelect(item, [this, alive, item](bool proceed) {
        if (!proceed || alive.expired()) return;
        if (auto current = delegate()) {
            current->vaultItemControllerDidBecomeActive(*this);
            current->vaultItemControllerShow(item);
        }
        // The row may have been made again meanwhile: find the one showing the item now.
        if (auto *cell = view(item))
            activate(cell, true);
        else
            selectedVaultItemIdentifier_ = item->itemUuid();
        if (newVaultItem) {
            newVaultItem.reset();
            reloadData(VaultReloadTriggerType::manual);
            scrollToActiveItem();
        }
    });
}

void VaultItemController::tableCellViewDidHighlightFromHover(VaultItemPopupTableCellView &row) {
    // In the popup one row at a time is highlighted, the one Enter acts on.
    if (MAINAPP) return;
    for (auto *other : hoverableViews())
        if (other != &row && other->highlighted()) other->setHighlighted(false);
}

void VaultItemController::tableCellViewRightButtonDown(VaultItemPopupTableCellView &row) {
    actions_->tableCellViewRightButtonDown(row);
}

void VaultItemController::actionItemPressed(const VaultItemPtr &item, VaultItemPopupTableCellView &) {
    actions_->actionItemPressed(item);
}

void VaultItemController::fill(const VaultItemPtr &item) {
    if (!services_.browserAgent) return;
    const auto query = services_.interactor ? services_.interactor->getCurrentQuery() : std::nullopt;
    (void)services_.browserAgent->fillVaultItem(item, query);
    if (services_.closePopup)
        services_.closePopup();
    else if (isViewLoaded() && viewIfLoaded()->window())
        viewIfLoaded()->window()->close();
}

// ---- keys

bool VaultItemController::tableViewDidReceiveKey(QLTableView &, const QKeyEvent &key) {
    if (key.key() != Qt::Key_Up && key.key() != Qt::Key_Down) return false;
    // In the popup the arrows move the highlight (on release); in the main app they step between items,
    // passing over headers, navigators and dividers.
    if (!MAINAPP) return true;
    const auto next = nextSelectableRow(tableItems_, selectedRow(), key.key() == Qt::Key_Down ? 1 : -1);
    if (!next) return true;
    selectTableRow(*next);
    scrollToRow(*next);
    tableViewSelectionDidChange();
    return true;
}

VaultItemPopupTableCellView *VaultItemController::highlightedView() const {
    const auto rows = hoverableViews();
    if (rows.empty()) return nullptr;
    for (auto *row : rows)
        if (MAINAPP ? row->active() : row->highlighted()) return row;
    return MAINAPP ? nullptr : rows.front();
}

void VaultItemController::received(KeyEvent key) {
    switch (key) {
        case KeyEvent::enter:
            if (auto *row = highlightedView()) tableCellViewDidSelect(*row);
            break;
        case KeyEvent::arrowLeft:
            navigateLeft();
            break;
        case KeyEvent::arrowRight:
            if (auto *row = highlightedView()) {
                if (auto *navigator = qobject_cast<VaultItemTypeTableCellView *>(row)) {
                    if (navigator->itemType) actions_->tableCellViewDidSelectType(*navigator->itemType);
                } else if (row->vaultItem()) {
                    actionItemPressed(row->vaultItem(), *row);
                }
            }
            break;
        case KeyEvent::arrowDown:
        case KeyEvent::arrowUp:
            highlightNextView(key);
            break;
        default:
            break;
    }
}

void VaultItemController::highlightOnly(VaultItemPopupTableCellView *row) {
    for (auto *other : hoverableViews())
        if (other != row && other->highlighted()) other->setHighlighted(false);
    if (row) row->setHighlighted(true);
}

void VaultItemController::highlightNextView(KeyEvent key) {
    if (MAINAPP) return;
    const auto rows = hoverableViews();
    if (rows.empty()) return;
    std::optional<int> current;
    auto *highlighted = highlightedView();
    for (int i = 0; i < int(rows.size()); ++i)
        if (rows[std::size_t(i)] == highlighted) current = i;
    auto *target = rows[std::size_t(nextHighlightIndex(int(rows.size()), current, key))];
    highlightOnly(target);
    scrollRowToVisible(target);
}

void VaultItemController::navigateLeft() {
    if (MAINAPP) {
        if (auto owner = delegate()) owner->vaultItemControllerDidNavigateLeft(*this);
        setTableFocused(false);
        return;
    }
    if (visibleItems == VisibleItems::vaultItems && navigationController())
        navigationController()->pop(nullptr, true, desktop::NavigationAction::pop);
}

// ---- the generator, no results, the empty state

void VaultItemController::passwordGeneratorControllerDidFillStringPassword(const std::string &password) {
    actions_->passwordGeneratorControllerDidFillStringPassword(password);
}

void VaultItemController::showNoResultsBrom() {
    if (!isViewLoaded() || !noResultsContainer_->isHidden()) return;
    noResultsContainer_->show();
    noResultsVideoView_->play();
    updateFrameHeight(kNoResultsHeight);
    if (auto *navigation = navigationController()) navigation->resizeToContent(false);
}

void VaultItemController::showEmptyVaultIfNecessary() {
    const bool empty = tableItems_.empty() && !newVaultItem;
    if (MAINAPP) {
        if (!services_.accountService) return;
        const std::optional<VaultStatus> status = knownVaultStatus();
        if (!status) {
            // Not known yet: the account is asked once, and the latest state is told once it answers unlocked.
            const bool asked = emptyAwaitingStatus_.has_value();
            emptyAwaitingStatus_ = empty;
            if (!asked) askVaultStatus();
            return;
        }
        if (*status != VaultStatus::unlocked) return;
        // Told on a later turn of the main queue, as the owner has always heard it.
        std::weak_ptr<bool> alive = lifetime_.token();
        Queue::main()->async([this, alive, empty] {
            if (!alive.expired() && knownVaultStatus() == VaultStatus::unlocked) tellEmptyState(empty);
        });
        return;
    }
    if (empty) {
        if (emptyVaultItemController_) return;
        if (visibleItems != VisibleItems::vaultItems && visibleItems != VisibleItems::widgetCreditCards) return;
        auto placeholder = std::dynamic_pointer_cast<EmptyVaultItemController>(
            mainStoryboard().initiateController(EmptyVaultItemController::kIdentifier));
        if (!placeholder) placeholder = EmptyVaultItemController::create(services_.urls);
        placeholder->vaultItemType = visibleItems == VisibleItems::widgetCreditCards
                                         ? std::optional(VaultItemType::creditCardItem)
                                         : vaultItemType_;
        placeholder->setVisibleItems(visibleItems);
        emptyVaultItemController_ = placeholder;
        attachPlaceholder();
    } else if (emptyVaultItemController_) {
        emptyVaultItemController_.reset();  // its view goes with it
    }
}

void VaultItemController::askVaultStatus() {
    std::weak_ptr<bool> alive = lifetime_.token();
    services_.accountService->getVaultStatus().onComplete(
        ExecutionContext(Queue::main()), [this, alive](const Result<VaultStatus> &status) {
            if (alive.expired()) return;
            // A change notice heard while the question was out is newer than this answer.
            int none = kNoVaultStatus;
            if (status.isSuccess()) vaultStatus_->compare_exchange_strong(none, int(status.value()));
            const auto empty = std::exchange(emptyAwaitingStatus_, std::nullopt);
            if (empty && knownVaultStatus() == VaultStatus::unlocked) tellEmptyState(*empty);
        });
}

void VaultItemController::tellEmptyState(bool empty) {
    updateInstructionalView(empty);
    if (auto owner = delegate()) owner->vaultItemControllerUpdateEmptyState(empty, vaultItemType_, visibleItems);
}

void VaultItemController::updateInstructionalView(bool visible) {
    if (!MAINAPP || !instructionalView_) return;
    const auto text = instructionalText(visible, visibleItems, vaultItemType_);
    if (text) instructionalLabel_->setText(*text);
    instructionalView_->setVisible(text.has_value());
}

// ---- navigation

desktop::NavigationStyles VaultItemController::navigatableViewControllerStyles() const {
    return stylesFor(visibleItems);
}

std::optional<desktop::AccessoryButtonType> VaultItemController::navigatableViewControllerAccessoryButtonType() const {
    if (visibleItems == VisibleItems::vaultItems) return desktop::AccessoryButtonType::add;
    return std::nullopt;
}

void VaultItemController::navigatableViewControllerAccessoryButtonPressed() {
    if (vaultItemType_ && services_.urls)
        services_.urls->open("Quenlock://new?type=" + std::string(vaultitemtype::rawValue(*vaultItemType_)));
}

std::optional<QColor> VaultItemController::navigatableViewControllerNavigationBarBackgroundColor() const {
    if (!emptyVaultItemController_) return std::nullopt;
    return desktop::catalogueColor("QLBlackAndWhiteColor").value_or(QColor("#FFFFFF"));
}

void VaultItemController::navigatableViewControllerEvent(NavigationEvent event) {
    switch (event) {
        case NavigationEvent::willPresent:
            updateFrameHeight(recalculateControllerHeight());
            break;
        case NavigationEvent::didPresent:
            allowHover_ = true;
            for (auto *row : hoverableViews()) row->enableHover();
            if (highlightRestoreCell_) highlightRestoreCell_->setHighlighted(true);
            break;
        case NavigationEvent::willDismiss:
            highlightRestoreCell_ = highlightedView();
            allowHover_ = false;
            for (auto *row : hoverableViews()) row->disableHover();
            break;
        case NavigationEvent::didDismiss:
            break;
    }
}

}  // namespace hearthcore::screens
