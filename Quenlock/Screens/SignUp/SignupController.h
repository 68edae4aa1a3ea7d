// The first step of creating an account in the main window: the user types an e-mail address and a master
// password, sees the password's strength on a bar and a block of tips for a good one, ticks the box that accepts
// the terms of service and the privacy policy, and continues. The form checks the three inputs itself and, when
// all pass, hands over to its delegate (the main window), which opens the confirmation with the address, the
// password and the strength worked out here; nothing is sent anywhere in this step.
//
// The address is kept in the one normalised form of the app's screens as it is typed. The password stays in its
// masked field while the confirmation is shown over the form (going back shows the form as it was), and is wiped
// when the user goes back to the opening screen, when the account has been made (wipePassword), and when the
// form goes. The whole form works by keyboard: Tab goes through it in reading order and Return continues.
//
// Main thread only.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <memory>

#include "Hearthcore/Core/Engagement/AnalyticsService.h"
#include "Hearthcore/Core/Foundation/SecretMemory.h"
#include "Hearthcore/Core/Items/PasswordService.h"
#include "Hearthcore/Desktop/Animation/Transaction.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/Text/TextFields.h"
#include "Hearthcore/Desktop/Views/BaseViews.h"
#include "Hearthcore/Desktop/Views/FocusRingView.h"
#include "Hearthcore/Desktop/Views/Progress.h"
#include "Quenlock/Screens/Common/AppViewController.h"

namespace quenlock {

class SignupController;

// The main window, as the form sees it.
class SignupControllerDelegate {
public:
    virtual ~SignupControllerDelegate();
    // Back to the screen under the form.
    virtual void popViewController() = 0;
    // Opens the confirmation for the form's address, password and strength.
    virtual void showConfirmPassword(SignupController &form) = 0;
};

class SignupController : public ViewController, public hearthcore::desktop::QLTextFieldDelegate {
    Q_OBJECT

public:
    // The height the tips block opens to (at least; more when its text needs it), and the gap above it then.
    static constexpr double kTipsHeight = 141.0;
    static constexpr double kPasswordTipVerticalSpace = 17.0;
    static constexpr int kColumnWidth = 360;
    static constexpr QSize kSize{800, 560};

    SignupController(std::shared_ptr<hearthcore::OrvenelService> orvenelService,
                     std::shared_ptr<hearthcore::PasswordService> passwordService);
    ~SignupController() override;

    // Held weakly: the delegate is a QObject as well (the main window controller).
    template <class Delegate>
    void setDelegate(Delegate *delegate) {
        delegate_ = delegate;
        delegateObject_ = delegate;
    }

    // What the confirmation takes: the address (normalised), the password, its strength on 0 to 100.
    QString email() const;
    hearthcore::SecretString password() const;
    int passwordStrength() const { return passwordStrength_; }
    // Overwrites the typed password (the account has been made, or the form is left).
    void wipePassword();

    // Actions.
    void backPressed();
    void createAccount() { validateAndContinue(); }
    void policyPressed() { updateCreateAccountButton(); }
    void validateAndContinue();
    void updateCreateAccountButton();
    void showPasswordTips();
    bool hasAnimatedTips() const { return hasAnimatedTips_; }

    // QLTextFieldDelegate
    bool handleSpecialCharacter(QLineEdit &field, hearthcore::desktop::KeyboardSelector selector) override;
    void focusDidChange(QLineEdit &field, bool focused) override;
    void textDidChange(QLineEdit &field) override;

    // Outlets.
    hearthcore::desktop::QLTextField *emailTextField() const { return emailTextField_; }
    hearthcore::desktop::QLSecureTextField *passwordTextField() const { return passwordTextField_; }
    QLabel *errorTextField() const { return errorTextField_; }
    hearthcore::desktop::ImageView *logoImageView() const { return logoImageView_; }
    QLabel *headerLabel() const { return header_; }
    hearthcore::desktop::QLButton *createAccountButton() const { return createAccountButton_; }
    hearthcore::desktop::QLButton *backButton() const { return backButton_; }
    QCheckBox *policyAgreeButton() const { return policyAgreeButton_; }
    QLabel *policyAgreeLabel() const { return policyAgreeLabel_; }
    QLabel *tipsTextField() const { return tipsTextField_; }
    QWidget *tipsContainerView() const { return tipsContainerView_; }
    hearthcore::desktop::QLPasswordBar *passwordBar() const { return passwordBar_; }
    // The height of the logo's place (the header moves up into it as the tips open), the tips block's height and
    // the gap between the strength bar and the tips, as laid out now (their model values while they animate).
    double logoHeight() const { return logoHeight_.value(); }
    double tipsHeight() const { return tipsHeight_.value(); }
    double passwordTipVerticalSpace() const { return tipGap_; }

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;
    void viewDidLoad() override;
    void viewDidAppear() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupPolicyAgreeTitle();
    void updatePasswordStrength();

    SignupControllerDelegate *delegate_ = nullptr;
    QPointer<QObject> delegateObject_;
    std::shared_ptr<hearthcore::OrvenelService> orvenelService_;
    std::shared_ptr<hearthcore::PasswordService> passwordService_;
    bool hasAnimatedTips_ = false;
    int passwordStrength_ = 0;
    double tipGap_ = 0;
    int fullLogoHeight_ = 0;
    hearthcore::desktop::AnimatedNumber logoHeight_, tipsHeight_;

    QPointer<hearthcore::desktop::QLTextField> emailTextField_;
    QPointer<hearthcore::desktop::QLSecureTextField> passwordTextField_;
    QPointer<hearthcore::desktop::QLFocusRingView> emailRing_, passwordRing_;
    QPointer<QLabel> errorTextField_, header_, subtitle_, policyAgreeLabel_, tipsTextField_;
    QPointer<hearthcore::desktop::ImageView> logoImageView_;
    QPointer<QWidget> logoContainer_, tipsContainerView_, tipGapView_;
    QPointer<hearthcore::desktop::QLButton> createAccountButton_, backButton_;
    QPointer<QCheckBox> policyAgreeButton_;
    QPointer<hearthcore::desktop::QLPasswordBar> passwordBar_;
};

// The app's picture above the account forms: a padlock in the accent colour, `size` points large.
QImage signUpLogoImage(int size, qreal devicePixelRatio);

}  // namespace quenlock
