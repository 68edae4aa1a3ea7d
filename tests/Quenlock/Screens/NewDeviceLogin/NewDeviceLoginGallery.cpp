// The new-device login: "you will need", the choice of method, the five boxes (empty, part typed, complete,
// from the backup kit), the login screen in its styles, busy and after each failure; and the window that gives
// the key to another device: the password (empty, wrong, asked again), the choice of device, the QR code and
// the key as text.
#include <QTest>

#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyDetailsCapturedController.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyLoginManuallyController.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyProvideKey.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyReceiveControllers.h"
#include "tests/Gallery/Gallery.h"
#include "tests/Quenlock/Screens/NewDeviceLogin/new_device_login_fakes.h"

namespace hearthcore::gallery {
namespace {

using namespace quenlock;
using namespace quenlock::testing;

const QSize kSize{800, 560};
const QSize kProvideSize{520, 440};

struct Owner {
    NewDeviceWorld world;
    RecordingWindow window;
    std::shared_ptr<void> screen;
};

template <class Screen, class Prepare>
std::function<GalleryShot(GalleryStage &)> screen(Prepare prepare) {
    return [prepare](GalleryStage &) {
        auto owner = std::make_shared<Owner>();
        prepare(owner->world);
        auto made = std::make_shared<Screen>(owner->world.services());
        made->setDelegate(&owner->window);
        owner->screen = made;
        return GalleryShot{made->view(), owner};
    };
}

template <class Screen>
std::function<GalleryShot(GalleryStage &)> screen() {
    return screen<Screen>([](NewDeviceWorld &) {});
}

template <class Screen>
Screen &of(GalleryShot &shot) {
    return *std::static_pointer_cast<Screen>(std::static_pointer_cast<Owner>(shot.owner)->screen);
}

std::function<GalleryShot(GalleryStage &)> boxes(NewDeviceKeyLoginManuallyStyle style) {
    return [style](GalleryStage &) {
        auto owner = std::make_shared<Owner>();
        auto made = std::make_shared<NewDeviceKeyLoginManuallyController>(owner->world.services());
        made->setStyle(style);
        owner->screen = made;
        return GalleryShot{made->view(), owner};
    };
}

std::function<void(GalleryStage &, GalleryShot &)> typedBoxes(const char *text) {
    return [text](GalleryStage &stage, GalleryShot &shot) {
        auto &boxes = of<NewDeviceKeyLoginManuallyController>(shot);
        boxes.segmentTextField(0)->insert(QString::fromLatin1(text));
        stage.time.advance(1.0);
    };
}

std::function<GalleryShot(GalleryStage &)> login(NewDeviceKeyDetailsCapturedStyle style, const char *email = "",
                                                 const char *failing = nullptr,
                                                 SharedError error = SharedError::expectedError(), bool holds = false,
                                                 bool keyRefused = false) {
    return [=](GalleryStage &) {
        auto owner = std::make_shared<Owner>();
        if (failing) owner->world.script->failures.emplace(failing, error);
        owner->world.script->holds = holds;
        if (keyRefused) owner->world.account->keyRefusal = SharedError::generalError("refused");
        auto made = std::make_shared<NewDeviceKeyDetailsCapturedController>(owner->world.services());
        made->setDelegate(&owner->window);
        made->setStyle(style);
        if (style != NewDeviceKeyDetailsCapturedStyle::softLogin) made->setNewDeviceKey(SecretString(kKey));
        made->setEmailAddress(email);
        owner->screen = made;
        return GalleryShot{made->view(), owner};
    };
}

std::function<void(GalleryStage &, GalleryShot &)> loggedIn(const char *email, const char *password,
                                                            bool submit = true) {
    return [=](GalleryStage &stage, GalleryShot &shot) {
        auto &screen = of<NewDeviceKeyDetailsCapturedController>(shot);
        stage.time.settle();
        if (*email) QTest::keyClicks(screen.emailTextField(), email);
        QTest::keyClicks(screen.passwordTextField(), password);
        if (submit) screen.nextPressed();
        stage.time.advance(1.0);
    };
}

// The provide window at its screen: 0 the password, 1 the choice, 2 the code, 3 the text.
std::function<GalleryShot(GalleryStage &)> provide(int depth, const char *failing = nullptr, bool refused = false) {
    return [=](GalleryStage &stage) {
        auto owner = std::make_shared<Owner>();
        if (failing)
            owner->world.script->failures.emplace(failing,
                                                  SharedError::encryptionError(EncryptionError::wrongPassword));
        auto window = NewDeviceKeyProvideKeyWindowController::create(owner->world.services());
        owner->screen = window;
        if (depth >= 1) window->push<NewDeviceKeyAddNewDeviceController>();
        if (depth == 2) window->push<NewDeviceKeyAddWithCameraController>();
        if (depth == 3) window->push<NewDeviceKeyAddManuallyController>();
        if (refused) {
            owner->world.account->keyRefusal = SharedError::generalError("refused");
            window->push<NewDeviceKeyAddManuallyController>();
        }
        stage.time.advance(2.0);
        return GalleryShot{window->window(), owner};
    };
}

std::function<void(GalleryStage &, GalleryShot &)> provePassword(const char *password) {
    return [password](GalleryStage &stage, GalleryShot &shot) {
        auto &window = of<NewDeviceKeyProvideKeyWindowController>(shot);
        auto root = std::dynamic_pointer_cast<NewDeviceKeyVerifyPasswordController>(window.topScreen());
        if (!root) return;
        QTest::keyClicks(root->passwordTextField(), password);
        root->continuePressed();
        stage.time.advance(1.0);
    };
}

std::function<void(GalleryStage &, GalleryShot &)> settled() {
    return [](GalleryStage &stage, GalleryShot &) { stage.time.advance(2.0); };
}

using Style = NewDeviceKeyDetailsCapturedStyle;

const GalleryRegistration registration(
    "NewDeviceLogin",
    {
        {"you-will-need", kSize, screen<NewDeviceKeyYouWillNeedController>(), {}},
        {"choose-method", kSize, screen<NewDeviceKeyChooseMethodController>(), {}},
        {"key-empty", kSize, boxes(NewDeviceKeyLoginManuallyStyle::desktopComputer), {}},
        {"key-part-typed", kSize, boxes(NewDeviceKeyLoginManuallyStyle::desktopComputer), typedBoxes("ab3d")},
        {"key-complete", kSize, boxes(NewDeviceKeyLoginManuallyStyle::desktopComputer), typedBoxes(kKey)},
        {"key-backup-kit", kSize, boxes(NewDeviceKeyLoginManuallyStyle::backupKit), {}},
        {"login-typed-key", kSize, login(Style::manuallyCaptured), {}},
        {"login-captured-key", kSize, login(Style::cameraCaptured, "me@example.com"), {}},
        {"login-busy", kSize, login(Style::manuallyCaptured, "", nullptr, SharedError::expectedError(), true),
         loggedIn("me@example.com", "master pw")},
        {"login-wrong-details", kSize,
         login(Style::manuallyCaptured, "", "login", SharedError::apiError(ApiError::forbidden)),
         loggedIn("me@example.com", "master pw")},
        {"login-offline", kSize,
         login(Style::manuallyCaptured, "", "login", SharedError::apiError(ApiError::cantReachApi)),
         loggedIn("me@example.com", "master pw")},
        {"login-failed", kSize,
         login(Style::manuallyCaptured, "", "createDB", SharedError::vaultError(VaultError::sqlQuery)),
         loggedIn("me@example.com", "master pw")},
        {"soft-login", kSize, login(Style::softLogin), settled()},
        {"soft-login-key-typed", kSize, login(Style::softLogin, "", nullptr, SharedError::expectedError(), false, true),
         settled()},
        {"soft-login-invalid-key", kSize,
         login(Style::softLogin, "", nullptr, SharedError::expectedError(), false, true),
         [](GalleryStage &stage, GalleryShot &shot) {
             auto &screen = of<NewDeviceKeyDetailsCapturedController>(shot);
             stage.time.settle();
             QTest::keyClicks(screen.newDeviceKeyTextField(), "BROM-ABCDE-12345");
             QTest::keyClicks(screen.passwordTextField(), "master pw");
             screen.nextPressed();
             stage.time.advance(1.0);
         }},
        {"provide-password", kProvideSize, provide(0), {}},
        {"provide-wrong-password", kProvideSize, provide(0, "verifyPassword"), provePassword("wrong")},
        {"provide-password-again", kProvideSize, provide(1, nullptr, true), {}},
        {"provide-choose-device", kProvideSize, provide(1), {}},
        {"provide-qr-code", kProvideSize, provide(2), {}},
        {"provide-key-as-text", kProvideSize, provide(3), {}},
    });

}  // namespace
}  // namespace hearthcore::gallery
