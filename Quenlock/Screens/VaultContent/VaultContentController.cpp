#include "Quenlock/Screens/VaultContent/VaultContentController.h"

#include <QVBoxLayout>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Items/ClipboardService.h"
#include "Hearthcore/Core/Items/CreditCardItemService.h"
#include "Hearthcore/Core/Items/LoginItemService.h"
#include "Hearthcore/Core/Items/NoteItemService.h"
#include "Hearthcore/Core/Items/PasswordService.h"
#include "Hearthcore/Core/Model/CreditCardItem.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Model/NoteItem.h"
#include "Hearthcore/Core/Storage/VaultService.h"
#include "Hearthcore/Screens/Common/FaviconService.h"
#include "Hearthcore/Screens/Common/Localized.h"
#include "Hearthcore/Screens/List/ItemListActions.h"
#include "Quenlock/Link/ImportExportProxies.h"

namespace quenlock {

using hearthcore::VaultItemPtr;
using hearthcore::VaultItemType;
using hearthcore::screens::localized;
using hearthcore::screens::QLItemControlsViewMode;
using hearthcore::screens::VisibleItems;

namespace {

hearthcore::ExecutionContext onMain() {
    return hearthcore::ExecutionContext(hearthcore::Queue::main());
}

bool isTrashed(const VaultItemPtr &item) {
    return item && item->metadata() && item->metadata()->trash();
}

}  // namespace

std::shared_ptr<VaultContentController> VaultContentController::create(VaultContentServices services) {
    return std::shared_ptr<VaultContentController>(new VaultContentController(std::move(services)));
}

VaultContentController::VaultContentController(VaultContentServices services) : services_(std::move(services)) {}

VaultContentController::~VaultContentController() {
    lifetime_.end();
}

std::shared_ptr<VaultContentController> VaultContentController::self() {
    return std::static_pointer_cast<VaultContentController>(shared_from_this());
}

std::shared_ptr<hearthcore::desktop::ViewController> VaultContentController::viewController() {
    return self();
}

std::unique_ptr<hearthcore::desktop::QLView> VaultContentController::loadView() {
    auto view = std::make_unique<hearthcore::desktop::QLView>();
    view->setObjectName("itemPane");
    view->setAccessibleName(localized("Item"));
    auto *layout = new QVBoxLayout(view.get());
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(view.get());
    layout->addWidget(stack_);

    placeholder_ = new QLabel(localized("No item selected"));
    placeholder_->setObjectName("itemPlaceholder");
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setWordWrap(true);
    stack_->addWidget(placeholder_);

    // The item detail container: the item's view, the notes warning, a failure's reason, the action bar.
    itemArea_ = new QWidget;
    itemArea_->setObjectName("itemArea");
    auto *column = new QVBoxLayout(itemArea_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    itemHolder_ = new QWidget(itemArea_);
    auto *holder = new QVBoxLayout(itemHolder_);
    holder->setContentsMargins(0, 0, 0, 0);
    column->addWidget(itemHolder_, 1);
    warning_ = new hearthcore::desktop::CharacterLimitLabel(itemArea_);
    warning_->setObjectName("warningTextfield");
    warning_->setContentsMargins(24, 0, 24, 4);
    warning_->hide();
    column->addWidget(warning_);
    error_ = new QLabel(itemArea_);
    error_->setObjectName("itemErrorLabel");
    error_->setAccessibleName(localized("Error"));
    error_->setWordWrap(true);
    error_->setContentsMargins(24, 0, 24, 4);
    QPalette red = error_->palette();
    red.setColor(QPalette::WindowText, hearthcore::desktop::CharacterLimitLabel::overflowColor());
    error_->setPalette(red);
    error_->hide();
    column->addWidget(error_);
    controls_ = new hearthcore::screens::QLItemControlsView(itemArea_);
    controls_->setObjectName("itemControls");
    column->addWidget(controls_);
    stack_->addWidget(itemArea_);

    otherArea_ = new QWidget;
    otherArea_->setObjectName("fullWidthContent");
    auto *other = new QVBoxLayout(otherArea_);
    other->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(otherArea_);

    connect(controls_->editButton(), &QPushButton::clicked, this, [this] { edit(); });
    connect(controls_->saveButton(), &QPushButton::clicked, this, [this] { save(); });
    connect(controls_->cancelButton(), &QPushButton::clicked, this, [this] { cancelEditing(); });
    connect(controls_->trashButton(), &QPushButton::clicked, this, [this] { trash(false); });
    connect(controls_->restoreButton(), &QPushButton::clicked, this, [this] { restore(); });
    connect(controls_->deleteButton(), &QPushButton::clicked, this, [this] { deletePermanently(); });
    connect(controls_->shareButton(), &QPushButton::clicked, this, [this] { share(); });
    view->resize(420, 480);
    return view;
}

void VaultContentController::setVaultItemController(std::shared_ptr<hearthcore::screens::VaultItemController> list,
                                                    std::optional<double>) {
    if (auto earlier = list_.lock(); earlier && earlier != list) earlier->setDelegate({});
    list_ = list;
    if (list) list->setDelegate(self());
}

void VaultContentController::showActiveViewController(std::shared_ptr<hearthcore::desktop::ViewController> controller,
                                                      bool showList) {
    if (controller == active_) return;
    view();
    if (auto list = list_.lock(); list && list->viewIfLoaded()) list->viewIfLoaded()->setHidden(!showList);
    auto *layout = otherArea_->layout();
    while (auto *child = layout->takeAt(0)) {
        if (auto *widget = child->widget()) {
            widget->hide();
            widget->setParent(nullptr);
        }
        delete child;
    }
    active_ = std::move(controller);
    if (!active_) return showItemPane();
    QWidget *shown = active_->view();
    shown->setParent(otherArea_);
    layout->addWidget(shown);
    shown->show();
    stack_->setCurrentWidget(otherArea_);
}

void VaultContentController::showItemPane() {
    view();
    if (active_) {
        active_.reset();
        auto *layout = otherArea_->layout();
        while (auto *child = layout->takeAt(0)) {
            if (auto *widget = child->widget()) {
                widget->hide();
                widget->setParent(nullptr);
            }
            delete child;
        }
    }
    if (auto list = list_.lock(); list && list->viewIfLoaded()) list->viewIfLoaded()->setHidden(false);
    const bool hasItem = detail_ || note_;
    stack_->setCurrentWidget(hasItem ? itemArea_.data() : static_cast<QWidget *>(placeholder_.data()));
}

void VaultContentController::setItemPaneHidden(bool hidden) {
    if (auto *view = viewIfLoaded()) view->setHidden(hidden);
}

void VaultContentController::setControlsHidden(bool hidden) {
    if (controls_ && pane_ != ContentPane::note) controls_->setHidden(hidden);
}

bool VaultContentController::hasUnsavedEdits() const {
    if (note_) return note_->hasUnsavedChanges();
    return detail_ && detail_->isEditing() && detail_->contentEdited();
}

void VaultContentController::ask(ItemConfirmationKind kind, const VaultItemPtr &item,
                                 std::function<void(ItemConfirmationAnswer)> answer) {
    std::optional<QString> newName;
    std::optional<VaultItemType> newType;
    if (!item) {
        if (auto list = list_.lock(); list && list->newVaultItem) {
            newName = list->newVaultItem->title;
            newType = list->newVaultItem->vaultItemType();
        }
    }
    const ItemConfirmation question = itemConfirmation(kind, item.get(), newName, newType);
    if (!services_.ask) return answer(ItemConfirmationAnswer::error);
    QWidget *favicon = nullptr;
    if (auto favicons = service<hearthcore::screens::FaviconService>()) {
        if (item)
            favicon = favicons->getFavicon(item.get(), 35.0);
        else if (newType == VaultItemType::creditCardItem)
            favicon = favicons->getFavicon(std::optional<std::string>());
    }
    services_.ask(viewIfLoaded(), question, favicon, std::move(answer));
}

bool VaultContentController::offerToSaveNewSecureNote(const std::function<void(bool)> &completion) {
    auto list = list_.lock();
    if (!list || !list->newVaultItem || list->newVaultItem->vaultItemType() != VaultItemType::noteItem) return false;
    if (!note_ || note_->mode != QLSecureNoteViewControllerMode::isCreatingNew) return false;
    // A new note with nothing typed in it is dropped without asking.
    const QString title = note_->editView()->titleTextfield()->text();
    const QString text = note_->editView()->noteTextview()->toPlainText();
    if (title.isEmpty() && text.isEmpty()) return false;
    std::weak_ptr<bool> alive = lifetime_.token();
    ask(ItemConfirmationKind::unsavedChanges, nullptr, [this, alive, completion](ItemConfirmationAnswer answer) {
        if (alive.expired()) return completion(false);
        switch (leaveStep(answer)) {
            case LeaveStep::discardAndGo:
                if (auto l = list_.lock()) l->actions().discardNewItem();
                forgetItem();
                showPlaceholder(localized("No item selected"));
                completion(true);
                break;
            case LeaveStep::saveThenGo:
                if (!note_) return completion(false);
                note_->saveNote([completion](bool stored) { completion(stored); });
                break;
            case LeaveStep::stay:
                completion(false);
                break;
        }
    });
    return true;
}

void VaultContentController::confirmLeavingCurrentItem(std::function<void(bool)> completion) {
    if (!completion) return;
    if (offerToSaveNewSecureNote(completion)) return;
    if (note_) return note_->confirmLeavingCurrentItem(std::move(completion));
    if (!hasUnsavedEdits()) return completion(true);
    std::weak_ptr<bool> alive = lifetime_.token();
    ask(ItemConfirmationKind::unsavedChanges, shown_, [this, alive, completion](ItemConfirmationAnswer answer) {
        if (alive.expired()) return completion(false);
        switch (leaveStep(answer)) {
            case LeaveStep::discardAndGo:
                cancelEditing();
                completion(true);
                break;
            case LeaveStep::saveThenGo:
                save([completion](bool stored) { completion(stored); });
                break;
            case LeaveStep::stay:
                completion(false);
                break;
        }
    });
}

void VaultContentController::performVerb(const hearthcore::screens::VaultItemVerb &verb) {
    using hearthcore::screens::ContextMenuAction;
    if (note_) return note_->perform(verb);
    // While the form is edited every action waits for the edit to end.
    if (!detail_ || detail_->isEditing()) return;
    switch (verb.type) {
        case ContextMenuAction::edit:
            edit();
            break;
        case ContextMenuAction::duplicate:
            detail_->duplicate();
            break;
        case ContextMenuAction::copyPassword:
            detail_->copyPassword();
            break;
        case ContextMenuAction::logIn:
            detail_->login();
            break;
        case ContextMenuAction::trash:
            trash(verb.source == hearthcore::screens::VerbSource::keyDown);
            break;
        case ContextMenuAction::restore:
            restore();
            break;
        case ContextMenuAction::deleteItem:
            deletePermanently();
            break;
        case ContextMenuAction::selectAll:
            break;
    }
}

void VaultContentController::vaultItemControllerShouldSelect(const VaultItemPtr &item,
                                                             std::function<void(bool)> completion) {
    // The row of the item being edited is chosen again: nothing to do.
    if (item && shown_ && detail_ && detail_->isEditing() && shown_->itemUuid().view() == item->itemUuid().view())
        return completion(false);
    confirmLeavingCurrentItem(std::move(completion));
}

void VaultContentController::vaultItemControllerShouldAddItem(VaultItemType, std::function<void(bool)> completion) {
    confirmLeavingCurrentItem(std::move(completion));
}

void VaultContentController::vaultItemControllerShow(const VaultItemPtr &item) {
    if (!item) {
        vaultItemControllerClearDetails();
        return;
    }
    if (shown_ && shown_->itemUuid().view() == item->itemUuid().view()) {
        // Another revision of the item being edited keeps the edit.
        if ((detail_ && detail_->isEditing()) || (note_ && note_->mode != QLSecureNoteViewControllerMode::isReading))
            return;
    }
    if (auto note = std::dynamic_pointer_cast<hearthcore::NoteItem>(item))
        showNote(note, false);
    else
        showDetail(item, false);
}

void VaultContentController::vaultItemControllerEdit(const VaultItemPtr &item) {
    if (!item) return;
    if (auto note = std::dynamic_pointer_cast<hearthcore::NoteItem>(item))
        showNote(note, true);
    else
        showDetail(item, true);
}

void VaultContentController::forgetItem() {
    ++request_;
    loading_.reset();
    shown_.reset();
    // The pane let go may be the one whose button is being handled: it goes once that has returned.
    if (detail_ || note_) {
        std::shared_ptr<void> detail = std::move(detail_), note = std::move(note_);
        hearthcore::Queue::main()->async([detail, note] {});
    }
    detail_.reset();
    note_.reset();
    pane_ = ContentPane::empty;
    clearFailure();
    if (warning_) warning_->hide();
}

void VaultContentController::vaultItemControllerClearDetails() {
    forgetItem();
    showPlaceholder(localized("No item selected"));
}

void VaultContentController::vaultItemControllerUpdateEmptyState(bool isEmpty, std::optional<VaultItemType>,
                                                                 VisibleItems visible) {
    if (auto owner = owner_.lock(); owner && !owner->isShowingVaultItems()) return;
    view();
    if (!isEmpty) {
        stack_->show();
        return;
    }
    // A search without results hides the pane instead of explaining an empty vault.
    if (visible == VisibleItems::searchResults) {
        stack_->hide();
        return;
    }
    stack_->show();
    forgetItem();
    showPlaceholder(visible == VisibleItems::trash ? localized("The Trash is empty") : localized("No items"));
}

void VaultContentController::vaultItemControllerDidNavigateLeft(hearthcore::screens::VaultItemController &) {
    if (auto owner = owner_.lock()) owner->focusMenu();
}

void VaultContentController::showPlaceholder(const QString &text) {
    view();
    placeholder_->setText(text);
    stack_->setCurrentWidget(placeholder_);
}

void VaultContentController::putInPane(QWidget *view, bool withControls) {
    VaultContentController::view();
    auto *holder = itemHolder_->layout();
    while (auto *child = holder->takeAt(0)) {
        if (auto *widget = child->widget()) {
            if (widget != view) widget->hide();
            widget->setParent(nullptr);
        }
        delete child;
    }
    if (view) {
        view->setParent(itemHolder_);
        holder->addWidget(view);
        view->show();
    }
    controls_->setHidden(!withControls);
    stack_->setCurrentWidget(itemArea_);
}

std::shared_ptr<hearthcore::screens::VaultItemDetailController> VaultContentController::makeDetail() {
    hearthcore::screens::VaultItemDetailServices services;
    services.factory = service<hearthcore::VaultItemFactoryService>();
    services.favicons = service<hearthcore::screens::FaviconService>();
    services.clipboard = service<hearthcore::ClipboardService>();
    services.browserAgent = service<hearthcore::BrowserAgentProtocol>();
    services.hosts = service<hearthcore::HostResolverService>();
    services.passwords = service<hearthcore::PasswordService>();
    services.account = service<hearthcore::AccountService>();
    hearthcore::screens::VaultItemViewModelServices models;
    models.vaultService = service<hearthcore::VaultService>();
    models.vaultItemFactoryService = services.factory;
    models.noteItemService = service<hearthcore::NoteItemService>();
    auto detail = hearthcore::screens::VaultItemDetailController::make(
        services, hearthcore::screens::QLVaultItemViewModel::make(models));
    detail->delegate = self();
    return detail;
}

void VaultContentController::showDetail(const VaultItemPtr &item, bool edit) {
    // The list shows the item it was just asked to open for editing: the open that is under way stands.
    if (!edit && loading_ && *loading_ == item->itemUuid().view()) return;
    loading_ = item->itemUuid().str();
    const std::uint64_t request = ++request_;
    std::weak_ptr<bool> alive = lifetime_.token();
    const auto present = [this, alive, request, item, edit](
                             std::shared_ptr<const hearthcore::LoginItemContent> login,
                             std::shared_ptr<const hearthcore::CreditCardItemContent> card) {
        if (alive.expired() || request != request_) return;
        loading_.reset();
        auto detail = makeDetail();
        detail->setVaultItem(item);
        detail->loginItemContent = login;
        detail->creditCardItemContent = card;
        detail->vaultItemType = login ? VaultItemType::loginItem : VaultItemType::creditCardItem;
        note_.reset();
        detail_ = detail;
        shown_ = item;
        pane_ = paneFor(item.get());
        clearFailure();
        warning_->hide();
        putInPane(detail->view(), true);
        detail->refresh();
        if (edit) detail->setEditing(true);
        updateControls();
        if (auto owner = owner_.lock()) owner->setUIHidden(false);
        if (onItemShown) onItemShown(item);
    };
    // The pane says why instead of showing an empty form.
    const auto failed = [this, alive, request] {
        if (alive.expired() || request != request_) return;
        forgetItem();
        showPlaceholder(localized("This item could not be opened."));
    };
    if (auto login = std::dynamic_pointer_cast<hearthcore::LoginItem>(item)) {
        auto logins = service<hearthcore::LoginItemService>();
        if (!logins) return failed();
        logins->getLoginContent(login).onComplete(
            onMain(),
            [present, failed](const hearthcore::Result<std::shared_ptr<hearthcore::LoginItemContent>> &result) {
                if (result.isSuccess()) return present(result.value(), nullptr);
                QL_LOG_ERROR("the login's content could not be read");
                failed();
            });
    } else if (auto card = std::dynamic_pointer_cast<hearthcore::CreditCardItem>(item)) {
        auto cards = service<hearthcore::CreditCardItemService>();
        if (!cards) return failed();
        cards->getCreditCardItemContent(card).onComplete(
            onMain(),
            [present, failed](const hearthcore::Result<std::shared_ptr<hearthcore::CreditCardItemContent>> &result) {
                if (result.isSuccess()) return present(nullptr, result.value());
                QL_LOG_ERROR("the card's content could not be read");
                failed();
            });
    } else {
        failed();
    }
}

std::shared_ptr<QLSecureNoteViewController> VaultContentController::makeNote() {
    hearthcore::screens::VaultItemViewModelServices models;
    models.vaultService = service<hearthcore::VaultService>();
    models.vaultItemFactoryService = service<hearthcore::VaultItemFactoryService>();
    models.noteItemService = service<hearthcore::NoteItemService>();
    if (!models.noteItemService || !models.vaultItemFactoryService) return nullptr;
    SecureNoteServices services;
    services.model = hearthcore::screens::QLSecureNoteViewModel::make(models);
    services.clipboard = service<hearthcore::ClipboardService>();
    services.ask = services_.ask;
    auto note = QLSecureNoteViewController::make(std::move(services));
    std::weak_ptr<bool> alive = lifetime_.token();
    note->onSaved = [this, alive](const hearthcore::NoteItemPtr &stored) {
        if (alive.expired()) return;
        const bool wasNew = !shown_;
        shown_ = stored;
        if (wasNew) {
            if (auto list = list_.lock()) list->actions().addedNewItem(stored);
            presentAchievementsFor(stored);
        }
    };
    note->onNewNoteCancelled = [this, alive] {
        if (alive.expired()) return;
        if (auto list = list_.lock()) list->actions().discardNewItem();
        vaultItemControllerClearDetails();
    };
    return note;
}

void VaultContentController::showNote(const hearthcore::NoteItemPtr &item, bool edit) {
    forgetItem();
    auto note = makeNote();
    if (!note) return showPlaceholder(localized("This item could not be opened."));
    note->viewModel().setNoteItem(item);
    note->mode = edit ? QLSecureNoteViewControllerMode::isUpdating : QLSecureNoteViewControllerMode::isReading;
    note_ = note;
    shown_ = item;
    pane_ = ContentPane::note;
    putInPane(note->view(), false);
    note->applyMode();
    if (onItemShown) onItemShown(item);
}

void VaultContentController::startNewNote() {
    auto note = makeNote();
    if (!note) return showPlaceholder(localized("This item could not be opened."));
    note->mode = QLSecureNoteViewControllerMode::isCreatingNew;
    note_ = note;
    pane_ = ContentPane::note;
    putInPane(note->view(), false);
    note->applyMode();
    hearthcore::screens::QLEditModeUpdateNotificationInfo::event().raise(true);
}

void VaultContentController::vaultItemControllerShowNewItem(const hearthcore::screens::NewVaultItemPtr &item) {
    if (!item) return;
    forgetItem();
    if (item->vaultItemType() == VaultItemType::noteItem) return startNewNote();
    auto detail = makeDetail();
    hearthcore::screens::NewItemPlaceholder placeholder;
    placeholder.vaultItemType = item->vaultItemType();
    placeholder.title = item->title.value_or(QString());
    placeholder.subtitle = item->subtitle.value_or(QString());
    detail->newVaultItem = placeholder;
    detail->vaultItemType = item->vaultItemType();
    detail_ = detail;
    pane_ = paneForNew(item->vaultItemType());
    putInPane(detail->view(), true);
    detail->setEditing(true);
    detail->refresh();
    updateControls();
}

void VaultContentController::updateControls() {
    if (!controls_ || !detail_) return;
    controls_->show();
    if (detail_->isEditing()) {
        controls_->setMode(QLItemControlsViewMode::isEditing);
        return;
    }
    if (shown_) controls_->bind(shown_);
    controls_->setMode(isTrashed(shown_) ? QLItemControlsViewMode::isTrashed : QLItemControlsViewMode::isReading);
}

void VaultContentController::showFailure(const QString &what, const hearthcore::SharedError &error) {
    if (!error_) return;
    error_->setText(failureText(what, error));
    // Read out after the line's name ("Error"), as the reason is what a screen reader's user needs.
    error_->setAccessibleDescription(error_->text());
    error_->show();
}

void VaultContentController::clearFailure() {
    if (error_) error_->hide();
}

void VaultContentController::edit() {
    if (!detail_) return;
    clearFailure();
    detail_->setEditing(true);
    updateControls();
}

void VaultContentController::save(std::function<void(bool)> done) {
    if (!detail_) {
        if (done) done(false);
        return;
    }
    if (QWidget *focused = detail_->view()->focusWidget()) focused->clearFocus();
    controls_->saveButton()->setEnabled(false);
    warning_->hide();
    clearFailure();
    std::weak_ptr<bool> alive = lifetime_.token();
    std::weak_ptr<hearthcore::screens::VaultItemDetailController> saving = detail_;
    detail_->save([this, alive, saving, done](bool attempted, bool stored) {
        if (!alive.expired()) {
            controls_->saveButton()->setEnabled(true);
            if (attempted && !stored) {
                auto pane = saving.lock();
                const auto reason =
                    pane && pane->lastSaveError()
                        ? *pane->lastSaveError()
                        : hearthcore::SharedError::generalError(localized("the item was not stored").toStdString());
                showFailure(localized("Saving"), reason);
            }
            updateControls();
        }
        if (done) done(stored);
    });
}

void VaultContentController::cancelEditing() {
    if (!detail_) return;
    clearFailure();
    warning_->hide();
    // A new item given up leaves nothing behind: its row goes with it.
    if (!shown_ && detail_->newVaultItem) {
        if (auto list = list_.lock()) list->actions().discardNewItem();
        vaultItemControllerClearDetails();
        return;
    }
    detail_->setEditing(false);
    detail_->refresh();
    updateControls();
}

void VaultContentController::trash(bool askFirst) {
    const VaultItemPtr item = shown_;
    if (!item || !detail_) return;
    if (isTrashed(item)) return deletePermanently();
    auto vault = service<hearthcore::VaultService>();
    std::weak_ptr<bool> alive = lifetime_.token();
    const auto run = [this, alive, item, vault] {
        if (!vault)
            return showFailure(localized("Moving to the Trash"),
                               hearthcore::SharedError::agentError(hearthcore::AgentError::serviceNotStarted));
        clearFailure();
        vault->trashVaultItem(item, true).onFailure(onMain(), [this, alive](const hearthcore::SharedError &error) {
            if (!alive.expired()) showFailure(localized("Moving to the Trash"), error);
        });
    };
    if (!askFirst) return run();
    ask(ItemConfirmationKind::trash, item, [alive, run](ItemConfirmationAnswer answer) {
        if (!alive.expired() && answer == ItemConfirmationAnswer::deleteItem) run();
    });
}

void VaultContentController::restore() {
    const VaultItemPtr item = shown_;
    auto vault = service<hearthcore::VaultService>();
    if (!item || !detail_) return;
    if (!vault)
        return showFailure(localized("Restoring"),
                           hearthcore::SharedError::agentError(hearthcore::AgentError::serviceNotStarted));
    clearFailure();
    controls_->restoreButton()->setEnabled(false);
    std::weak_ptr<bool> alive = lifetime_.token();
    vault->restoreVaultItem(item, true).onComplete(onMain(), [this, alive](const hearthcore::Result<VaultItemPtr> &r) {
        if (alive.expired()) return;
        controls_->restoreButton()->setEnabled(true);
        if (!r.isSuccess()) showFailure(localized("Restoring"), r.error());
    });
}

void VaultContentController::deletePermanently() {
    const VaultItemPtr item = shown_;
    if (!item || !detail_) return;
    std::weak_ptr<bool> alive = lifetime_.token();
    ask(ItemConfirmationKind::permanentDelete, item, [this, alive, item](ItemConfirmationAnswer answer) {
        if (alive.expired() || answer != ItemConfirmationAnswer::deleteItem) return;
        auto vault = service<hearthcore::VaultService>();
        if (!vault)
            return showFailure(localized("Deleting"),
                               hearthcore::SharedError::agentError(hearthcore::AgentError::serviceNotStarted));
        clearFailure();
        controls_->deleteButton()->setEnabled(false);
        vault->deleteVaultItem(item, true)
            .onComplete(onMain(), [this, alive](const hearthcore::Result<hearthcore::Unit> &r) {
                if (alive.expired()) return;
                controls_->deleteButton()->setEnabled(true);
                if (!r.isSuccess()) showFailure(localized("Deleting"), r.error());
            });
    });
}

void VaultContentController::share() {
    const VaultItemPtr item = shown_;
    if (!item) return;
    ShareItemServices services;
    services.sharing = services_.sharing;
    if (!services.sharing) services.sharing = service<AppItemSharingService>();
    if (!services.sharing) services.sharing = service<hearthcore::ItemSharingService>();
    services.clipboard = service<hearthcore::ClipboardService>();
    services.account = service<hearthcore::AccountService>();
    share_ = std::make_shared<ShareItemController>(std::move(services));
    std::weak_ptr<bool> alive = lifetime_.token();
    std::weak_ptr<ShareItemController> window = share_;
    share_->present(item, viewIfLoaded(), [this, alive, window] {
        // The window goes once it has closed, after its own handler has returned.
        hearthcore::Queue::main()->async([this, alive, window] {
            if (!alive.expired() && share_ && share_ == window.lock()) share_.reset();
        });
    });
}

void VaultContentController::presentAchievementsFor(const VaultItemPtr &stored) {
    if (!services_.presentAchievements || !stored || !stored->metadata()) return;
    switch (stored->metadata()->type()) {
        case hearthcore::VaultItemType::creditCardItem:
            services_.presentAchievements({hearthcore::AchievementID::creditCardAdded});
            break;
        case hearthcore::VaultItemType::noteItem:
            services_.presentAchievements({hearthcore::AchievementID::secureNoteAdded});
            break;
        default:
            break;
    }
}

void VaultContentController::vaultItemDetailControllerDidSave(const VaultItemPtr &stored, const VaultItemPtr &old) {
    clearFailure();
    if (!stored) return;
    if (!old) {
        shown_ = stored;
        if (auto list = list_.lock()) list->actions().addedNewItem(stored);
        presentAchievementsFor(stored);
        return;
    }
    shown_ = stored;
    updateControls();
}

void VaultContentController::vaultItemDetailControllerNotesDidChange(hearthcore::screens::VaultItemDetailController &,
                                                                     const QString &text) {
    if (warning_) warning_->showCharacterLimitWarningIfNeeded(text);
}

void VaultContentController::vaultItemDetailControllerSaveEnabledDidChange(bool enabled) {
    if (controls_) controls_->saveButton()->setEnabled(enabled);
}

}  // namespace quenlock
