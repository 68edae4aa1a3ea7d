// The last screen of adding this computer to an account: the new-device key (as captured, or typed on the
// screen before), the account's e-mail address and the master password. Next logs the account in with the
// three, makes the vault's database here and opens the vault; the main window then goes on to the vault. The
// same screen logs a user in again whose account's keys are missing on this computer ("soft login"): it then
// reads the stored key and address itself, and has no way back.
//
// A key that is not 25 characters is refused with a line before anything is sent. While the login runs the
// fields and buttons are disabled and dimmed and a spinner turns; a failed login shows its reason and leaves
// everything as typed, to be corrected and tried again. Key and password are held in wiped memory and wiped
// once the vault is open, when the user goes back, and when the screen goes. Main thread only.
#pragma once

#include <QLabel>
#include <QPointer>

#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Core/Foundation/SecretMemory.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/Text/TextFields.h"
#include "Hearthcore/Desktop/Views/FocusRingView.h"
#include "Hearthcore/Desktop/Views/Progress.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceLoginScreen.h"

namespace quenlock {

enum class NewDeviceKeyDetailsCapturedStyle { cameraCaptured, manuallyCaptured, softLogin };

class NewDeviceKeyDetailsCapturedController final : public NewDeviceLoginScreen,
                                                    public hearthcore::desktop::QLTextFieldDelegate {
    Q_OBJECT

public:
    static constexpr double kFadeDuration = 0.2;
    static constexpr double kBusyFieldAlpha = 0.3;

    explicit NewDeviceKeyDetailsCapturedController(NewDeviceLoginServices services);
    ~NewDeviceKeyDetailsCapturedController() override;

    // Before the view loads.
    void setStyle(NewDeviceKeyDetailsCapturedStyle style) { style_ = style; }
    NewDeviceKeyDetailsCapturedStyle style() const { return style_; }
    void setNewDeviceKey(const hearthcore::SecretString &key);
    void setEmailAddress(const QString &email) { emailAddress_ = email; }
    const hearthcore::SecretString &newDeviceKey() const { return newDeviceKey_; }

    void nextPressed() { logIn(); }
    void backPressedAndWipe();
    void logIn();
    bool isBusy() const { return isBusy_; }
    // The password the running login holds (empty otherwise), for the checks that it is wiped.
    const hearthcore::SecretString &heldPassword() const { return password_; }

    // QLTextFieldDelegate
    bool handleSpecialCharacter(QLineEdit &field, hearthcore::desktop::KeyboardSelector selector) override;
    void focusDidChange(QLineEdit &, bool) override {}
    void textDidChange(QLineEdit &) override { updateNextButton(); }

    hearthcore::desktop::QLTextField *newDeviceKeyTextField() const { return keyField_; }
    hearthcore::desktop::QLTextField *emailTextField() const { return emailField_; }
    hearthcore::desktop::QLSecureTextField *passwordTextField() const { return passwordField_; }
    QLabel *titleTextField() const { return title_; }
    QLabel *subtitleTextField() const { return subtitle_; }
    QLabel *errorTextField() const { return error_; }
    QWidget *blueBarView() const { return blueBar_; }
    hearthcore::desktop::QLButton *nextButton() const { return next_; }
    hearthcore::desktop::QLButton *backButton() const { return back_; }
    hearthcore::desktop::QLCircularProgressIndicator *progressIndicator() const { return progress_; }

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;
    void viewDidLoad() override;
    void viewDidAppear() override;

private:
    void updateNextButton();
    void prefillForSoftLogin();
    void setKeyEditable(bool editable);
    void updateBusyState();
    void handleLoginError(const hearthcore::SharedError &error);
    void openVault();
    void handleVaultOpened();
    void showError(const QString &text);
    void wipeSecrets();

    NewDeviceKeyDetailsCapturedStyle style_ = NewDeviceKeyDetailsCapturedStyle::cameraCaptured;
    hearthcore::SecretString newDeviceKey_;
    QString emailAddress_;
    hearthcore::SecretString password_;
    bool isBusy_ = false;
    hearthcore::Lifetime lifetime_;

    QPointer<QWidget> blueBar_;
    QPointer<QLabel> title_, subtitle_, error_;
    QPointer<hearthcore::desktop::QLFocusRingView> keyRing_, emailRing_, passwordRing_;
    QPointer<hearthcore::desktop::QLTextField> keyField_, emailField_;
    QPointer<hearthcore::desktop::QLSecureTextField> passwordField_;
    QPointer<hearthcore::desktop::QLButton> back_, next_;
    QPointer<hearthcore::desktop::QLCircularProgressIndicator> progress_;
};

}  // namespace quenlock
