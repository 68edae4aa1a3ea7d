// The lock screen: the user unlocks the vault with the master password. The same controller serves the app's
// main window and the helper's popup, pairing window and unlock dialog; in authenticate-only mode it only
// checks the password (the app's export asks for it this way). It does no vault work itself: the account
// service unlocks or verifies, the health monitor hears of each unlock, and the biometric service would read a
// stored password (no biometrics exist on this desktop, so its button stays hidden and nothing is stored).
//
// Main thread only. The mascot is driven by the screen's one QLLockScreenAnimator.
#pragma once

#include <QLabel>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Hearthcore/Core/Foundation/Event.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Core/Foundation/SecretMemory.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Core/Storage/TouchIDService.h"
#include "Hearthcore/Core/WebService/HealthMonitorService.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/Controls/Menu.h"
#include "Hearthcore/Desktop/System/UrlOpener.h"
#include "Hearthcore/Desktop/Text/TextFields.h"
#include "Hearthcore/Desktop/Views/BaseViews.h"
#include "Hearthcore/Desktop/Views/FocusRingView.h"
#include "Hearthcore/Desktop/Views/Progress.h"
#include "Hearthcore/Desktop/Windows/Storyboard.h"
#include "Hearthcore/Desktop/Windows/ViewController.h"
#include "Hearthcore/Desktop/Windows/WindowSystem.h"
#include "Hearthcore/Screens/Lock/LockScreenAnimator.h"

namespace hearthcore::screens {

// Where an unlock happens; the raw value is the title of the health event posted after it.
enum class VaultUnlockType { defaultUnlock, extensionUnlock, widgetUnlock, pairingUnlock, dialogUnlock };
std::string_view rawValue(VaultUnlockType type);
std::optional<VaultUnlockType> vaultUnlockTypeFromRawValue(std::string_view text);

struct LockScreenOption {
    std::int64_t rawValue = 0;
    static constexpr std::int64_t suppressTouchIDPrompt = 1;
    bool contains(std::int64_t member) const { return (rawValue & member) == member; }
    bool isEmpty() const { return rawValue == 0; }
};

// What the screen uses. The account service is needed; the others may be absent.
struct LockScreenServices {
    std::shared_ptr<AccountService> accountService;
    std::shared_ptr<TouchIDService> touchIDService;
    std::shared_ptr<HealthMonitorService> healthMonitorService;
    desktop::WindowSystem *windows = nullptr;
    desktop::UrlOpener *urls = nullptr;
    // Raised by the host when the user unlocks the desktop session's screen; the screen refreshes.
    Event<Unit> *screenUnlocked = nullptr;
    // Raised by the app when it is reopened; the lock options are dropped.
    Event<Unit> *applicationWillReopen = nullptr;
    // The number of items not yet synced, for the logout warning; absent: no warning.
    std::function<Future<int>()> unsyncedItemCount;
    // The help site, before the article's path.
    std::string helpSite = "https://help.quenlock.com";
};

// The fraction of the mascot's cursor for `characters` typed: one character moves it as far as two, and the
// fraction never exceeds the field's width over the editor's.
float cursorFraction(int characters, double fieldWidth, double editorWidth);

class LockScreenController : public desktop::QLViewController, public desktop::QLTextFieldDelegate {
    Q_OBJECT

public:
    using Callback = std::function<void(desktop::QLViewController &)>;

    static constexpr double kErrorAnimationDuration = 0.2;
    static constexpr double kTouchIDTranslationAnimationValue = -36.0;
    static constexpr double kNoTouchIDHeightAdjustment = -60.0;
    static constexpr const char *kTouchIDKey = "touchID";
    static constexpr const char *kForgotPasswordPath = "/hc/en-us/articles/100000000001";

    static std::shared_ptr<LockScreenController> create(LockScreenServices services);
    // Registers "LockScreenController" and its authenticate-only variant "LockScreenAuthController".
    static void registerIn(desktop::Storyboard &storyboard, LockScreenServices services);
    ~LockScreenController() override;

    // Set by the host before the view loads.
    virtual VaultUnlockType vaultUnlockType() const { return vaultUnlockType_; }
    void setVaultUnlockType(VaultUnlockType type) { vaultUnlockType_ = type; }
    LockScreenOption lockOptions;
    std::optional<double> topConstraintConstant() const { return topConstraintConstant_; }
    void setTopConstraintConstant(std::optional<double> constant);
    bool animatesTextfieldTracking = true;
    bool animatesTouchIDForError = true;
    bool resizesForTouchID = true;
    bool authenticateOnly = false;

    void onSuccessfulLogin(Callback callback) { successfulLoginCallback_ = std::move(callback); }
    void onCancelLogin(Callback callback) { cancelLoginCallback_ = std::move(callback); }
    // Plays the success sequence, then calls the success callback once; nothing while busy or once started.
    virtual void triggerSuccess();
    Future<std::string> unlockWithTouchID();
    bool isTryingTouchID() const { return isTryingTouchID_; }
    bool isBusy() const { return isBusy_; }

    // Actions.
    void unlockButtonPressed();
    void continueButtonPressed();
    void cancelButtonPressed();
    void touchIDPressed();
    void openMenu(QWidget *sender);
    void forgotPassword();
    void logout();
    void refresh();

    // What the host's window does; also called by the view's show and hide.
    void viewDidAppear();
    void viewDidDisappear();

    // QLTextFieldDelegate
    bool handleSpecialCharacter(QLineEdit &field, desktop::KeyboardSelector selector) override;
    void focusDidChange(QLineEdit &, bool) override {}
    void textDidChange(QLineEdit &field) override;

    // Outlets.
    desktop::ImageView *bromImageView() const { return bromImageView_; }
    desktop::ImageView *checkImageView() const { return checkImageView_; }
    QLabel *errorLabel() const { return errorLabel_; }
    desktop::QLFocusRingView *passwordFocusView() const { return passwordFocusView_; }
    desktop::QLSecureTextField *passwordTextField() const { return passwordTextField_; }
    desktop::QLButton *unlockButton() const { return unlockButton_; }
    desktop::QLButton *touchIDButton() const { return touchIDButton_; }
    desktop::QLButton *continueButton() const { return continueButton_; }
    desktop::QLButton *cancelButton() const { return cancelButton_; }
    desktop::QLButton *settingsButton() const { return settingsButton_; }
    desktop::QLMenu *settingsMenu() const { return settingsMenu_; }
    desktop::QLCircularProgressIndicator *progressIndicator() const { return progressIndicator_; }
    QLabel *authenticationTitleLabel() const { return authenticationTitleLabel_; }
    desktop::QLView *bromAnimationView() const { return bromAnimationView_; }
    desktop::QLView *checkmarkAnimationView() const { return checkmarkAnimationView_; }
    QLLockScreenAnimator &lockScreenAnimator() { return lockScreenAnimator_; }
    bool isErrorLabelVisible() const { return isErrorLabelVisible_; }
    // The top offset of the biometric button (moves with the error label).
    double touchIDButtonTopConstant() const { return touchIDButtonTopConstant_; }
    // The present logout confirmation, while one is up.
    class LogoutConfirmationController *logoutConfirmation() const;

    void updateErrorLabel(const std::optional<QString> &message, bool shouldShow, bool animated);

protected:
    explicit LockScreenController(LockScreenServices services);
    std::unique_ptr<desktop::QLView> loadView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void registerForNotification();
    void resetTextColors();
    // The gear in the label colour of the appearance; the looks again in the new appearance.
    void updateSettingsIcon();
    void appearanceChanged();
    void setPasswordLook(const QColor &text, const QColor &selection, const QColor &selectionBackground,
                         const QColor &ring);
    void unlockVault(SecretString password);
    void verify(SecretString password);
    void handleFailure(const QString &message);
    void setBusy(bool busy);
    void submit();
    bool touchIDAvailable() const;
    void later(double seconds, std::function<void()> task);

    LockScreenServices services_;
    VaultUnlockType vaultUnlockType_ = VaultUnlockType::defaultUnlock;
    std::optional<double> topConstraintConstant_;
    bool isErrorLabelVisible_ = true;
    bool errorLabelTarget_ = true;     // the state the label is on its way to
    std::uint64_t errorLabelRun_ = 0;  // only the latest show or hide completes
    Callback successfulLoginCallback_, cancelLoginCallback_;
    QLLockScreenAnimator lockScreenAnimator_;
    bool triggeredSuccess_ = false;
    bool isTryingTouchID_ = false;
    bool isBusy_ = false;
    bool appeared_ = false;
    double touchIDButtonTopConstant_ = 0;
    std::vector<std::shared_ptr<Disposable>> noteTokenBag_;
    std::shared_ptr<Disposable> appearanceSubscription_;
    hearthcore::Lifetime lifetime_;
    std::shared_ptr<class LogoutConfirmationController> logoutConfirmation_;

    QPointer<desktop::ImageView> bromImageView_, checkImageView_;
    QPointer<QLabel> errorLabel_, authenticationTitleLabel_;
    QPointer<desktop::QLFocusRingView> passwordFocusView_;
    QPointer<desktop::QLSecureTextField> passwordTextField_;
    QPointer<desktop::QLButton> unlockButton_, touchIDButton_, continueButton_, cancelButton_, settingsButton_;
    QPointer<desktop::QLMenu> settingsMenu_;
    QPointer<desktop::QLCircularProgressIndicator> progressIndicator_;
    QPointer<desktop::QLView> content_, bromAnimationView_, checkmarkAnimationView_, fieldContainer_;
    QPointer<QWidget> observedWindow_;
};

}  // namespace hearthcore::screens
