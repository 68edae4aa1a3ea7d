// The screen that changes the account's e-mail address or master password (AccountSettingChange holds the
// stages): a title and a line, the one field of the stage (masked for passwords), the new address read back on
// its confirmation, the strength bar and tips for a new master password, the error line, a spinner while the
// helper works, and Cancel, Back and the stage's action. A strong new master password earns its achievement
// before the success page. Cancel and Done close the window the screen is in.
//
// What is typed is read from the field as a wiped secret and the field is emptied on every stage change; the
// values the change holds are wiped when the screen goes. Main thread only.
#pragma once

#include <QLabel>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "Hearthcore/Core/Engagement/Achievement.h"
#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Core/Items/PasswordService.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/Text/TextFields.h"
#include "Hearthcore/Desktop/Views/BaseViews.h"
#include "Hearthcore/Desktop/Views/FocusRingView.h"
#include "Hearthcore/Desktop/Views/Progress.h"
#include "Quenlock/Screens/Common/AppViewController.h"
#include "Quenlock/Screens/Settings/AccountSettingChange.h"

namespace quenlock {

class ChangeAccountSettingControllerDelegate {
public:
    virtual ~ChangeAccountSettingControllerDelegate();
    // Presents the achievements over the screen, then runs the completion.
    virtual void presentAchievements(const std::vector<hearthcore::AchievementID> &achievements,
                                     std::function<void()> completion) = 0;
};

struct ChangeAccountSettingServices {
    std::shared_ptr<hearthcore::AccountService> accountService;
    std::shared_ptr<hearthcore::PasswordService> passwordService;
};

class ChangeAccountSettingController : public ViewController, public hearthcore::desktop::QLTextFieldDelegate {
    Q_OBJECT

public:
    static constexpr const char *kIdentifier = "changeAccountSettingController";
    static constexpr QSize kSize{520, 460};
    static constexpr double kStageDuration = 0.25;
    static constexpr double kBusyFieldAlpha = 0.3;

    explicit ChangeAccountSettingController(ChangeAccountSettingServices services);
    ~ChangeAccountSettingController() override;

    // Set before the view loads.
    ChangeAccountSettingOption option() const { return option_; }
    void setOption(ChangeAccountSettingOption option) { option_ = option; }
    // Held weakly: the delegate is a QObject as well (the main window controller).
    template <class Delegate>
    void setDelegate(Delegate *delegate) {
        delegate_ = delegate;
        delegateObject_ = delegate;
    }

    // Actions.
    void didPressActionButton();
    void didPressBackButton();
    void didPressCancelButton();

    ChangeAccountSettingStage stage() const;
    bool isBusy() const { return change_ && change_->isBusy(); }
    const std::shared_ptr<AccountSettingChange> &change() const { return change_; }

    // QLTextFieldDelegate
    bool handleSpecialCharacter(QLineEdit &field, hearthcore::desktop::KeyboardSelector selector) override;
    void focusDidChange(QLineEdit &field, bool focused) override;
    void textDidChange(QLineEdit &field) override;

    // Outlets.
    QLabel *titleLabel() const { return titleLabel_; }
    QLabel *subtitleLabel() const { return subtitleLabel_; }
    QLabel *errorLabel() const { return errorLabel_; }
    // The field of the stage: the masked one, or the plain one for the new address.
    QLineEdit *textField() const;
    hearthcore::desktop::QLSecureTextField *secureTextField() const { return secureField_; }
    hearthcore::desktop::QLTextField *plainTextField() const { return plainField_; }
    QLabel *confirmationTextField() const { return confirmationField_; }
    hearthcore::desktop::QLPasswordBar *passwordBar() const { return passwordBar_; }
    QWidget *tipsView() const { return tipsView_; }
    hearthcore::desktop::QLFocusRingView *focusView() const { return focusView_; }
    hearthcore::desktop::QLButton *backButton() const { return backButton_; }
    hearthcore::desktop::QLButton *cancelButton() const { return cancelButton_; }
    hearthcore::desktop::QLButton *actionButton() const { return actionButton_; }
    QWidget *bromImageView() const { return bromImageView_; }
    QLabel *successLabel() const { return successLabel_; }
    hearthcore::desktop::QLCircularProgressIndicator *progressIndicator() const { return progressIndicator_; }

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;
    void viewDidLoad() override;
    void viewDidAppear() override;

private:
    ChangeAccountSettingControllerDelegate *delegate() const { return delegateObject_ ? delegate_ : nullptr; }
    void setStage(ChangeAccountSettingStage stage, bool animated, bool forward);
    void applyStage();
    void applyBusy();
    void updateActionButton();
    void showError(ChangeMessage message);
    void submitted(const AccountSettingChange::Outcome &outcome);
    void showSuccess();
    void closeWindow();
    hearthcore::SecretString typedText() const;
    int typedCharacters() const;

    ChangeAccountSettingServices services_;
    ChangeAccountSettingOption option_ = ChangeAccountSettingOption::email;
    std::shared_ptr<AccountSettingChange> change_;
    int passwordStrength_ = 0;
    ChangeAccountSettingControllerDelegate *delegate_ = nullptr;
    QPointer<QObject> delegateObject_;
    hearthcore::Lifetime lifetime_;

    QPointer<QLabel> titleLabel_, subtitleLabel_, errorLabel_, confirmationField_, successLabel_;
    QPointer<hearthcore::desktop::QLSecureTextField> secureField_;
    QPointer<hearthcore::desktop::QLTextField> plainField_;
    QPointer<hearthcore::desktop::QLPasswordBar> passwordBar_;
    QPointer<QWidget> tipsView_, fieldArea_;
    QPointer<hearthcore::desktop::QLFocusRingView> focusView_;
    QPointer<hearthcore::desktop::QLButton> backButton_, cancelButton_, actionButton_;
    QPointer<hearthcore::desktop::ImageView> bromImageView_;
    QPointer<hearthcore::desktop::QLCircularProgressIndicator> progressIndicator_;
};

}  // namespace quenlock
