// The second step of creating an account: the user types the master password a second time and, when it is the
// one typed in the form, the screen makes the account (AccountCreation: on the web service, the first login, the
// vault database, the vault opened). While that runs the field and both buttons are disabled and a spinner
// turns. Each failing step ends the busy state with a line that says what happened, so the user can try again;
// a new attempt starts at the step that failed. On success the delegate (the main window) goes on with the
// post-sign-up sequence, with the strong-master-password achievement first when the password earned it.
//
// The password from the form is kept in wiped memory, compared there with the repeated one, and wiped (with the
// form's and the field's) once the account has been made or when the user goes back. Main thread only.
#pragma once

#include <QLabel>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "Hearthcore/Core/Engagement/Achievement.h"
#include "Hearthcore/Core/Engagement/AnalyticsService.h"
#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Core/Foundation/SecretMemory.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/Text/TextFields.h"
#include "Hearthcore/Desktop/Views/FocusRingView.h"
#include "Hearthcore/Desktop/Views/Progress.h"
#include "Quenlock/Screens/Common/AppViewController.h"
#include "Quenlock/Screens/SignUp/AccountCreation.h"

namespace quenlock {

class SignupController;

// The main window, as the confirmation sees it.
class ConfirmPasswordControllerDelegate {
public:
    virtual ~ConfirmPasswordControllerDelegate();
    // Back to the form.
    virtual void popViewController() = 0;
    // Presents the achievements, then runs the completion.
    virtual void presentAchievements(const std::vector<hearthcore::AchievementID> &achievements,
                                     std::function<void()> completion) = 0;
    // The next step after the account has been made.
    virtual void showPrepareBackupKit() = 0;
};

class ConfirmPasswordController : public ViewController, public hearthcore::desktop::QLTextFieldDelegate {
    Q_OBJECT

public:
    static constexpr QSize kSize{800, 560};
    static constexpr double kFadeDuration = 0.2;
    static constexpr double kBusyFieldAlpha = 0.3;

    ConfirmPasswordController(AccountCreationServices services, std::shared_ptr<hearthcore::OrvenelService> orvenel);
    ~ConfirmPasswordController() override;

    // Held weakly: the delegate is a QObject as well (the main window controller).
    template <class Delegate>
    void setDelegate(Delegate *delegate) {
        delegate_ = delegate;
        delegateObject_ = delegate;
    }

    // What the form hands over, before the view loads. The form given is wiped once the account is made.
    void setup(const QString &email, hearthcore::SecretString password, int passwordStrength);
    void setup(SignupController &form);

    // Actions.
    void backPressed();
    void confirmPressed() { createAccountAndLogIn(); }
    void createAccountAndLogIn();

    bool isBusy() const { return isBusy_; }
    const QString &userEmail() const { return userEmail_; }
    int passwordStrength() const { return passwordStrength_; }
    // The form's password as held here (empty once wiped), for the checks that it is wiped.
    const hearthcore::SecretString &userPassword() const { return userPassword_; }
    // The chain of the current e-mail, once one was started.
    const std::shared_ptr<AccountCreation> &accountCreation() const { return creation_; }

    // QLTextFieldDelegate
    bool handleSpecialCharacter(QLineEdit &field, hearthcore::desktop::KeyboardSelector selector) override;
    void focusDidChange(QLineEdit &, bool) override {}
    void textDidChange(QLineEdit &field) override;

    // Outlets.
    hearthcore::desktop::QLSecureTextField *passwordTextField() const { return passwordTextField_; }
    hearthcore::desktop::QLFocusRingView *passwordFocusView() const { return passwordRing_; }
    QLabel *errorTextField() const { return errorTextField_; }
    QLabel *headerLabel() const { return header_; }
    hearthcore::desktop::QLButton *confirmButton() const { return confirmButton_; }
    hearthcore::desktop::QLButton *backButton() const { return backButton_; }
    hearthcore::desktop::QLCircularProgressIndicator *progressIndicator() const { return progressIndicator_; }

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;
    void viewDidLoad() override;
    void viewDidAppear() override;

private:
    ConfirmPasswordControllerDelegate *delegate() const { return delegateObject_ ? delegate_ : nullptr; }
    bool repeatsPassword() const;
    void updateBusyState();
    void showError(const QString &message);
    void handleFailure(const AccountCreationFailure &failure);
    void handleSignupSucceeded();
    void wipeSecrets();

    ConfirmPasswordControllerDelegate *delegate_ = nullptr;
    QPointer<QObject> delegateObject_;
    AccountCreationServices services_;
    std::shared_ptr<hearthcore::OrvenelService> orvenelService_;
    std::shared_ptr<AccountCreation> creation_;
    std::weak_ptr<SignupController> form_;
    QString userEmail_;
    hearthcore::SecretString userPassword_;
    int passwordStrength_ = 0;
    bool isBusy_ = false;
    hearthcore::Lifetime lifetime_;

    QPointer<hearthcore::desktop::QLSecureTextField> passwordTextField_;
    QPointer<hearthcore::desktop::QLFocusRingView> passwordRing_;
    QPointer<QLabel> errorTextField_, header_, subtitle_;
    QPointer<hearthcore::desktop::QLButton> confirmButton_, backButton_;
    QPointer<hearthcore::desktop::QLCircularProgressIndicator> progressIndicator_;
};

}  // namespace quenlock
