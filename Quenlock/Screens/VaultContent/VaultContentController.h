// The vault's content screen: the pane beside the item list. It shows one thing at a time: the item detail
// container (a login or card in the item form, with its action bar Edit / Share / Move to Trash, Save /
// Cancel, Restore / Delete Permanently), the secure note pane, the empty placeholder, or a screen the vault
// screen passes in (the import review, the achievements) in place of the list and the pane.
//
// It is asked before anything takes the pane from an item with unsaved edits (another row, a new item, the
// sidebar, Lock, a link): "Would you like to save these changes?" — Cancel stays, Discard drops the edits and
// goes on, Save goes on only once the item is stored. Moving to the Trash from a key asks first, deleting for
// good always asks. Every failure (save, trash, restore, delete, share) is shown on the pane with its reason;
// the screen stays usable and the asker's completion still runs. Main thread only.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Hearthcore/Core/Catalogue/ServiceContainer.h"
#include "Hearthcore/Core/Engagement/Achievement.h"
#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Core/Items/ItemSharingService.h"
#include "Hearthcore/Desktop/Animation/ViewAnimations.h"
#include "Hearthcore/Desktop/System/UrlOpener.h"
#include "Hearthcore/Desktop/Windows/WindowSystem.h"
#include "Hearthcore/Screens/Detail/ItemControlsView.h"
#include "Hearthcore/Screens/Detail/VaultItemDetailController.h"
#include "Hearthcore/Screens/List/VaultItemController.h"
#include "Quenlock/Screens/Common/AppViewController.h"
#include "Quenlock/Screens/VaultContent/SecureNoteScreen.h"
#include "Quenlock/Screens/VaultContent/ShareItemController.h"
#include "Quenlock/Screens/VaultContent/VaultContentRules.h"
#include "Quenlock/Shell/MainContent.h"

namespace quenlock {

struct VaultContentServices {
    std::shared_ptr<hearthcore::ServiceContainer> container;
    hearthcore::desktop::WindowSystem *windows = nullptr;
    hearthcore::desktop::UrlOpener *urls = nullptr;
    // How the item questions are asked; without it every question answers `error` (nothing is changed).
    ItemConfirmationAsker ask;
    // The helper's sharing; by default the one in the container.
    std::shared_ptr<hearthcore::ItemSharingService> sharing;
    // Celebrates what a new item earned (a first card, a first note); none: nothing is shown.
    std::function<void(const std::vector<hearthcore::AchievementID> &)> presentAchievements;
};

class VaultContentController final : public ViewController,
                                     public MainContentController,
                                     public hearthcore::screens::VaultItemControllerDetailsDelegate,
                                     public hearthcore::screens::VaultItemDetailControllerDelegate {
    Q_OBJECT

public:
    static std::shared_ptr<VaultContentController> create(VaultContentServices services);
    ~VaultContentController() override;

    // MainContentController
    std::shared_ptr<hearthcore::desktop::ViewController> viewController() override;
    void setOwner(std::weak_ptr<MainContentOwner> owner) override { owner_ = std::move(owner); }
    void setVaultItemController(std::shared_ptr<hearthcore::screens::VaultItemController> list,
                                std::optional<double> width) override;
    std::shared_ptr<hearthcore::screens::VaultItemController> vaultItemController() const override {
        return list_.lock();
    }
    void showActiveViewController(std::shared_ptr<hearthcore::desktop::ViewController> controller,
                                  bool showList) override;
    std::shared_ptr<hearthcore::desktop::ViewController> activeViewController() const override { return active_; }
    void showItemPane() override;
    void setItemPaneHidden(bool hidden) override;
    void setControlsHidden(bool hidden) override;
    void confirmLeavingCurrentItem(std::function<void(bool)> completion) override;
    void performVerb(const hearthcore::screens::VaultItemVerb &verb) override;

    // VaultItemControllerDetailsDelegate
    void vaultItemControllerShouldSelect(const hearthcore::VaultItemPtr &item,
                                         std::function<void(bool)> completion) override;
    void vaultItemControllerShouldAddItem(hearthcore::VaultItemType type,
                                          std::function<void(bool)> completion) override;
    void vaultItemControllerShow(const hearthcore::VaultItemPtr &item) override;
    void vaultItemControllerEdit(const hearthcore::VaultItemPtr &item) override;
    void vaultItemControllerOpen(const hearthcore::VaultItemPtr &item) override { vaultItemControllerShow(item); }
    void vaultItemControllerClearDetails() override;
    void vaultItemControllerShowNewItem(const hearthcore::screens::NewVaultItemPtr &item) override;
    void vaultItemControllerPerform(const hearthcore::screens::VaultItemVerb &verb) override { performVerb(verb); }
    void vaultItemControllerUpdateEmptyState(bool isEmpty, std::optional<hearthcore::VaultItemType> type,
                                             hearthcore::screens::VisibleItems visibleItems) override;
    void vaultItemControllerDidNavigateLeft(hearthcore::screens::VaultItemController &list) override;
    void vaultItemControllerDidBecomeActive(hearthcore::screens::VaultItemController &) override {}

    // VaultItemDetailControllerDelegate
    void vaultItemDetailControllerDidSave(const hearthcore::VaultItemPtr &stored,
                                          const hearthcore::VaultItemPtr &old) override;
    void vaultItemDetailControllerNotesDidChange(hearthcore::screens::VaultItemDetailController &,
                                                 const QString &text) override;
    void vaultItemDetailControllerSaveEnabledDidChange(bool enabled) override;

    // The action bar's buttons.
    void edit();
    // Stores the form; `done` hears whether it was stored (a refusal is shown with its reason).
    void save(std::function<void(bool stored)> done = {});
    void cancelEditing();
    // Moves the shown item to the Trash; asks first when `ask` (a key command).
    void trash(bool ask);
    void restore();
    void deletePermanently();
    void share();

    // What the pane shows now.
    ContentPane pane() const { return pane_; }
    // The stored item shown (none: the placeholder or a new item).
    hearthcore::VaultItemPtr shownItem() const { return shown_; }
    std::shared_ptr<hearthcore::screens::VaultItemDetailController> detail() const { return detail_; }
    std::shared_ptr<QLSecureNoteViewController> note() const { return note_; }
    std::shared_ptr<ShareItemController> shareWindow() const { return share_; }
    hearthcore::screens::QLItemControlsView *controls() const { return controls_; }
    QLabel *placeholderLabel() const { return placeholder_; }
    QLabel *errorLabel() const { return error_; }
    hearthcore::desktop::CharacterLimitLabel *warningTextfield() const { return warning_; }
    // Whether the item shown has edits that are not saved.
    bool hasUnsavedEdits() const;
    // Called each time an item's content was read and the item is on screen.
    std::function<void(const hearthcore::VaultItemPtr &)> onItemShown;

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;

private:
    explicit VaultContentController(VaultContentServices services);
    template <class T>
    std::shared_ptr<T> service() const {
        return services_.container ? services_.container->resolve<T>() : nullptr;
    }
    std::shared_ptr<VaultContentController> self();
    std::shared_ptr<hearthcore::screens::VaultItemDetailController> makeDetail();
    void showDetail(const hearthcore::VaultItemPtr &item, bool edit);
    void showNote(const hearthcore::NoteItemPtr &item, bool edit);
    void startNewNote();
    std::shared_ptr<QLSecureNoteViewController> makeNote();
    void putInPane(QWidget *view, bool withControls);
    void updateControls();
    void showPlaceholder(const QString &text);
    void showFailure(const QString &what, const hearthcore::SharedError &error);
    void clearFailure();
    void ask(ItemConfirmationKind kind, const hearthcore::VaultItemPtr &item,
             std::function<void(ItemConfirmationAnswer)> answer);
    void forgetItem();
    bool offerToSaveNewSecureNote(const std::function<void(bool)> &completion);
    void presentAchievementsFor(const hearthcore::VaultItemPtr &stored);

    VaultContentServices services_;
    std::weak_ptr<MainContentOwner> owner_;
    std::weak_ptr<hearthcore::screens::VaultItemController> list_;
    std::shared_ptr<hearthcore::desktop::ViewController> active_;
    ContentPane pane_ = ContentPane::empty;
    hearthcore::VaultItemPtr shown_;
    std::shared_ptr<hearthcore::screens::VaultItemDetailController> detail_;
    std::shared_ptr<QLSecureNoteViewController> note_;
    std::shared_ptr<ShareItemController> share_;
    std::uint64_t request_ = 0;
    // The item whose content is being read.
    std::optional<std::string> loading_;
    QPointer<QStackedWidget> stack_;
    QPointer<QWidget> itemArea_, itemHolder_, otherArea_;
    QPointer<QLabel> placeholder_, error_;
    QPointer<hearthcore::desktop::CharacterLimitLabel> warning_;
    QPointer<hearthcore::screens::QLItemControlsView> controls_;
    hearthcore::Lifetime lifetime_;
};

}  // namespace quenlock
