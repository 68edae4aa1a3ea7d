// The settings window's panes.
//  - Security: lock after a period of inactivity (the period picked on a slider among seven, shown as text
//    beside it), lock when the computer sleeps or its screen locks, lock when the app's window is closed.
//  - Account: the account's e-mail address and the app's version, and the account's actions (add a device,
//    change the e-mail address or the master password, the backup kit, export); an action the app has not
//    given is not offered.
//  - General: start the helper at login.
// The check boxes read and write their own settings through the helper's user-settings service; the security
// pane reads and writes the idle period. Nothing read or written is reported to the user when it fails: a box
// shows its default, the slider stays disabled. Main thread only.
#pragma once

#include <QPointer>
#include <functional>
#include <memory>

#include "Hearthcore/Core/Storage/UserSettingsService.h"
#include "Hearthcore/Core/WebService/AccountInfoService.h"
#include "Hearthcore/Desktop/Windows/ViewController.h"
#include "Quenlock/Screens/Common/SettingsControls.h"
#include "Quenlock/Screens/Settings/SettingsRules.h"

namespace quenlock {

class SecuritySettingsViewController : public hearthcore::desktop::QLViewController, public SettingsCheckboxDelegate {
    Q_OBJECT

public:
    explicit SecuritySettingsViewController(std::shared_ptr<hearthcore::UserSettingsService> settings);

    // Actions.
    void checkboxPressed(SettingsCheckbox &box);
    void sliderChanged();

    // SettingsCheckboxDelegate
    SettingsCheckbox *lockAfterIdleCheckbox() const override { return lockAfterIdleCheckbox_; }
    void loadTimeout(bool selectClosest) override;

    SettingsCheckbox *lockOnSleepCheckbox() const { return lockOnSleepCheckbox_; }
    SettingsCheckbox *lockOnAppWindowClosedCheckbox() const { return lockOnAppWindowClosedCheckbox_; }
    SettingsSlider *timeoutSlider() const { return timeoutSlider_; }
    SettingsLabel *timeoutLabel() const { return timeoutLabel_; }

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;
    void viewDidLoad() override;

private:
    void updateTimeout(bool selectClosest, std::int64_t seconds);

    std::shared_ptr<hearthcore::UserSettingsService> settings_;
    QPointer<SettingsCheckbox> lockAfterIdleCheckbox_, lockOnSleepCheckbox_, lockOnAppWindowClosedCheckbox_;
    QPointer<SettingsSlider> timeoutSlider_;
    QPointer<SettingsLabel> timeoutLabel_;
};

// What the account pane's buttons do; an empty one leaves its button out.
struct AccountSettingsActions {
    std::function<void()> addNewDevice;
    std::function<void()> changeEmail;
    std::function<void()> changeMasterPassword;
    std::function<void()> getBackupKit;
    std::function<void()> exportItems;
};

class AccountSettingsViewController : public hearthcore::desktop::QLViewController {
    Q_OBJECT

public:
    AccountSettingsViewController(std::shared_ptr<hearthcore::AccountInfoService> accountInfo,
                                  AccountSettingsActions actions);

    SettingsLabel *usernameLabel() const { return usernameLabel_; }
    SettingsLabel *versionLabel() const { return versionLabel_; }
    // Asks for the e-mail address again (each time the pane is about to show).
    void viewWillAppear();

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::shared_ptr<hearthcore::AccountInfoService> accountInfo_;
    AccountSettingsActions actions_;
    QPointer<SettingsLabel> usernameLabel_, versionLabel_;
};

class GeneralSettingsViewController : public hearthcore::desktop::QLViewController {
    Q_OBJECT

public:
    explicit GeneralSettingsViewController(std::shared_ptr<hearthcore::UserSettingsService> settings);

    SettingsCheckbox *launchOnStartupCheckbox() const { return launchOnStartupCheckbox_; }

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;
    void viewDidLoad() override;

private:
    std::shared_ptr<hearthcore::UserSettingsService> settings_;
    QPointer<SettingsCheckbox> launchOnStartupCheckbox_;
};

}  // namespace quenlock
