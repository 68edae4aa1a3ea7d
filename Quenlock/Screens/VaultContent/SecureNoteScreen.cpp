#include "Quenlock/Screens/VaultContent/SecureNoteScreen.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Model/NoteItem.h"
#include "Hearthcore/Screens/Common/Localized.h"

namespace quenlock {

using hearthcore::screens::localized;
using hearthcore::screens::QLItemControlsViewMode;
using hearthcore::screens::QLSecureNoteViewModel;
using Mode = QLSecureNoteViewControllerMode;

namespace {

hearthcore::ExecutionContext onMain() {
    return hearthcore::ExecutionContext(hearthcore::Queue::main());
}

std::optional<hearthcore::Date> createdOf(const hearthcore::VaultItemPtr &item) {
    if (!item || !item->metadata()) return std::nullopt;
    return item->metadata()->dateCreated();
}
std::optional<hearthcore::Date> updatedOf(const hearthcore::VaultItemPtr &item) {
    if (!item || !item->metadata()) return std::nullopt;
    return item->metadata()->dateUpdated();
}
QString nameOf(const hearthcore::VaultItemPtr &item) {
    return item && item->metadata() ? QString::fromStdString(item->metadata()->name()) : QString();
}

}  // namespace

// ---- read view

QLSecureNoteReadView::QLSecureNoteReadView(QWidget *parent) : QWidget(parent) {
    setObjectName("secureNoteReadView");
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 12);
    title_ = new QLabel(this);
    title_->setObjectName("noteTitleLabel");
    QFont big = title_->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    title_->setFont(big);
    title_->setWordWrap(true);
    column->addWidget(title_);
    auto *row = new QHBoxLayout;
    text_ = new QPlainTextEdit(this);
    text_->setObjectName("noteTextview");
    text_->setReadOnly(true);
    text_->setAccessibleName(localized("Note"));
    text_->setMinimumSize(390, 40);
    copy_ = new QPushButton(localized("Copy"), this);
    copy_->setObjectName("noteCopyButton");
    copy_->setToolTip(localized("Copy"));
    row->addWidget(text_, 1);
    row->addWidget(copy_, 0, Qt::AlignTop);
    column->addLayout(row, 1);
    footer_ = new DateFooterView(this);
    column->addWidget(footer_);
}

void QLSecureNoteReadView::bind(const std::shared_ptr<QLSecureNoteViewModel> &model) {
    if (!model || !model->noteItem()) return;
    const auto note = model->noteItem();
    title_->setText(nameOf(note));
    footer_->bind(createdOf(note), updatedOf(note));
    if (const auto &content = model->noteItemContent(); content && content->notes()) {
        text_->setPlainText(QString::fromStdString(*content->notes()));
        return;
    }
    const std::uint64_t binding = ++binding_;
    QPointer<QLSecureNoteReadView> self(this);
    model->getNoteItemContent().onSuccess(
        onMain(), [self, binding](const std::shared_ptr<hearthcore::NoteItemContent> &c) {
            if (!self || binding != self->binding_ || !c) return;
            self->text_->setPlainText(QString::fromStdString(c->notes().value_or(std::string())));
        });
}

// ---- edit view

QLSecureNoteEditView::QLSecureNoteEditView(QWidget *parent) : QWidget(parent) {
    setObjectName("secureNoteEditView");
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 12);
    title_ = new QLineEdit(this);
    title_->setObjectName("titleTextfield");
    title_->setPlaceholderText(localized("Title"));
    title_->setAccessibleName(localized("Title"));
    title_->setMaxLength(kNoteTitleLimit);
    column->addWidget(title_);
    text_ = new QPlainTextEdit(this);
    text_->setObjectName("noteEditTextview");
    text_->setAccessibleName(localized("Note"));
    text_->setPlaceholderText(localized("Note"));
    text_->setMinimumSize(379, 120);
    column->addWidget(text_, 1);
    footer_ = new DateFooterView(this);
    column->addWidget(footer_);
    connect(title_, &QLineEdit::textEdited, this, [this] { changed(); });
    connect(text_, &QPlainTextEdit::textChanged, this, [this] {
        if (!filling_) changed();
    });
}

void QLSecureNoteEditView::changed() {
    if (charLimitWarningLabel) charLimitWarningLabel->showCharacterLimitWarningIfNeeded(text_->toPlainText());
    updateSaveButton();
    if (onChange) onChange(model_ ? model_->noteItem() : nullptr, title_->text(), text_->toPlainText());
}

void QLSecureNoteEditView::bind(const std::shared_ptr<QLSecureNoteViewModel> &model) {
    model_ = model;
    if (!model || !model->noteItem()) {
        updateSaveButton();
        return;
    }
    const auto note = model->noteItem();
    title_->setText(nameOf(note));
    footer_->bind(createdOf(note), updatedOf(note));
    const auto fill = [this](const std::shared_ptr<hearthcore::NoteItemContent> &content) {
        filling_ = true;
        text_->setPlainText(QString::fromStdString(content->notes().value_or(std::string())));
        filling_ = false;
        if (charLimitWarningLabel) charLimitWarningLabel->showCharacterLimitWarningIfNeeded(text_->toPlainText());
        updateSaveButton();
    };
    if (const auto &content = model->noteItemContent()) {
        fill(content);
        return;
    }
    updateSaveButton();
    const std::uint64_t binding = ++binding_;
    QPointer<QLSecureNoteEditView> self(this);
    model->getNoteItemContent().onSuccess(
        onMain(), [self, binding, fill](const std::shared_ptr<hearthcore::NoteItemContent> &content) {
            if (self && binding == self->binding_ && content) fill(content);
        });
}

bool QLSecureNoteEditView::hasUnsavedChanges() const {
    if (!model_ || !model_->noteItem() || !model_->noteItem()->metadata() || !model_->noteItemContent()) return false;
    return noteHasUnsavedChanges(model_->noteItem()->metadata()->name(), model_->noteItemContent()->notes(),
                                 title_->text(), text_->toPlainText());
}

void QLSecureNoteEditView::updateSaveButton() {
    if (saveButton) saveButton->setEnabled(noteSaveEnabled(title_->text(), text_->toPlainText()));
}

// ---- the pane

std::shared_ptr<QLSecureNoteViewController> QLSecureNoteViewController::make(SecureNoteServices services) {
    return std::shared_ptr<QLSecureNoteViewController>(new QLSecureNoteViewController(std::move(services)));
}

QLSecureNoteViewController::QLSecureNoteViewController(SecureNoteServices services) : services_(std::move(services)) {}

std::unique_ptr<hearthcore::desktop::QLView> QLSecureNoteViewController::loadView() {
    auto view = std::make_unique<hearthcore::desktop::QLView>();
    view->setObjectName("secureNotePane");
    view->setAccessibleName(localized("Secure Note"));
    auto *column = new QVBoxLayout(view.get());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    read_ = new QLSecureNoteReadView(view.get());
    edit_ = new QLSecureNoteEditView(view.get());
    column->addWidget(read_, 1);
    column->addWidget(edit_, 1);
    warning_ = new hearthcore::desktop::CharacterLimitLabel(view.get());
    warning_->setObjectName("charLimitWarningLabel");
    warning_->setContentsMargins(24, 0, 24, 4);
    warning_->hide();
    column->addWidget(warning_);
    error_ = new QLabel(view.get());
    error_->setObjectName("noteErrorLabel");
    error_->setAccessibleName(localized("Error"));
    error_->setWordWrap(true);
    error_->setContentsMargins(24, 0, 24, 4);
    QPalette red = error_->palette();
    red.setColor(QPalette::WindowText, hearthcore::desktop::CharacterLimitLabel::overflowColor());
    error_->setPalette(red);
    error_->hide();
    column->addWidget(error_);
    controls_ = new hearthcore::screens::QLItemControlsView(view.get());
    controls_->setObjectName("noteControls");
    column->addWidget(controls_);
    return view;
}

void QLSecureNoteViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    read_->bind(services_.model);
    edit_->saveButton = controls_->saveButton();
    edit_->charLimitWarningLabel = warning_;
    edit_->onChange = [this](const hearthcore::VaultItemPtr &note, const QString &title, const QString &text) {
        if (onRowUpdate) onRowUpdate(note, title, text);
    };
    connect(read_->copyButton(), &QPushButton::clicked, this, [this] {
        if (!services_.clipboard) return;
        services_.clipboard->copyToClipboard(read_->noteTextview()->toPlainText().toStdString());
        read_->copyButton()->setText(localized("Copied"));
    });
    applyMode();
    connect(controls_->cancelButton(), &QPushButton::clicked, this, [this] { cancelEditing(); });
    connect(controls_->saveButton(), &QPushButton::clicked, this, [this] { saveNote(); });
    connect(controls_->trashButton(), &QPushButton::clicked, this, [this] {
        perform({hearthcore::screens::ContextMenuAction::trash, hearthcore::screens::VerbSource::others});
    });
    connect(controls_->editButton(), &QPushButton::clicked, this, [this] { beginEditing(); });
    connect(controls_->restoreButton(), &QPushButton::clicked, this, [this] { restore(); });
    connect(controls_->deleteButton(), &QPushButton::clicked, this, [this] {
        perform({hearthcore::screens::ContextMenuAction::deleteItem, hearthcore::screens::VerbSource::others});
    });
}

void QLSecureNoteViewController::setEditingViewShown(bool shown) {
    editing_ = shown;
    if (!read_) return;
    read_->setHidden(shown);
    edit_->setHidden(!shown);
}

void QLSecureNoteViewController::applyMode() {
    if (!isViewLoaded()) return;
    const auto note = services_.model->noteItem();
    controls_->bind(note);
    switch (mode) {
        case Mode::isReading:
            setEditingViewShown(false);
            edit_->footerView()->show();
            controls_->setMode(note && note->metadata() && note->metadata()->trash()
                                   ? QLItemControlsViewMode::isTrashed
                                   : QLItemControlsViewMode::isReading);
            read_->bind(services_.model);
            warning_->hide();
            break;
        case Mode::isCreatingNew:
            setEditingViewShown(true);
            edit_->footerView()->hide();
            controls_->setMode(QLItemControlsViewMode::isEditing);
            edit_->bind(services_.model);
            edit_->titleTextfield()->setFocus();
            break;
        case Mode::isUpdating:
            setEditingViewShown(true);
            controls_->setMode(QLItemControlsViewMode::isEditing);
            edit_->bind(services_.model);
            edit_->titleTextfield()->setFocus();
            break;
    }
}

void QLSecureNoteViewController::beginEditing() {
    error_->hide();
    mode = Mode::isUpdating;
    applyMode();
    hearthcore::screens::QLEditModeUpdateNotificationInfo::event().raise(true);
}

void QLSecureNoteViewController::cancelEditing() {
    error_->hide();
    switch (mode) {
        case Mode::isReading:
            break;
        case Mode::isUpdating:
            mode = Mode::isReading;
            applyMode();
            break;
        case Mode::isCreatingNew:
            if (onNewNoteCancelled) onNewNoteCancelled();
            break;
    }
}

void QLSecureNoteViewController::saveNote(std::function<void(bool)> done) {
    view();
    const QString title = edit_->titleTextfield()->text();
    const QString text = edit_->noteTextview()->toPlainText();
    if (!noteSaveEnabled(title, text)) {
        if (done) done(false);
        return;
    }
    controls_->saveButton()->setEnabled(false);
    error_->hide();
    // The owner may let this pane go when it hears of the save: it is kept until the answer is given.
    std::weak_ptr<hearthcore::desktop::ViewController> weak = weak_from_this();
    services_.model->saveNote(title.toStdString(), text.toStdString())
        .onComplete(onMain(), [this, weak, done](const hearthcore::Result<hearthcore::NoteItemPtr> &result) {
            const auto keep = weak.lock();
            if (!keep) {
                if (done) done(false);
                return;
            }
            edit_->updateSaveButton();
            if (!result.isSuccess()) {
                QL_LOG_WARNING("secure note save/update failed");
                showFailure(localized("Saving the note"), result.error());
                if (done) done(false);
                return;
            }
            mode = Mode::isReading;
            applyMode();
            hearthcore::screens::QLEditModeUpdateNotificationInfo::event().raise(false);
            if (onSaved) onSaved(result.value());
            if (done) done(true);
        });
}

void QLSecureNoteViewController::showFailure(const QString &what, const hearthcore::SharedError &error) {
    if (!error_) return;
    error_->setText(failureText(what, error));
    // Read out after the line's name ("Error"), as the reason is what a screen reader's user needs.
    error_->setAccessibleDescription(error_->text());
    error_->show();
}

void QLSecureNoteViewController::ask(ItemConfirmationKind kind, std::function<void(ItemConfirmationAnswer)> answer) {
    const auto note = services_.model->noteItem();
    const ItemConfirmation question = itemConfirmation(
        kind, note.get(), std::nullopt, note ? std::nullopt : std::optional(hearthcore::VaultItemType::noteItem));
    if (!services_.ask) {
        answer(ItemConfirmationAnswer::error);
        return;
    }
    services_.ask(viewIfLoaded(), question, nullptr, std::move(answer));
}

void QLSecureNoteViewController::trash(bool askFirst) {
    const auto note = services_.model->noteItem();
    if (!note) return;
    std::weak_ptr<bool> alive = lifetime_.token();
    const auto run = [this, alive, note] {
        services_.model->trash(note).onFailure(onMain(), [this, alive](const hearthcore::SharedError &error) {
            if (!alive.expired()) showFailure(localized("Moving the note to the Trash"), error);
        });
    };
    if (!askFirst) return run();
    ask(ItemConfirmationKind::trash, [alive, run](ItemConfirmationAnswer answer) {
        if (!alive.expired() && answer == ItemConfirmationAnswer::deleteItem) run();
    });
}

void QLSecureNoteViewController::restore() {
    const auto note = services_.model->noteItem();
    if (!note) return;
    std::weak_ptr<bool> alive = lifetime_.token();
    controls_->restoreButton()->setEnabled(false);
    services_.model->restore(note).onComplete(onMain(),
                                              [this, alive](const hearthcore::Result<hearthcore::VaultItemPtr> &r) {
                                                  if (alive.expired()) return;
                                                  controls_->restoreButton()->setEnabled(true);
                                                  if (!r.isSuccess())
                                                      showFailure(localized("Restoring the note"), r.error());
                                              });
}

void QLSecureNoteViewController::deletePermanently() {
    const auto note = services_.model->noteItem();
    if (!note) return;
    std::weak_ptr<bool> alive = lifetime_.token();
    ask(ItemConfirmationKind::permanentDelete, [this, alive, note](ItemConfirmationAnswer answer) {
        if (alive.expired() || answer != ItemConfirmationAnswer::deleteItem) return;
        controls_->deleteButton()->setEnabled(false);
        services_.model->deleteItem(note).onComplete(onMain(),
                                                     [this, alive](const hearthcore::Result<hearthcore::Unit> &r) {
                                                         if (alive.expired()) return;
                                                         controls_->deleteButton()->setEnabled(true);
                                                         if (!r.isSuccess())
                                                             showFailure(localized("Deleting the note"), r.error());
                                                     });
    });
}

void QLSecureNoteViewController::perform(const hearthcore::screens::VaultItemVerb &verb) {
    using hearthcore::screens::ContextMenuAction;
    if (mode != Mode::isReading) return;
    const auto note = services_.model->noteItem();
    const bool trashed = note && note->metadata() && note->metadata()->trash();
    switch (verb.type) {
        case ContextMenuAction::edit:
            mode = Mode::isUpdating;
            applyMode();
            break;
        case ContextMenuAction::duplicate:
            services_.model->duplicateNote();
            break;
        case ContextMenuAction::trash:
            if (trashed)
                deletePermanently();
            else
                trash(verb.source == hearthcore::screens::VerbSource::keyDown);
            break;
        case ContextMenuAction::restore:
            restore();
            break;
        case ContextMenuAction::deleteItem:
            deletePermanently();
            break;
        default:
            break;
    }
}

bool QLSecureNoteViewController::hasUnsavedChanges() const {
    return mode != Mode::isReading && edit_ && edit_->hasUnsavedChanges();
}

void QLSecureNoteViewController::confirmLeavingCurrentItem(std::function<void(bool)> completion) {
    if (!completion) return;
    if (!hasUnsavedChanges()) {
        completion(true);
        return;
    }
    std::weak_ptr<bool> alive = lifetime_.token();
    ask(ItemConfirmationKind::unsavedChanges, [this, alive, completion](ItemConfirmationAnswer answer) {
        if (alive.expired()) return completion(false);
        switch (leaveStep(answer)) {
            case LeaveStep::discardAndGo:
                error_->hide();
                mode = Mode::isReading;
                applyMode();
                completion(true);
                break;
            case LeaveStep::saveThenGo:
                saveNote([completion](bool stored) { completion(stored); });
                break;
            case LeaveStep::stay:
                completion(false);
                break;
        }
    });
}

}  // namespace quenlock
