#include "Hearthcore/Screens/Detail/VaultItemViewModel.h"

#include "Hearthcore/Core/Catalogue/ServiceLookup.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/ProcessFlags.h"
#include "Hearthcore/Core/Foundation/StringHelpers.h"
#include "Hearthcore/Core/Model/CreditCardItem.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Desktop/Animation/ViewAnimations.h"

namespace hearthcore::screens {

int QLNoteCharactersControl::numOfCharsOverflown(const QString &text) const {
    return desktop::NoteCharacterLimit::numOfCharsOverflown(text);
}

int QLNoteCharactersControl::numOfCharsRemain(const QString &text) const {
    return desktop::NoteCharacterLimit::numOfCharsRemain(text);
}

VaultItemViewModelServices VaultItemViewModelServices::fromContainer() {
    return {service<VaultService>(), service<VaultItemFactoryService>(), service<VaultItemsInteractor>(),
            service<NoteItemService>()};
}

QLVaultItemViewModel::QLVaultItemViewModel(VaultItemViewModelServices services) : services_(std::move(services)) {}

QLVaultItemViewModel::~QLVaultItemViewModel() {
    if (vaultHandler_) vaultHandler_->dispose();
}

std::shared_ptr<QLVaultItemViewModel> QLVaultItemViewModel::make(VaultItemViewModelServices services) {
    std::shared_ptr<QLVaultItemViewModel> model(new QLVaultItemViewModel(std::move(services)));
    model->subscribe();
    return model;
}

void QLVaultItemViewModel::subscribe() {
    if (!services_.vaultItemsInteractor) return;
    vaultHandler_ = services_.vaultItemsInteractor->onChange().addHandler(
        shared_from_this(),
        [](QLVaultItemViewModel &model, const VaultItemChange &change) { model.handleVaultItemChange(change); });
}

void QLVaultItemViewModel::setVaultItem(VaultItemPtr item) {
    vaultItem_ = std::move(item);
}

void QLVaultItemViewModel::notifyDelegate() {
    if (auto delegate = delegate_.lock()) delegate->vaultItemDidUpdate();
}

namespace {

template <class T>
Future<T> logged(Future<T> future, const char *line) {
    future.onFailure([line](const SharedError &) { QL_LOG_ERROR("{}", line); });
    return future;
}

}  // namespace

Future<VaultItemPtr> QLVaultItemViewModel::trash(const VaultItemPtr &item) {
    return logged(services_.vaultService->trashVaultItem(item, true), "Failed to trash vault item");
}

Future<VaultItemPtr> QLVaultItemViewModel::restore(const VaultItemPtr &item) {
    return logged(services_.vaultService->restoreVaultItem(item, true), "Failed to restore vault item");
}

Future<Unit> QLVaultItemViewModel::deleteItem(const VaultItemPtr &item) {
    return logged(services_.vaultService->deleteVaultItem(item, true), "Failed to permanently delete vault item");
}

Future<VaultItemPtr> QLVaultItemViewModel::updateFilled(const VaultItemPtr &item) {
    const auto toItem = [](const auto &filled) { return VaultItemPtr(filled); };
    if (auto login = std::dynamic_pointer_cast<LoginItem>(item))
        return services_.vaultItemFactoryService->updateFilledDate(login, login->vaultUuid())
            .map(ExecutionContext::immediate(), toItem);
    if (auto card = std::dynamic_pointer_cast<CreditCardItem>(item))
        return services_.vaultItemFactoryService->updateFilledDate(card, card->vaultUuid())
            .map(ExecutionContext::immediate(), toItem);
    return Future<VaultItemPtr>::failed(SharedError::expectedError());
}

void QLVaultItemViewModel::handleVaultItemChange(const VaultItemChange &change) {
    if (!EXTENSION.load()) return;
    if (change.kind != VaultItemChange::Kind::updateItem || !change.newItem) return;
    if (!vaultItem_ || change.newItem->itemUuid() != vaultItem_->itemUuid()) return;
    setVaultItem(change.newItem);
    notifyDelegate();
}

// --- secure notes

std::shared_ptr<QLSecureNoteViewModel> QLSecureNoteViewModel::make(VaultItemViewModelServices services) {
    std::shared_ptr<QLSecureNoteViewModel> model(new QLSecureNoteViewModel(std::move(services)));
    model->subscribe();
    return model;
}

NoteItemPtr QLSecureNoteViewModel::noteItem() const {
    return std::dynamic_pointer_cast<NoteItem>(vaultItem_);
}

void QLSecureNoteViewModel::setVaultItem(VaultItemPtr item) {
    QLVaultItemViewModel::setVaultItem(std::move(item));
    getNoteItemContent();
}

std::string QLSecureNoteViewModel::hintFor(const std::string &title) {
    return strings::trimmingToFitUTF16ByteCount(strings::trimOffBlank(title), kHintLimit);
}

namespace {

Date now() {
    return Date(std::chrono::system_clock::now());
}

template <class T>
Future<T> expected() {
    return Future<T>::failed(SharedError::expectedError());
}

}  // namespace

Future<NoteItemPtr> QLSecureNoteViewModel::saveNote(const std::string &title, const std::string &notes) {
    const auto note = noteItem();
    const auto oldMeta = note ? std::dynamic_pointer_cast<NoteItemMetadata>(note->metadata()) : nullptr;
    const Date stamp = now();
    auto meta = std::make_shared<NoteItemMetadata>(title, oldMeta ? oldMeta->dateCreated() : stamp, stamp,
                                                   hintFor(title), false);
    auto saved = oldMeta ? services_.vaultItemFactoryService->newNoteItem(notes, meta, note->vaultUuid(), note, true)
                         : services_.vaultItemFactoryService->newNoteItem(notes, meta, std::nullopt, nullptr, true);
    std::weak_ptr<QLVaultItemViewModel> weak = shared_from_this();
    saved.onSuccess([weak](const NoteItemPtr &stored) {
        if (auto self = weak.lock()) self->setVaultItem(stored);
    });
    return saved;
}

Future<std::shared_ptr<NoteItemContent>> QLSecureNoteViewModel::getNoteItemContent() {
    const auto note = noteItem();
    if (!note) return expected<std::shared_ptr<NoteItemContent>>();
    auto loading = services_.noteItemService->getNoteItemContent(note);
    std::weak_ptr<QLVaultItemViewModel> weak = shared_from_this();
    loading.onSuccess([weak, note](const std::shared_ptr<NoteItemContent> &content) {
        auto self = std::static_pointer_cast<QLSecureNoteViewModel>(weak.lock());
        // A slow load for a note that is no longer shown must not put that note's text under another one.
        if (!self || self->vaultItem_ != note) return;
        self->noteItemContent_ = content;
        self->notifyDelegate();
    });
    return loading;
}

Future<NoteItemPtr> QLSecureNoteViewModel::duplicateNote() {
    const auto note = noteItem();
    const auto meta = note ? std::dynamic_pointer_cast<NoteItemMetadata>(note->metadata()) : nullptr;
    if (!meta) return expected<NoteItemPtr>();
    const Date stamp = now();
    auto copyMeta =
        std::make_shared<NoteItemMetadata>(meta->name() + " Copy", stamp, stamp, meta->hint().value_or(""), false);
    auto factory = services_.vaultItemFactoryService;
    return services_.noteItemService->getNoteItemContent(note).flatMap(
        ExecutionContext::immediate(), [factory, copyMeta](const std::shared_ptr<NoteItemContent> &content) {
            const std::string text = content ? content->notes().value_or("") : std::string();
            return factory->newNoteItem(text, copyMeta, std::nullopt, nullptr, true);
        });
}

Future<VaultItemPtr> QLSecureNoteViewModel::trashNote() {
    if (auto note = noteItem()) return trash(note);
    return expected<VaultItemPtr>();
}

Future<VaultItemPtr> QLSecureNoteViewModel::restoreNote() {
    if (auto note = noteItem()) return restore(note);
    return expected<VaultItemPtr>();
}

Future<Unit> QLSecureNoteViewModel::deleteNote() {
    if (auto note = noteItem()) return deleteItem(note);
    return expected<Unit>();
}

}  // namespace hearthcore::screens
