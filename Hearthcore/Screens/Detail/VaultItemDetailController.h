// The pane that shows one login or card as a form (a title row over the labelled fields and, in the main app,
// the creation and modification dates), creates new ones from a placeholder, switches to edit mode and saves
// through the item factory. It also copies, reveals, logs in, and offers website suggestions while a new login
// is named. Main thread only.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Hearthcore/Core/Catalogue/BrowserAgent.h"
#include "Hearthcore/Core/Foundation/Event.h"
#include "Hearthcore/Core/Items/ClipboardService.h"
#include "Hearthcore/Core/Items/OTPService.h"
#include "Hearthcore/Core/Items/PasswordService.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Desktop/System/UrlOpener.h"
#include "Hearthcore/Desktop/Windows/ViewController.h"
#include "Hearthcore/Desktop/Windows/Windows.h"
#include "Hearthcore/Screens/Detail/AutoCompleteViewController.h"
#include "Hearthcore/Screens/Detail/FormFieldView.h"
#include "Hearthcore/Screens/Detail/ItemDetailRules.h"
#include "Hearthcore/Screens/Detail/ItemFieldViews.h"
#include "Hearthcore/Screens/Detail/VaultItemViewModel.h"
#include "Hearthcore/Screens/Generator/PasswordGeneratorController.h"

class QVBoxLayout;

namespace hearthcore {
class HostResolverService;
}
namespace hearthcore::desktop {
class QLPasswordBar;
}

namespace hearthcore::screens {

// The edit-mode notice: raised with the new state whenever a pane (or the note screen) enters or leaves it.
struct QLEditModeUpdateNotificationInfo {
    static constexpr const char *name = "editModeUpdateNotification";
    static constexpr const char *statusKey = "editUpdateStatusKey";
    static Event<bool> &event();
};

// The address of the page the browser shows now, when the program knows one.
class CurrentPageProvider {
public:
    virtual ~CurrentPageProvider() = default;
    virtual std::optional<std::string> currentPageAddress() = 0;
};

// The one-time-password row of the form. The one-time-password field fills it; until then a plain secret field
// stands in.
class OneTimePasswordSlot : public ItemField {
public:
    virtual QWidget *widget() = 0;
    virtual std::optional<std::string> otp() const = 0;
    // Shows the stored secret (none: empty), without animation.
    virtual void setOTP(const std::optional<std::string> &otp) = 0;
    // What the user typed, as it is to be stored.
    virtual std::optional<std::string> userEnteredOTP() const = 0;
    // The typed text is not a usable one-time-password secret.
    virtual bool isInputError() const = 0;
    virtual void setActive(bool active) = 0;
    virtual void makeFirstResponder() = 0;
    // Completes with isInputError() once the check of the latest text has answered; a save waits for it.
    virtual Future<bool> inputValidated() { return Future<bool>::succeeded(isInputError()); }
};
std::unique_ptr<OneTimePasswordSlot> makePlainOneTimePasswordSlot(QWidget *parent);
// The one-time-password field with its live code, ring and scanner.
struct OTPFieldServices;
std::unique_ptr<OneTimePasswordSlot> makeOneTimePasswordFieldSlot(OTPFieldServices services, QWidget *parent);

class VaultItemDetailController;

class VaultItemDetailControllerDelegate {
public:
    virtual ~VaultItemDetailControllerDelegate() = default;
    virtual void vaultItemDetailControllerDidBeginEditing(const VaultItemPtr &) {}
    virtual void vaultItemDetailControllerDidEndEditing(const VaultItemPtr &) {}
    virtual void vaultItemDetailControllerDidSave(const VaultItemPtr & /*stored*/, const VaultItemPtr & /*old*/) {}
    virtual void vaultItemDetailControllerDidUpdateItemCell(const VaultItemPtr &, const QString & /*title*/,
                                                            const QString & /*subtitle*/,
                                                            const std::optional<FaviconElement> &, QWidget * /*icon*/) {
    }
    virtual void vaultItemDetailControllerDidTakeFocus(VaultItemDetailController &) {}
    virtual void vaultItemDetailControllerNotesDidChange(VaultItemDetailController &, const QString &) {}
    virtual void vaultItemDetailControllerSaveEnabledDidChange(bool) {}
};

// What the pane works with; `fromContainer` finds each in the process's container. Only the factory is needed
// to save; the others are skipped when absent.
struct VaultItemDetailServices {
    std::shared_ptr<VaultItemFactoryService> factory;
    std::shared_ptr<FaviconService> favicons;
    std::shared_ptr<ClipboardService> clipboard;
    std::shared_ptr<BrowserAgentProtocol> browserAgent;
    std::shared_ptr<HostResolverService> hosts;
    std::shared_ptr<CurrentPageProvider> currentPage;
    std::shared_ptr<PasswordService> passwords;
    std::shared_ptr<desktop::UrlOpener> urls;
    // With both, the one-time-password row is the live field; without, a plain secret field.
    std::shared_ptr<OTPService> otp;
    std::shared_ptr<AccountService> account;
    static VaultItemDetailServices fromContainer();
};

// The two values a save reports: the form was valid and saving was attempted; the item was stored.
using SaveCompletion = std::function<void(bool attempted, bool stored)>;

class VaultItemDetailController : public desktop::QLViewController,
                                  public FormFieldViewDelegate,
                                  public QLVaultItemViewModelDelegate,
                                  public AutoCompleteViewControllerDelegate,
                                  public PasswordGeneratorControllerDelegate,
                                  public desktop::QLMainWindowDelegate {
    Q_OBJECT

public:
    static constexpr const char *kAutocompletePopoverName = "AutoCompletePopover";
    static constexpr double kExtensionBottomPadding = 50;

    // Create through make(): the pane hands itself to its fields, view model and suggestions as a weak owner.
    static std::shared_ptr<VaultItemDetailController> make(VaultItemDetailServices services,
                                                           std::shared_ptr<QLVaultItemViewModel> viewModel);
    ~VaultItemDetailController() override;

    // Stored only; nothing changes on screen until refresh().
    VaultItemPtr vaultItem() const { return viewModel_->vaultItem(); }
    void setVaultItem(VaultItemPtr item) { viewModel_->setVaultItem(std::move(item)); }
    std::shared_ptr<const LoginItemContent> loginItemContent;
    std::shared_ptr<const CreditCardItemContent> creditCardItemContent;
    std::optional<VaultItemType> vaultItemType;
    std::optional<NewItemPlaceholder> newVaultItem;
    DetailMode detailMode = DetailMode::normal;
    std::weak_ptr<VaultItemDetailControllerDelegate> delegate;
    // The height the pane may take is 0.6 of this.
    double mainScreenHeight = 900;

    void refresh();
    void refreshData(bool resetReveal);
    void flush();
    void showContent();
    void hideContent();

    bool isEditing() const { return isEditing_; }
    void setEditing(bool editing);
    bool contentEdited() const;
    // The completion is called once, on the main thread. A save asked for while one is under way stores nothing
    // more and completes with the outcome of the one in flight.
    void save(SaveCompletion completion);
    bool isSaving() const { return saveWaiters_ != nullptr; }
    // Why the last save that reached the vault was refused; none after a stored save.
    const std::optional<SharedError> &lastSaveError() const { return lastSaveError_; }
    void duplicate();
    void copyPassword();
    void login();

    bool isCardMode() const;
    bool isLoginMode() const;
    double recalculateControllerHeight() const;

    // The parts, for the owner's layout and for tests.
    FormFieldView *field(DetailField field) const;
    OneTimePasswordSlot &otpField() const { return *otp_; }
    ItemField &itemField(DetailField field) const;
    QLabel *itemNameLabel() const { return itemNameLabel_; }
    QPushButton *loginButton() const { return loginButton_; }
    QWidget *favIconImageView() const { return favIconImageView_; }
    QString favIconImageName() const { return favIconImageName_; }
    FormTextView *createdDateFormTextView() const { return created_; }
    FormTextView *lastModifiedDateFormTextView() const { return modified_; }
    desktop::QLPasswordBar *passwordBar() const { return passwordBar_; }
    QVBoxLayout *stackView() const { return stack_; }
    AutoCompleteViewController &autoCompleteController() { return *autoComplete_; }
    bool passwordFormFieldRevealed() const { return passwordRevealed_; }
    bool cardPinFormFieldRevealed() const { return pinRevealed_; }
    PasswordGeneratorController *passwordGenerator() const { return generator_.get(); }
    // Whether the suggestions popover is open.
    bool isAutocompleteShown() const;

    // NavigatableViewController
    desktop::NavigationStyles navigatableViewControllerStyles() const override;
    std::optional<QColor> navigatableViewControllerNavigationBarBackgroundColor() const override;
    std::optional<QString> navigatableViewControllerAccessoryButtonTitle() const override;
    void navigatableViewControllerAccessoryButtonPressed() override;
    bool requiresRetentionOnDeactivate() const override { return true; }
    // QLMainWindowDelegate: a move or resize of the main window closes the suggestions.
    void windowDidBecomeActive() override {}
    void windowFrameDidChange() override { closeAutocompletePopover(); }

    // FormFieldViewDelegate
    void formFieldViewFocusDidChange(FormFieldView &field, bool focused) override;
    bool formFieldViewDidPressKeyboardSelector(FormFieldView &field, desktop::KeyboardSelector selector) override;
    void formFieldViewTextDidChange(FormFieldView &field) override;
    void formFieldViewDidPressGeneratePassword(FormFieldView &field, QWidget &from) override;
    void formFieldViewDidPressReveal(FormFieldView &field) override;
    void formFieldViewDidPressCopy(ItemField &field) override;
    void formFieldViewDidPressLogin(FormFieldView &field) override;

    // QLVaultItemViewModelDelegate
    void vaultItemDidUpdate() override;
    // AutoCompleteViewControllerDelegate
    void autoCompleteViewControllerDidSelectItem(AutoCompleteViewController &, const FaviconElement &item) override;
    // PasswordGeneratorControllerDelegate
    void passwordGeneratorControllerDidFillPassword(PasswordGeneratorController &) override;
    // The generator's window closed.
    void passwordGeneratorDidClose();

protected:
    std::unique_ptr<desktop::QLView> loadView() override;
    void viewDidLoad() override;
    void received(desktop::KeyEvent event) override;

private:
    VaultItemDetailController(VaultItemDetailServices services, std::shared_ptr<QLVaultItemViewModel> viewModel);
    std::shared_ptr<VaultItemDetailController> self();
    std::optional<DetailField> fieldOf(const ItemField &field) const;
    void createFormFields(DetailBranch branch);
    void loadFormFieldViews();
    void loadDateFields();
    void updatePasswordStrength();
    void updateVaultItemCell(const std::optional<FaviconElement> &element = std::nullopt, QWidget *icon = nullptr);
    void updateFaviconImage(QWidget *icon);
    void updateCCTypeFavicon();
    void resetPasswordRevealState();
    void updateEditingMode();
    void resize();
    void recordUse();
    void closeAutocompletePopover();
    void showAutocompletePopover();
    void processSave(std::function<void(bool)> done);
    Future<LoginItemPtr> saveLoginItem(bool asDuplicate);
    Future<CreditCardItemPtr> saveCreditCardItem(bool asDuplicate);
    // After a save that is not a copy: the owner hears of it, the stored item is shown and edit mode ends.
    template <class ItemPtr>
    void showWhenStored(const Future<ItemPtr> &future, const VaultItemPtr &shown);
    void didStore(const VaultItemPtr &stored, const VaultItemPtr &old);
    DetailForm readForm() const;
    QString text(DetailField field) const;
    void setLoginButtonHidden(bool hidden);
    std::shared_ptr<VaultItemDetailControllerDelegate> owner() const { return delegate.lock(); }

    VaultItemDetailServices services_;
    std::shared_ptr<QLVaultItemViewModel> viewModel_;
    std::weak_ptr<VaultItemDetailController> weakSelf_;
    bool isEditing_ = false;
    std::optional<SharedError> lastSaveError_;
    // Who waits on the save in flight; none while no save is under way.
    std::shared_ptr<std::vector<SaveCompletion>> saveWaiters_;
    bool passwordRevealed_ = false;
    bool pinRevealed_ = false;
    std::array<QPointer<FormFieldView>, kDetailFieldCount> fields_{};
    std::unique_ptr<OneTimePasswordSlot> otp_;
    std::unique_ptr<AutoCompleteViewController> autoComplete_;
    std::shared_ptr<PasswordGeneratorController> generator_;
    QLabel *itemNameLabel_ = nullptr;
    QPushButton *loginButton_ = nullptr;
    QWidget *favIconImageView_ = nullptr;
    QString favIconImageName_;
    QVBoxLayout *stack_ = nullptr;
    QPointer<FormTextView> created_, modified_;
    QPointer<desktop::QLPasswordBar> passwordBar_;
};

}  // namespace hearthcore::screens
