// The settings flow as the app makes it: the settings window's content with its three panes, and the change of
// the e-mail address or the master password in a sub-window over the main window (one at a time: opening
// another closes the one before).
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "Hearthcore/Core/Items/PasswordService.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Core/Storage/UserSettingsService.h"
#include "Hearthcore/Core/WebService/AccountInfoService.h"
#include "Hearthcore/Desktop/Windows/WindowSystem.h"
#include "Quenlock/Screens/Common/SubWindow.h"
#include "Quenlock/Screens/Settings/ChangeAccountSettingController.h"
#include "Quenlock/Screens/Settings/SettingsPanes.h"
#include "Quenlock/Screens/Settings/SettingsViewController.h"

namespace quenlock {

// Keeps the change's sub-window while it is open.
class ChangeAccountSettingWindows final : public QObject, public SubWindowControllerDelegate {
    Q_OBJECT

public:
    ChangeAccountSettingWindows(ChangeAccountSettingServices services, hearthcore::desktop::WindowSystem *windows);
    ~ChangeAccountSettingWindows() override;

    // Opens the change over `owner` (attached, not modal), closing one that is open.
    void open(ChangeAccountSettingOption option, QWidget *owner);
    void closeAll();
    const std::vector<std::shared_ptr<SubWindowController>> &openWindows() const { return open_; }

    // SubWindowControllerDelegate
    void removeModalWindowController(SubWindowController &controller) override;

private:
    ChangeAccountSettingServices services_;
    hearthcore::desktop::WindowSystem *windows_ = nullptr;
    std::vector<std::shared_ptr<SubWindowController>> open_;
};

struct SettingsServices {
    std::shared_ptr<hearthcore::UserSettingsService> userSettingsService;
    std::shared_ptr<hearthcore::AccountInfoService> accountInfoService;
    AccountSettingsActions accountActions;
};

// The settings window's content: Security, Account and General.
std::shared_ptr<SettingsViewController> makeSettingsContent(const SettingsServices &services);

}  // namespace quenlock
