// The settings window on each tab (security with the idle lock on and off, account, general), and the change
// of the e-mail address and of the master password at each stage, with a failed check and a failed change.
#include <QTest>

#include "Quenlock/Screens/Settings/SettingsScreens.h"
#include "tests/Gallery/Gallery.h"
#include "tests/Quenlock/Screens/Settings/settings_fakes.h"

namespace hearthcore::gallery {
namespace {

using namespace quenlock;
using namespace quenlock::testing;
using Option = ChangeAccountSettingOption;

struct WindowOwner {
    std::shared_ptr<StoredSettings> settings = std::make_shared<StoredSettings>();
    std::shared_ptr<KeptAccountInfo> accountInfo = std::make_shared<KeptAccountInfo>();
    std::shared_ptr<SettingsViewController> window;
};

std::function<GalleryShot(GalleryStage &)> window(bool idleLockOn = true) {
    return [idleLockOn](GalleryStage &) {
        auto owner = std::make_shared<WindowOwner>();
        owner->settings->values[UserDefaultKey::lockVaultAfterIdle] = PropertyList(idleLockOn);
        owner->settings->values[UserDefaultKey::lockVaultAfterIdleTimeoutSeconds] = PropertyList(std::int64_t{1200});
        AccountSettingsActions actions;
        const auto nothing = [] {};
        actions.addNewDevice = actions.changeEmail = actions.changeMasterPassword = actions.getBackupKit =
            actions.exportItems = nothing;
        owner->window = makeSettingsContent({owner->settings, owner->accountInfo, actions});
        return GalleryShot{owner->window->view(), owner};
    };
}

std::function<void(GalleryStage &, GalleryShot &)> onTab(int index) {
    return [index](GalleryStage &stage, GalleryShot &shot) {
        SettingsViewController &window = *std::static_pointer_cast<WindowOwner>(shot.owner)->window;
        stage.time.settle();
        // Another tab first: the window fits the tab's pane as it does after every switch.
        window.tabButtonViews()[index == 0 ? 1U : 0U]->pressed();
        stage.time.advance(1.0);
        window.tabButtonViews()[static_cast<std::size_t>(index)]->pressed();
        stage.time.advance(1.0);
        stage.time.settle();
    };
}

struct ChangeOwner {
    std::shared_ptr<KeptAccount> account = std::make_shared<KeptAccount>();
    std::shared_ptr<ChangeAccountSettingController> screen;
};

std::function<GalleryShot(GalleryStage &)> change(Option option, const char *failingCall = nullptr,
                                                  SharedError error = SharedError::expectedError()) {
    return [=](GalleryStage &) {
        auto owner = std::make_shared<ChangeOwner>();
        if (failingCall) owner->account->failures.emplace(failingCall, error);
        owner->screen =
            std::make_shared<ChangeAccountSettingController>(ChangeAccountSettingServices{owner->account, nullptr});
        owner->screen->setOption(option);
        return GalleryShot{owner->screen->view(), owner};
    };
}

// Types each text into the stage's field and takes the action; the last text is left typed when `act` is false.
std::function<void(GalleryStage &, GalleryShot &)> steps(std::vector<const char *> texts, bool act = true) {
    return [texts, act](GalleryStage &stage, GalleryShot &shot) {
        ChangeAccountSettingController &screen = *std::static_pointer_cast<ChangeOwner>(shot.owner)->screen;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            QTest::keyClicks(screen.textField(), texts[i]);
            if (act || i + 1 < texts.size()) screen.didPressActionButton();
            stage.time.advance(1.0);
            stage.time.settle();
        }
    };
}

// The window is as high as its tab's pane makes it.
const QSize kSecurity{SettingsViewController::kWidth, 226};
const QSize kAccount{SettingsViewController::kWidth, 390};
const QSize kGeneral{SettingsViewController::kWidth, 173};
const QSize kChange = ChangeAccountSettingController::kSize;

const GalleryRegistration registration(
    "Settings",
    {
        {"security", kSecurity, window(), onTab(0)},
        {"security-idle-lock-off", kSecurity, window(false), onTab(0)},
        {"account", kAccount, window(), onTab(1)},
        {"general", kGeneral, window(), onTab(2)},
        {"email-current-password", kChange, change(Option::email), {}},
        {"email-wrong-password", kChange, change(Option::email), steps({"not it"})},
        {"email-new-address", kChange, change(Option::email), steps({"old password 1", "New@Example.com"}, false)},
        {"email-invalid-address", kChange, change(Option::email), steps({"old password 1", "new@"})},
        {"email-read-back", kChange, change(Option::email), steps({"old password 1", "new@example.com"})},
        {"email-taken", kChange, change(Option::email, "changeEmail", SharedError::apiError(ApiError::alreadyExists)),
         steps({"old password 1", "new@example.com", ""})},
        {"email-changed", kChange, change(Option::email), steps({"old password 1", "new@example.com", ""})},
        {"password-current", kChange, change(Option::password), {}},
        {"password-new", kChange, change(Option::password), steps({"old password 1", "correct horse"}, false)},
        {"password-too-short", kChange, change(Option::password), steps({"old password 1", "short"})},
        {"password-mismatch", kChange, change(Option::password),
         steps({"old password 1", "correct horse", "correct house"})},
        {"password-not-changed", kChange,
         change(Option::password, "changePassword", SharedError::apiError(ApiError::cantReachApi)),
         steps({"old password 1", "correct horse", "correct horse"})},
        {"password-changed", kChange, change(Option::password),
         steps({"old password 1", "correct horse", "correct horse"})},
    });

}  // namespace
}  // namespace hearthcore::gallery
