// The window that gives this account's new-device key to another device: the master password first (the
// helper hands the key out only to a connection that has just proven it), then the kind of device, then the
// key as a QR code for a phone's camera or as text to type on another computer, with the account's e-mail
// address. A key that can no longer be read (the proof has run out) asks for the password again.
//
// The window is a sub-window of the main window, not modal; its screens push and pop on its own stack. The
// password typed is wiped once checked; the key's text and picture go when their screen goes. Main thread only.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QTextLayout>
#include <memory>

#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/Text/TextAdditions.h"
#include "Hearthcore/Desktop/Text/TextFields.h"
#include "Hearthcore/Desktop/Views/BaseViews.h"
#include "Hearthcore/Desktop/Views/FocusRingView.h"
#include "Hearthcore/Desktop/Views/Progress.h"
#include "Quenlock/Screens/Common/SubWindow.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceLoginScreen.h"

namespace quenlock {

class NewDeviceKeyProvideKeyWindowController;

// A screen of the provide window: it drives the window's stack.
class NewDeviceKeyProvideScreen : public ViewController {
    Q_OBJECT

public:
    NewDeviceKeyProvideScreen(NewDeviceLoginServices services, NewDeviceKeyProvideKeyWindowController *window);
    const NewDeviceLoginServices &services() const { return services_; }
    // The window while it lives.
    NewDeviceKeyProvideKeyWindowController *windowController() const;
    void attach(NewDeviceKeyProvideKeyWindowController *window);
    void backPressed();

private:
    NewDeviceLoginServices services_;
    NewDeviceKeyProvideKeyWindowController *window_ = nullptr;
    QPointer<QObject> windowObject_;
};

// The fresh proof: the master password, checked by the helper.
class NewDeviceKeyVerifyPasswordController final : public NewDeviceKeyProvideScreen,
                                                   public hearthcore::desktop::QLTextFieldDelegate {
    Q_OBJECT

public:
    using NewDeviceKeyProvideScreen::NewDeviceKeyProvideScreen;
    ~NewDeviceKeyVerifyPasswordController() override;

    void continuePressed();
    bool isBusy() const { return isBusy_; }
    // Shown when the key could not be read any more.
    void showPasswordNeededAgain();

    bool handleSpecialCharacter(QLineEdit &field, hearthcore::desktop::KeyboardSelector selector) override;
    void focusDidChange(QLineEdit &, bool) override {}
    void textDidChange(QLineEdit &) override;

    hearthcore::desktop::QLSecureTextField *passwordTextField() const { return password_; }
    QLabel *errorTextField() const { return error_; }
    hearthcore::desktop::QLButton *continueButton() const { return continue_; }

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;
    void viewDidLoad() override;
    void viewDidAppear() override;

private:
    void setBusy(bool busy);

    QPointer<hearthcore::desktop::QLSecureTextField> password_;
    QPointer<QLabel> error_;
    QPointer<hearthcore::desktop::QLButton> continue_;
    QPointer<hearthcore::desktop::QLCircularProgressIndicator> progress_;
    bool isBusy_ = false;
    hearthcore::Lifetime lifetime_;
};

class NewDeviceKeyAddNewDeviceController final : public NewDeviceKeyProvideScreen {
    Q_OBJECT

public:
    using NewDeviceKeyProvideScreen::NewDeviceKeyProvideScreen;
    void mobileDevicePressed();
    void desktopComputerPressed();
    hearthcore::desktop::QLButton *mobileDeviceButton() const { return mobile_; }
    hearthcore::desktop::QLButton *desktopComputerButton() const { return desktop_; }

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;

private:
    QPointer<hearthcore::desktop::QLButton> mobile_, desktop_;
};

// The e-mail address and key as a QR code (the JSON object {"email", "new_device_key"} the helper makes).
class NewDeviceKeyAddWithCameraController final : public NewDeviceKeyProvideScreen {
    Q_OBJECT

public:
    static constexpr int kCodeSize = 220;
    using NewDeviceKeyProvideScreen::NewDeviceKeyProvideScreen;
    ~NewDeviceKeyAddWithCameraController() override;
    void addWithoutCameraPressed();
    hearthcore::desktop::ImageView *qrCodeImageView() const { return code_; }

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;
    void viewDidLoad() override;

private:
    QPointer<hearthcore::desktop::ImageView> code_;
    hearthcore::Lifetime lifetime_;
};

// A key drawn in its legible form (the formats of makeKeyLegible), each line centred; its text is wiped as it
// goes.
class LegibleKeyView final : public QWidget {
    Q_OBJECT

public:
    explicit LegibleKeyView(QWidget *parent = nullptr);
    ~LegibleKeyView() override { wipe(); }
    void setKey(const hearthcore::desktop::AttributedText &key);
    QString text() const { return key_.text; }
    void wipe();
    // Groups that do not fit on one line go on the next.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Lays the key out in lines `width` wide; the height taken.
    double layOut(QTextLayout &layout, double width) const;
    hearthcore::desktop::AttributedText key_;
};

// The e-mail address and the key as text, for typing on another computer.
class NewDeviceKeyAddManuallyController final : public NewDeviceKeyProvideScreen {
    Q_OBJECT

public:
    using NewDeviceKeyProvideScreen::NewDeviceKeyProvideScreen;
    ~NewDeviceKeyAddManuallyController() override;
    LegibleKeyView *newDeviceKeyTextField() const { return key_; }
    QLabel *emailAddressTextField() const { return email_; }

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;
    void viewDidLoad() override;

private:
    void wipeKey();
    QPointer<LegibleKeyView> key_;
    QPointer<QLabel> email_;
    hearthcore::Lifetime lifetime_;
};

class NewDeviceKeyProvideKeyWindowController final : public SubWindowController {
    Q_OBJECT

public:
    static std::shared_ptr<NewDeviceKeyProvideKeyWindowController> create(NewDeviceLoginServices services,
                                                                          Environment environment = {});
    ~NewDeviceKeyProvideKeyWindowController() override;

    const NewDeviceLoginServices &services() const { return services_; }
    // Pushes the screen of that class, animated.
    template <class T>
    void push() {
        pushViewController(std::make_shared<T>(services_, this), true);
    }
    // The key could not be read: the password is asked again.
    void freshProofNeeded();

private:
    NewDeviceKeyProvideKeyWindowController(NewDeviceLoginServices services,
                                           const std::shared_ptr<NewDeviceKeyVerifyPasswordController> &root,
                                           Environment environment);
    NewDeviceLoginServices services_;
};

}  // namespace quenlock
