#include "Quenlock/Shell/MenuController.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <algorithm>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/Controls/KeyTable.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Desktop/Windows/Windows.h"
#include "Hearthcore/Screens/Common/Localized.h"
#include "Quenlock/Shell/MainContent.h"
#include "Quenlock/Shell/SidebarIcons.h"

namespace quenlock {

using hearthcore::VaultItemType;
using hearthcore::screens::localized;
using hearthcore::screens::QLTableView;

namespace {

constexpr int kArrowLeft = 123;
constexpr int kArrowRight = 124;
constexpr int kArrowDown = 125;
constexpr int kArrowUp = 126;

QString typeTag(VaultItemType type) {
    return localized(QString::fromUtf8(hearthcore::vaultitemtype::tag(type).data()));
}
QString thick(VaultItemType type) {
    return QString::fromUtf8(hearthcore::vaultitemtype::iconThick(type).data());
}
QString thickActive(VaultItemType type) {
    return QString::fromUtf8(hearthcore::vaultitemtype::iconThickActive(type).data());
}

}  // namespace

// ---- the rules

const std::vector<MenuItemID> &menuItems() {
    static const std::vector<MenuItemID> rows = {
        MenuItemID::allItems,     MenuItemID::logins,       MenuItemID::secureNotes,  MenuItemID::creditCards,
        MenuItemID::trash,        MenuItemID::divider,      MenuItemID::achievements, MenuItemID::divider,
        MenuItemID::addNewDevice, MenuItemID::shareYourBrom};
    return rows;
}

std::map<MenuItemID, MenuItem> makeMenuItemInfo() {
    const auto item = [](MenuItemID id, QString name, QString icon, QString active) {
        return std::pair{
            id, MenuItem{std::move(name), std::move(icon), std::move(active), false, std::nullopt, std::nullopt, id}};
    };
    return {
        item(MenuItemID::allItems, localized("All Items"), "thick-all-icon", "thick-all-icon-active"),
        item(MenuItemID::logins, typeTag(VaultItemType::loginItem), thick(VaultItemType::loginItem),
             thickActive(VaultItemType::loginItem)),
        item(MenuItemID::secureNotes, localized("Secure Notes"), thick(VaultItemType::noteItem),
             thickActive(VaultItemType::noteItem)),
        item(MenuItemID::creditCards, typeTag(VaultItemType::creditCardItem), thick(VaultItemType::creditCardItem),
             thickActive(VaultItemType::creditCardItem)),
        item(MenuItemID::trash, localized("Trash"), "trash", "trash-active"),
        item(MenuItemID::achievements, localized("Achievements"), "iconAchievements", "iconAchievementsActive"),
        item(MenuItemID::addNewDevice, localized("Add a New Device"), "newDeviceKey", "newDeviceKey"),
        item(MenuItemID::shareYourBrom, localized("Share Your Brom"), "shareYourBrom", "shareYourBrom"),
        {MenuItemID::divider,
         MenuItem{QString(), std::nullopt, std::nullopt, false, std::nullopt, std::nullopt, MenuItemID::divider}},
    };
}

double menuRowHeight(MenuItemID id) {
    return id == MenuItemID::divider ? 12.0 : 36.0;
}

std::optional<int> allowedSelection(const std::vector<MenuItemID> &rows, std::optional<int> current, int proposed) {
    if (proposed < 0 || proposed >= int(rows.size()) || rows[std::size_t(proposed)] == MenuItemID::divider)
        return current;
    return proposed;
}

std::optional<VaultItemType> vaultItemTypeOf(std::optional<MenuItemID> id) {
    if (!id) return std::nullopt;
    switch (*id) {
        case MenuItemID::logins:
            return VaultItemType::loginItem;
        case MenuItemID::secureNotes:
            return VaultItemType::noteItem;
        case MenuItemID::creditCards:
            return VaultItemType::creditCardItem;
        default:
            return std::nullopt;
    }
}

std::optional<int> rowOf(VaultItemType type) {
    const auto &types = hearthcore::vaultitemtype::availableVaultItemTypes;
    const auto found = std::find(types.begin(), types.end(), type);
    if (found == types.end()) return std::nullopt;
    return int(found - types.begin()) + 1;
}

bool isActionRow(MenuItemID id) {
    return id == MenuItemID::addNewDevice || id == MenuItemID::shareYourBrom;
}

MenuKeyOutcome menuKeyOutcome(int keyCode, bool hasDelegate, std::optional<MenuItemID> selected) {
    if (hasDelegate && keyCode == kArrowLeft) return MenuKeyOutcome::swallowed;
    if (hasDelegate && keyCode == kArrowRight) return MenuKeyOutcome::moveFocusToList;
    if (keyCode == kArrowDown && selected == MenuItemID::achievements) return MenuKeyOutcome::swallowed;
    if (keyCode == kArrowDown || keyCode == kArrowUp) return MenuKeyOutcome::moveSelection;
    return MenuKeyOutcome::notHandled;
}

hearthcore::Event<MenuItemNotification> &menuItemNotifications() {
    static hearthcore::Event<MenuItemNotification> event;
    return event;
}

MenuControllerDelegate::~MenuControllerDelegate() = default;

// ---- the controller

std::shared_ptr<MenuController> MenuController::create(MenuServices services) {
    registerSidebarIcons();
    std::shared_ptr<MenuController> menu(new MenuController(std::move(services)));
    menu->subscribe();
    return menu;
}

MenuController::MenuController(MenuServices services)
    : services_(std::move(services)), menuItemInfo_(makeMenuItemInfo()) {}

MenuController::~MenuController() {
    lifetime_.end();
    for (auto *handler : {&syncStatusChangeHandler_, &notificationHandler_, &appearanceHandler_})
        if (*handler) (*handler)->dispose();
    closeSettingsWindow();
}

void MenuController::subscribe() {
    auto self = std::static_pointer_cast<MenuController>(shared_from_this());
    // The events hold their targets weakly; sync notices arrive on the main queue, the dot's from anywhere.
    if (services_.syncService)
        syncStatusChangeHandler_ = services_.syncService->onSyncStatusChanged().addHandler(
            self, [](MenuController &menu, const hearthcore::SyncStatusReport &) { menu.syncStatusChanged(); });
    // The notices may come from any thread: their target is a guard of the menu, never the menu itself, so that
    // the menu is never held, or let go of last, off the main thread.
    notificationHandler_ = menuItemNotifications().addHandler(
        guard_, [](QPointer<MenuController> &menu, const MenuItemNotification &notice) {
            QPointer<MenuController> guarded = menu;
            hearthcore::Queue::main()->async([guarded, notice] {
                if (guarded) guarded->setNotificationBadge(notice.id, notice.visible);
            });
        });
    appearanceHandler_ = hearthcore::desktop::systemAppearanceChanged().addHandler(
        guard_, [](QPointer<MenuController> &menu, const bool &) {
            QPointer<MenuController> guarded = menu;
            hearthcore::Queue::main()->async([guarded] {
                if (guarded) guarded->reloadData();
            });
        });
}

std::unique_ptr<hearthcore::desktop::QLView> MenuController::loadView() {
    auto view = std::make_unique<hearthcore::desktop::QLView>();
    view->setObjectName("menu");
    view->setAccessibleName(localized("Sidebar"));
    auto *layout = new QVBoxLayout(view.get());
    layout->setContentsMargins(0, 14, 0, 8);
    layout->setSpacing(0);

    tableView_ = new QLTableView(view.get());
    tableView_->setObjectName("menuTable");
    tableView_->setAccessibleName(localized("Sidebar"));
    model_ = new QStandardItemModel(0, 1, tableView_);
    tableView_->setModel(model_);
    tableView_->horizontalHeader()->hide();
    tableView_->horizontalHeader()->setStretchLastSection(true);
    tableView_->verticalHeader()->hide();
    tableView_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tableView_->verticalHeader()->setMinimumSectionSize(1);
    tableView_->setShowGrid(false);
    tableView_->setFrameShape(QFrame::NoFrame);
    // The rows draw the selection; the table only keeps it.
    tableView_->setSelectionMode(QAbstractItemView::NoSelection);
    tableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableView_->setFocusPolicy(Qt::StrongFocus);
    tableView_->viewport()->setAutoFillBackground(false);
    tableView_->setAutoFillBackground(false);
    tableView_->setStyleSheet(QString());
    QPalette clear = tableView_->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    tableView_->setPalette(clear);
    layout->addWidget(tableView_, 1);

    auto *footer = new QWidget(view.get());
    footer->setObjectName("menuFooter");
    auto *buttons = new QHBoxLayout(footer);
    buttons->setContentsMargins(12, 4, 12, 4);
    lockButton_ = new hearthcore::desktop::QLButton(hearthcore::desktop::QLButtonStyle::transparent, localized("Lock"),
                                                    {}, footer);
    lockButton_->setObjectName("lockButton");
    lockButton_->setAccessibleName(localized("Lock"));
    settingsButton_ = new hearthcore::desktop::QLButton(hearthcore::desktop::QLButtonStyle::transparent,
                                                        localized("Settings"), {}, footer);
    settingsButton_->setObjectName("settingsButton");
    settingsButton_->setAccessibleName(localized("Settings"));
    for (auto *button : {lockButton_.data(), settingsButton_.data()}) {
        // The sidebar is dark in either appearance: its buttons' titles are drawn in the menu's text colour.
        button->setTextColorOverride(MenuTableCellView::menuTextColor());
        // Wide enough for the whole title.
        button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 24);
    }
    buttons->addWidget(lockButton_);
    buttons->addStretch();
    buttons->addWidget(settingsButton_);
    layout->addWidget(footer);
    connect(lockButton_, &QPushButton::clicked, this, [this] { lockPressed(); });
    connect(settingsButton_, &QPushButton::clicked, this, [this] { settingsPressed(); });

    view->resize(kWidth, 480);
    return view;
}

void MenuController::viewDidLoad() {
    QLViewController::viewDidLoad();
    tableView_->setQlDelegate(std::static_pointer_cast<MenuController>(shared_from_this()));
    const auto &rows = menuItems();
    model_->setRowCount(int(rows.size()));
    rows_.resize(rows.size());
    for (int i = 0; i < int(rows.size()); ++i) {
        const MenuItemID id = rows[std::size_t(i)];
        tableView_->setRowHeight(i, int(menuRowHeight(id)));
        auto *item = new QStandardItem;
        // What a screen reader reads for the row; the row view draws the title.
        const auto found = menuItemInfo_.find(id);
        if (found != menuItemInfo_.end() && found->second.name)
            item->setData(*found->second.name, Qt::AccessibleTextRole);
        item->setFlags(id == MenuItemID::divider ? Qt::NoItemFlags : Qt::ItemIsEnabled);
        model_->setItem(i, 0, item);
        auto *cell = new MenuTableCellView;
        rows_[std::size_t(i)] = cell;
        tableView_->setIndexWidget(model_->index(i, 0), cell);
        configure(*cell, i);
    }
    viewIfLoaded()->installEventFilter(this);
    // The list shows All Items each time the sidebar is shown.
    selectRow(0);
}

bool MenuController::eventFilter(QObject *watched, QEvent *event) {
    if (watched == viewIfLoaded() && event->type() == QEvent::Show && !menuItems().empty() && selectedRow_ != 0)
        selectRow(0);
    if (settingsWindow_ && watched == settingsWindow_.data() && event->type() == QEvent::Close) {
        // The next showSettings() builds a new window.
        settingsWindow_->deleteLater();
        settingsWindow_ = nullptr;
        settings_.reset();
    }
    return QLViewController::eventFilter(watched, event);
}

MenuTableCellView *MenuController::rowView(int row) const {
    if (row < 0 || row >= int(rows_.size())) return nullptr;
    return rows_[std::size_t(row)];
}

std::optional<MenuItemID> MenuController::selectedMenuItemID() const {
    const auto &rows = menuItems();
    if (!selectedRow_ || *selectedRow_ < 0 || *selectedRow_ >= int(rows.size())) return std::nullopt;
    return rows[std::size_t(*selectedRow_)];
}

// ---- rows

void MenuController::configure(MenuTableCellView &view, int row) {
    const MenuItemID id = menuItems()[std::size_t(row)];
    const auto found = menuItemInfo_.find(id);
    if (found == menuItemInfo_.end()) return;
    const MenuItem &item = found->second;
    view.titleLabel()->setText(item.name.value_or(QString()));
    view.imageView()->setImagePath(sidebarIconName(item.iconPath));
    view.imageView()->setActivePath(sidebarIconName(item.iconActivePath));
    QLBadgeView *badge = view.notificationBadge();
    if (item.notificationBadgeColor) badge->setBadgeColor(*item.notificationBadgeColor);
    if (item.notificationBadgeBorderColor) badge->setBorderColor(*item.notificationBadgeBorderColor);
    if (item.notificationAvailable) {
        // Rows are filled again at every reload: a shown dot pulses again then.
        if (*item.notificationAvailable)
            badge->popIn();
        else
            badge->shrinkAway();
    }
    view.setDivider(id == MenuItemID::divider);
    view.didSelect = selectedRow_ == row;
    view.updateSelectionAppearance();
    view.updateFocusAppearance(tableFocused_);
}

void MenuController::reloadData() {
    for (int i = 0; i < int(rows_.size()); ++i)
        if (rows_[std::size_t(i)]) configure(*rows_[std::size_t(i)], i);
}

void MenuController::refreshSelectedLook() {
    for (int i = 0; i < int(rows_.size()); ++i) {
        MenuTableCellView *row = rows_[std::size_t(i)];
        if (!row) continue;
        row->didSelect = selectedRow_ == i;
        row->updateSelectionAppearance();
        row->updateFocusAppearance(tableFocused_);
    }
}

void MenuController::setNotificationBadge(MenuItemID id, bool visible) {
    const auto found = menuItemInfo_.find(id);
    if (found == menuItemInfo_.end() || id == MenuItemID::divider) return;
    found->second.notificationAvailable = visible;
    // The table reloads and keeps its selection.
    reloadData();
}

void MenuController::syncStatusChanged() {
    if (!services_.achievementService) return;
    std::weak_ptr<bool> alive = lifetime_.token();
    services_.achievementService->getAllAchievements().onSuccess(
        hearthcore::ExecutionContext(hearthcore::Queue::main()),
        [alive](const std::vector<hearthcore::AchievementPtr> &achievements) {
            if (alive.expired()) return;
            const bool fresh = std::any_of(achievements.begin(), achievements.end(), [](const auto &achievement) {
                return achievement && achievement->isFresh() && !achievement->revealed;
            });
            if (fresh) menuItemNotifications().raise({MenuItemID::achievements, true});
        });
}

// ---- selection

void MenuController::selectRowQuietly(std::optional<int> row) {
    const bool ignoring = ignoreTableSelectionChange_;
    ignoreTableSelectionChange_ = true;
    selectedRow_ = row;
    if (row && tableView_) tableView_->setCurrentIndex(model_->index(*row, 0));
    refreshSelectedLook();
    ignoreTableSelectionChange_ = ignoring;
}

void MenuController::selectRow(int row) {
    if (!isViewLoaded()) view();
    const auto allowed = allowedSelection(menuItems(), selectedRow_, row);
    previousSelectedRow_ = selectedRow_.value_or(-1);
    if (allowed == selectedRow_) return;
    selectedRow_ = allowed;
    if (allowed && tableView_) tableView_->setCurrentIndex(model_->index(*allowed, 0));
    handleSelectionChange();
}

void MenuController::proposeSelection(int row) {
    selectRow(row);
}

void MenuController::selectMenuItem(MenuItemID id) {
    if (id == MenuItemID::divider) return;
    const auto &rows = menuItems();
    const auto found = std::find(rows.begin(), rows.end(), id);
    selectRow(found == rows.end() ? 0 : int(found - rows.begin()));
    if (auto owner = delegate()) owner->updateFocus(this);
}

void MenuController::selectMenuItem(VaultItemType type, bool unlessAllItems) {
    if (unlessAllItems && selectedMenuItemID() == MenuItemID::allItems) return;
    if (selectedMenuItemType_ == type) return;
    if (const auto row = rowOf(type)) selectRow(*row);
}

void MenuController::handleSelectionChange() {
    if (ignoreTableSelectionChange_ || !selectedRow_) return;
    const auto id = selectedMenuItemID();
    if (!id) return;
    if (isActionRow(*id)) {
        // The filter shown stays highlighted.
        if (previousSelectedRow_ != -1)
            selectRowQuietly(previousSelectedRow_);
        else
            refreshSelectedLook();
        if (*id == MenuItemID::shareYourBrom) {
            if (auto owner = delegate()) owner->menuItemSelected(MenuItemID::shareYourBrom);
            return;
        }
        std::weak_ptr<bool> alive = lifetime_.token();
        hearthcore::Queue::main()->async([this, alive] {
            if (!alive.expired()) showAddNewDevice();
        });
        return;
    }
    auto owner = delegate();
    MainContentController *content = owner ? owner->mainContentController() : nullptr;
    if (!content) {
        applySelection(id);
        return;
    }
    // Until the content answers, the table shows the row the user chose.
    refreshSelectedLook();
    std::weak_ptr<bool> alive = lifetime_.token();
    const MenuItemID chosen = *id;
    const int previous = previousSelectedRow_;
    content->confirmLeavingCurrentItem([this, alive, chosen, previous](bool proceed) {
        if (alive.expired()) return;
        previousSelectedRow_ = previous;
        restorePreviousSelection(proceed, chosen);
    });
}

void MenuController::restorePreviousSelection(bool proceed, MenuItemID id) {
    if (proceed) {
        applySelection(id);
        return;
    }
    // The list keeps its filter and the user stays on the unsaved item.
    if (previousSelectedRow_ != -1) selectRowQuietly(previousSelectedRow_);
}

void MenuController::applySelection(std::optional<MenuItemID> id) {
    selectedMenuItemType_ = vaultItemTypeOf(id);
    if (id) {
        if (auto owner = delegate(); owner && !owner->menuItemSelected(*id)) {
            // A choice the screen could not show (its content is missing): the row shown before stays.
            if (previousSelectedRow_ != -1 && !isActionRow(*id)) {
                selectRowQuietly(previousSelectedRow_);
                selectedMenuItemType_ = vaultItemTypeOf(selectedMenuItemID());
            }
            return;
        }
    }
    refreshSelectedLook();
}

void MenuController::showAddNewDevice() {
    if (auto owner = delegate()) owner->showNewDeviceKeyProvideKeyWindow();
    refreshSelectedLook();
}

// ---- keys and focus

void MenuController::setTableFocused(bool focused) {
    if (focused == tableFocused_) return;
    tableFocused_ = focused;
    for (const auto &row : rows_)
        if (row) row->updateFocusAppearance(focused);
    if (focused && tableView_) tableView_->setFocus(Qt::OtherFocusReason);
}

void MenuController::tableViewDidClickTableRow(QLTableView &, int row) {
    if (auto owner = delegate()) owner->updateFocus(this);
    selectRow(row);
}

void MenuController::tableViewWillBecomeFirstResponder(QLTableView &) {
    if (auto owner = delegate()) owner->updateFocus(this);
}

bool MenuController::tableViewDidReceiveKey(QLTableView &, const QKeyEvent &key) {
    const auto code = hearthcore::desktop::virtualKeyCode(key.key());
    if (!code) return false;
    auto owner = delegate();
    switch (menuKeyOutcome(*code, owner != nullptr, selectedMenuItemID())) {
        case MenuKeyOutcome::notHandled:
            return false;
        case MenuKeyOutcome::swallowed:
            return true;
        case MenuKeyOutcome::moveFocusToList:
            return owner->moveFocusToList();
        case MenuKeyOutcome::moveSelection:
            selectRow(selectedRow_.value_or(-1) + (*code == kArrowDown ? 1 : -1));
            return true;
    }
    return false;
}

// ---- the footer

void MenuController::lockPressed() {
    auto owner = delegate();
    MainContentController *content = owner ? owner->mainContentController() : nullptr;
    auto account = services_.accountService;
    if (!content) {
        if (account) account->lockVault();
        return;
    }
    content->confirmLeavingCurrentItem([account](bool confirmed) {
        if (confirmed && account) account->lockVault();
    });
}

void MenuController::showSettings() {
    QWidget *owner = viewIfLoaded() ? viewIfLoaded()->window() : nullptr;
    if (!owner) return;
    if (!settingsWindow_) {
        settings_ = services_.makeSettings ? services_.makeSettings() : nullptr;
        if (!settings_) {
            QL_LOG_ERROR("no settings window to show");
            return;
        }
        auto *window = new hearthcore::desktop::QLWindow;
        window->setObjectName("settingsWindow");
        window->setWindowTitle(localized("Settings"));
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->setContentViewController(settings_);
        window->resize(settings_->view()->size());
        window->installEventFilter(this);
        settingsWindow_ = window;
    }
    if (!settingsWindow_->isVisible()) {
        const QRect frame = owner->frameGeometry();
        settingsWindow_->move(frame.center() - QPoint(settingsWindow_->width() / 2, settingsWindow_->height() / 2));
    }
    if (services_.windows)
        services_.windows->makeKeyAndOrderFront(settingsWindow_);
    else
        settingsWindow_->show();
}

void MenuController::closeSettingsWindow() {
    if (!settingsWindow_) return;
    QPointer<QWidget> window = settingsWindow_;
    settingsWindow_ = nullptr;
    settings_.reset();
    window->removeEventFilter(this);
    window->close();
    delete window.data();
}

}  // namespace quenlock
