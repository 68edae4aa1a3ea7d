// The sign-up form empty, with each of its lines, with a weak and a strong password; the confirmation empty,
// with passwords that differ, while the account is made, and after each failing step.
#include <QTest>

#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Quenlock/Screens/SignUp/ConfirmPasswordController.h"
#include "Quenlock/Screens/SignUp/SignupController.h"
#include "tests/Gallery/Gallery.h"
#include "tests/Quenlock/Screens/SignUp/sign_up_fakes.h"

namespace hearthcore::gallery {
namespace {

using namespace quenlock;
using namespace quenlock::testing;

struct FormOwner {
    SignUpWorld world;
    std::shared_ptr<SignupController> form;
};

struct FormInput {
    const char *email = "";
    const char *password = "";
    bool ticked = false;
    bool submit = false;
};

std::function<GalleryShot(GalleryStage &)> form() {
    return [](GalleryStage &) {
        auto owner = std::make_shared<FormOwner>();
        owner->form = std::make_shared<SignupController>(owner->world.orvenel, owner->world.passwords);
        return GalleryShot{owner->form->view(), owner};
    };
}

std::function<void(GalleryStage &, GalleryShot &)> typed(FormInput input) {
    return [input](GalleryStage &stage, GalleryShot &shot) {
        SignupController &screen = *std::static_pointer_cast<FormOwner>(shot.owner)->form;
        QTest::keyClicks(screen.emailTextField(), input.email);
        QTest::keyClicks(screen.passwordTextField(), input.password);
        if (*input.password) screen.showPasswordTips();
        if (input.ticked) screen.policyAgreeButton()->setChecked(true);
        if (input.submit) screen.validateAndContinue();
        stage.time.advance(1.0);
    };
}

struct ConfirmOwner {
    SignUpWorld world;
    std::shared_ptr<ConfirmPasswordController> confirm;
};

const char *const kPassword = "correct horse battery";

std::function<GalleryShot(GalleryStage &)> confirmation(const char *failingCall = nullptr,
                                                        SharedError error = SharedError::expectedError(),
                                                        bool holds = false) {
    return [=](GalleryStage &) {
        auto owner = std::make_shared<ConfirmOwner>();
        if (failingCall) owner->world.script->failures.emplace(failingCall, error);
        owner->world.script->holds = holds;
        owner->confirm = std::make_shared<ConfirmPasswordController>(owner->world.creation(), owner->world.orvenel);
        owner->confirm->setup("new@example.com", SecretString(kPassword), 100);
        return GalleryShot{owner->confirm->view(), owner};
    };
}

std::function<void(GalleryStage &, GalleryShot &)> confirmed(const char *text, bool submit = true) {
    return [text, submit](GalleryStage &stage, GalleryShot &shot) {
        ConfirmPasswordController &screen = *std::static_pointer_cast<ConfirmOwner>(shot.owner)->confirm;
        QTest::keyClicks(screen.passwordTextField(), text);
        if (submit) screen.createAccountAndLogIn();
        stage.time.advance(1.0);
    };
}

const QSize kSize = SignupController::kSize;

const GalleryRegistration registration(
    "SignUp",
    {
        {"form-empty", kSize, form(), {}},
        {"form-invalid-email", kSize, form(), typed({"me@example", "long enough", true, true})},
        {"form-short-password", kSize, form(), typed({"me@example.com", "short", true, true})},
        {"form-terms-not-accepted", kSize, form(), typed({"me@example.com", "long enough", false, true})},
        {"form-weak", kSize, form(), typed({"me@example.com", "passwor"})},
        {"form-strong", kSize, form(), typed({"me@example.com", "correct horse battery", true})},
        {"confirm-empty", kSize, confirmation(), {}},
        {"confirm-mismatch", kSize, confirmation(), confirmed("correct horse batterx")},
        {"confirm-busy", kSize, confirmation(nullptr, SharedError::expectedError(), true), confirmed(kPassword)},
        {"confirm-email-taken", kSize, confirmation("createAccount", SharedError::apiError(ApiError::alreadyExists)),
         confirmed(kPassword)},
        {"confirm-offline", kSize, confirmation("createAccount", SharedError::apiError(ApiError::cantReachApi)),
         confirmed(kPassword)},
        {"confirm-not-created", kSize, confirmation("createAccount", SharedError::apiError(ApiError::other)),
         confirmed(kPassword)},
        {"confirm-first-login-failed", kSize, confirmation("login", SharedError::apiError(ApiError::forbidden)),
         confirmed(kPassword)},
        {"confirm-vault-not-made", kSize, confirmation("createDB", SharedError::vaultError(VaultError::sqlQuery)),
         confirmed(kPassword)},
        {"confirm-vault-not-opened", kSize, confirmation("loginVault", SharedError::vaultError(VaultError::other)),
         confirmed(kPassword)},
    });

}  // namespace
}  // namespace hearthcore::gallery
