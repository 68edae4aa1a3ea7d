#include "Quenlock/Screens/Settings/SettingsScreens.h"

#include <QTimer>
#include <algorithm>

namespace quenlock {

ChangeAccountSettingWindows::ChangeAccountSettingWindows(ChangeAccountSettingServices services,
                                                         hearthcore::desktop::WindowSystem *windows)
    : services_(std::move(services)), windows_(windows) {}

ChangeAccountSettingWindows::~ChangeAccountSettingWindows() {
    closeAll();
}

void ChangeAccountSettingWindows::open(ChangeAccountSettingOption option, QWidget *owner) {
    closeAll();
    auto content = std::make_shared<ChangeAccountSettingController>(services_);
    content->setOption(option);
    auto window = std::make_shared<SubWindowController>(content, QString());
    window->setDelegate(this);
    open_.push_back(window);
    window->show(owner, false, windows_);
}

void ChangeAccountSettingWindows::closeAll() {
    auto windows = std::move(open_);
    open_.clear();
    for (const auto &window : windows) {
        window->setDelegate(nullptr);
        if (SubWindow *shown = window->subWindow()) shown->close();
    }
    // Kept until the closing has run its course.
    QTimer::singleShot(0, [windows = std::move(windows)] {});
}

void ChangeAccountSettingWindows::removeModalWindowController(SubWindowController &controller) {
    const auto found = std::find_if(open_.begin(), open_.end(),
                                    [&controller](const auto &window) { return window.get() == &controller; });
    if (found == open_.end()) return;
    // The controller is still in its close: it goes once that has returned.
    QTimer::singleShot(0, [keep = *found] {});
    open_.erase(found);
}

std::shared_ptr<SettingsViewController> makeSettingsContent(const SettingsServices &services) {
    return std::make_shared<SettingsViewController>(
        [services](SettingsTabType type) -> std::shared_ptr<hearthcore::desktop::ViewController> {
            switch (type) {
                case SettingsTabType::security:
                    return std::make_shared<SecuritySettingsViewController>(services.userSettingsService);
                case SettingsTabType::account:
                    return std::make_shared<AccountSettingsViewController>(services.accountInfoService,
                                                                           services.accountActions);
                case SettingsTabType::general:
                    return std::make_shared<GeneralSettingsViewController>(services.userSettingsService);
            }
            return nullptr;
        });
}

}  // namespace quenlock
