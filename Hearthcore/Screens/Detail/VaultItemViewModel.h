// The view models of one shown vault item: the item, the trash, restore and delete actions, recording a fill,
// and in the helper the item following its newer revisions; the secure-note model adds the note's content and
// the note operations. Main thread only.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "Hearthcore/Core/Foundation/Disposable.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Items/NoteItemService.h"
#include "Hearthcore/Core/Items/VaultItemFactoryService.h"
#include "Hearthcore/Core/Search/VaultItemsInteractor.h"
#include "Hearthcore/Core/Storage/VaultService.h"

namespace hearthcore::screens {

// The note length rule, for whoever shows or checks a note.
class QLNoteCharactersControl {
public:
    virtual ~QLNoteCharactersControl() = default;
    int numOfCharsOverflown(const QString &text) const;
    int numOfCharsRemain(const QString &text) const;
};

class QLVaultItemViewModelDelegate {
public:
    virtual ~QLVaultItemViewModelDelegate() = default;
    // The shown item was replaced by a newer revision, or its content has arrived.
    virtual void vaultItemDidUpdate() = 0;
};

// The services a view model works with; `fromContainer` finds them in the process's container.
struct VaultItemViewModelServices {
    std::shared_ptr<VaultService> vaultService;
    std::shared_ptr<VaultItemFactoryService> vaultItemFactoryService;
    std::shared_ptr<VaultItemsInteractor> vaultItemsInteractor;
    std::shared_ptr<NoteItemService> noteItemService;
    static VaultItemViewModelServices fromContainer();
};

class QLVaultItemViewModel : public QLNoteCharactersControl, public std::enable_shared_from_this<QLVaultItemViewModel> {
public:
    // Subscribes to the interactor's changes; the subscription ends with the view model.
    static std::shared_ptr<QLVaultItemViewModel> make(VaultItemViewModelServices services);
    ~QLVaultItemViewModel() override;
    QLVaultItemViewModel(const QLVaultItemViewModel &) = delete;
    QLVaultItemViewModel &operator=(const QLVaultItemViewModel &) = delete;

    const VaultItemPtr &vaultItem() const { return vaultItem_; }
    virtual void setVaultItem(VaultItemPtr item);
    void setDelegate(std::weak_ptr<QLVaultItemViewModelDelegate> delegate) { delegate_ = std::move(delegate); }

    // The vault service's actions, with a fixed log line on failure; the shown item is not changed.
    Future<VaultItemPtr> trash(const VaultItemPtr &item);
    Future<VaultItemPtr> restore(const VaultItemPtr &item);
    Future<Unit> deleteItem(const VaultItemPtr &item);
    // Records that a login or card was filled (its filled date becomes now); expectedError for a note or none.
    Future<VaultItemPtr> updateFilled(const VaultItemPtr &item);

    // The helper follows newer revisions of the shown item; the main app leaves that to the owner.
    void handleVaultItemChange(const VaultItemChange &change);

protected:
    explicit QLVaultItemViewModel(VaultItemViewModelServices services);
    void subscribe();
    void notifyDelegate();

    VaultItemViewModelServices services_;
    VaultItemPtr vaultItem_;

private:
    std::weak_ptr<QLVaultItemViewModelDelegate> delegate_;
    std::shared_ptr<Disposable> vaultHandler_;
};

class QLSecureNoteViewModel final : public QLVaultItemViewModel {
public:
    static constexpr std::size_t kHintLimit = 100;  // UTF-16 code units

    static std::shared_ptr<QLSecureNoteViewModel> make(VaultItemViewModelServices services);

    NoteItemPtr noteItem() const;
    void setNoteItem(NoteItemPtr note) { setVaultItem(std::move(note)); }
    const std::shared_ptr<NoteItemContent> &noteItemContent() const { return noteItemContent_; }

    // Every new item starts loading its content.
    void setVaultItem(VaultItemPtr item) override;

    // A new note, or a new revision of the shown one (same vault and creation date). The hint shown in lists
    // and searched is taken from the title, never from the note's text. The saved note becomes the shown one.
    Future<NoteItemPtr> saveNote(const std::string &title, const std::string &notes);
    // The hint a note titled `title` gets: trimmed, at most 100 UTF-16 code units of whole characters.
    static std::string hintFor(const std::string &title);
    // Decrypts the shown note. The content is kept, and the delegate told, only when that note is still the
    // one shown when the content arrives.
    Future<std::shared_ptr<NoteItemContent>> getNoteItemContent();
    // Stores a copy named "<name> Copy" as a new note in the main vault; the shown note stays.
    Future<NoteItemPtr> duplicateNote();
    Future<VaultItemPtr> trashNote();
    Future<VaultItemPtr> restoreNote();
    Future<Unit> deleteNote();

private:
    using QLVaultItemViewModel::QLVaultItemViewModel;
    std::shared_ptr<NoteItemContent> noteItemContent_;
};

}  // namespace hearthcore::screens
