// The first two screens of adding this computer to an account that exists elsewhere: "you will need" (the
// other device or the backup kit, and the master password) and the choice of where the new-device key comes
// from: the camera (from a phone), typed from another computer, or typed from the backup kit.
#pragma once

#include <QLabel>
#include <QPointer>

#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceLoginScreen.h"

namespace quenlock {

inline constexpr const char *kNewDeviceKeyLoginWithCameraIdentifier = "NewDeviceKeyLoginWithCameraController";

class NewDeviceKeyYouWillNeedController final : public NewDeviceLoginScreen {
    Q_OBJECT

public:
    using NewDeviceLoginScreen::NewDeviceLoginScreen;

    void nextPressed();
    // The help article for a user who has neither another device nor the backup kit at hand.
    void noAccessPressed();

    hearthcore::desktop::QLButton *nextButton() const { return next_; }
    hearthcore::desktop::QLButton *backButton() const { return back_; }
    hearthcore::desktop::QLButton *noAccessButton() const { return noAccess_; }

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;

private:
    QPointer<hearthcore::desktop::QLButton> next_, back_, noAccess_;
};

class NewDeviceKeyChooseMethodController final : public NewDeviceLoginScreen {
    Q_OBJECT

public:
    using NewDeviceLoginScreen::NewDeviceLoginScreen;

    void mobileDevicePressed();
    void desktopComputerPressed();
    void backupKitPressed();

    hearthcore::desktop::QLButton *mobileDeviceButton() const { return mobile_; }
    hearthcore::desktop::QLButton *desktopComputerButton() const { return desktop_; }
    hearthcore::desktop::QLButton *backupKitButton() const { return backupKit_; }
    hearthcore::desktop::QLButton *backButton() const { return back_; }

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;
    void viewDidLoad() override;

private:
    QPointer<hearthcore::desktop::QLButton> mobile_, desktop_, backupKit_, back_;
};

}  // namespace quenlock
