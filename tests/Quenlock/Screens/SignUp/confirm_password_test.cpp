// The master-password confirmation offscreen on the manual time: the repeated password compared before any call,
// the busy state while the account is made, the line shown for each failing step with the screen usable again, a
// new attempt resuming where the last one stopped, the way on after success, and the passwords wiped.
#include <gtest/gtest.h>

#include <algorithm>

#include "Hearthcore/Desktop/Animation/WidgetAlpha.h"
#include "tests/Quenlock/Screens/SignUp/sign_up_screens_fixture.h"

namespace {

using hearthcore::ApiError;
using hearthcore::SharedError;
using namespace quenlock;
using namespace quenlock::testing;

const QString kEmail = "new@example.com";
const std::string kPassword = "a long master password";

class ConfirmPasswordTest : public SignUpScreensTest {
protected:
    void open(int strength = 30) {
        confirm = makeConfirmation(kEmail, kPassword, strength);
        show(*confirm);
    }
    void typeAndConfirm(const std::string &text) {
        QTest::keyClicks(confirm->passwordTextField(), QString::fromStdString(text));
        QTest::keyClick(confirm->passwordTextField(), Qt::Key_Return);
        time.advance(0.3);
    }
    bool idle() const {
        return !confirm->isBusy() && confirm->passwordTextField()->isEnabled() && confirm->backButton()->isEnabled() &&
               confirm->progressIndicator()->isHidden();
    }
    std::shared_ptr<ConfirmPasswordController> confirm;
};

TEST_F(ConfirmPasswordTest, ConfirmIsUsableOnceTheFieldHoldsTextAndAMismatchCallsNothing) {
    open();
    EXPECT_FALSE(confirm->confirmButton()->isEnabled());
    QTest::keyClick(confirm->passwordTextField(), Qt::Key_Return);
    EXPECT_TRUE(world.script->calls.empty());

    // One character apart.
    typeAndConfirm("a long master passwore");
    EXPECT_TRUE(confirm->errorTextField()->isVisible());
    EXPECT_EQ(confirm->errorTextField()->text(), "Grr… Passwords don't match");
    EXPECT_TRUE(world.script->calls.empty());
    EXPECT_FALSE(confirm->isBusy());
    QTest::keyClick(confirm->passwordTextField(), Qt::Key_Backspace);  // typing hides the line
    EXPECT_FALSE(confirm->errorTextField()->isVisible());
    EXPECT_TRUE(confirm->confirmButton()->isEnabled());

    ASSERT_EQ(world.orvenel->stages.size(), 1u);
    EXPECT_EQ(world.orvenel->stages[0].stage, hearthcore::OVStageName::createAccountConfirmMP);
}

TEST_F(ConfirmPasswordTest, WhileTheAccountIsMadeNothingCanBeStartedOrLeftAndTheFieldIsDimmed) {
    world.script->holds = true;
    open();
    typeAndConfirm(kPassword);
    ASSERT_TRUE(confirm->isBusy());
    EXPECT_FALSE(confirm->passwordTextField()->isEnabled());
    EXPECT_FALSE(confirm->confirmButton()->isEnabled());
    EXPECT_FALSE(confirm->backButton()->isEnabled());
    EXPECT_TRUE(confirm->progressIndicator()->isVisible());
    EXPECT_NEAR(hearthcore::desktop::presentedAlpha(*confirm->passwordFocusView()),
                ConfirmPasswordController::kBusyFieldAlpha, 0.01);
    confirm->createAccountAndLogIn();  // a second start while busy does nothing
    confirm->backPressed();
    EXPECT_EQ(world.script->calls.size(), 1u);
    EXPECT_TRUE(flow.asked.empty());

    world.script->failures.emplace("createAccount", SharedError::apiError(ApiError::cantReachApi));
    world.script->answerHeld();
    time.advance(0.3);
    EXPECT_TRUE(idle());
    EXPECT_NEAR(hearthcore::desktop::presentedAlpha(*confirm->passwordFocusView()), 1.0, 0.01);
}

TEST_F(ConfirmPasswordTest, EachFailingStepShowsWhatHappenedAndLeavesTheScreenReadyToTryAgain) {
    struct Case {
        const char *call;
        SharedError error;
        QString shown;
    };
    const Case cases[] = {
        {"createAccount", SharedError::apiError(ApiError::alreadyExists), "Rawr! That email is already taken"},
        {"createAccount", SharedError::apiError(ApiError::cantReachApi),
         "Grr? Can you double check your internet connection. Seems like you're offline"},
        {"createAccount", SharedError::apiError(ApiError::other),
         "Could not create account with provided email and password."},
        {"login", SharedError::apiError(ApiError::forbidden),
         "Your account was created, but logging in to it failed. Please try again."},
        {"createDB", SharedError::vaultError(hearthcore::VaultError::sqlQuery),
         "Your account was created, but its vault could not be made on this computer. Please try again."},
        {"loginVault", SharedError::vaultError(hearthcore::VaultError::other),
         "Could not log in with provided email and password."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        world.script->calls.clear();
        world.script->failures.clear();
        world.script->failures.emplace(c.call, c.error);
        open();
        typeAndConfirm(kPassword);
        EXPECT_TRUE(idle());
        EXPECT_TRUE(confirm->errorTextField()->isVisible());
        EXPECT_EQ(confirm->errorTextField()->text(), c.shown);
        EXPECT_EQ(world.script->names().back(), c.call);
        // Ready for another attempt: the repeated password stays, the focus is back in the field.
        EXPECT_TRUE(confirm->confirmButton()->isEnabled());
        EXPECT_EQ(QApplication::focusWidget(), confirm->passwordTextField());
        EXPECT_EQ(confirm->userPassword(), hearthcore::SecretString(kPassword.begin(), kPassword.end()));
        EXPECT_TRUE(flow.asked.empty());
    }
}

TEST_F(ConfirmPasswordTest, AnotherAttemptAfterAFailedFirstLoginOnlyLogsInAgain) {
    world.script->failures.emplace("login", SharedError::apiError(ApiError::cantReachApi));
    open();
    typeAndConfirm(kPassword);
    world.script->failures.clear();
    QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
    time.advance(0.3);
    EXPECT_EQ(world.script->names(),
              (std::vector<std::string>{"createAccount", "login", "login", "createDB", "loginVault"}));
    EXPECT_EQ(flow.asked, (std::vector<std::string>{"backup kit"}));
}

TEST_F(ConfirmPasswordTest, AStrongPasswordEarnsItsAchievementBeforeTheBackupKitAndAWeakerOneGoesStraightOn) {
    for (const int strength : {59, 60}) {
        SCOPED_TRACE(strength);
        flow.asked.clear();
        open(strength);
        typeAndConfirm(kPassword);
        EXPECT_EQ(world.orvenel->devicesAdded.back(), hearthcore::OVClientType::app);
        if (strength < 60) {
            EXPECT_EQ(flow.asked, (std::vector<std::string>{"backup kit"}));
            continue;
        }
        ASSERT_EQ(flow.asked, (std::vector<std::string>{"achievements"}));
        EXPECT_EQ(flow.presented,
                  (std::vector<hearthcore::AchievementID>{hearthcore::AchievementID::strongMasterPassword}));
        flow.pendingCompletion();
        EXPECT_EQ(flow.asked, (std::vector<std::string>{"achievements", "backup kit"}));
    }
}

TEST_F(ConfirmPasswordTest, TheAccountMadeWipesEveryCopyOfThePasswordAndSoDoesGoingBack) {
    auto form = makeForm();
    show(*form);
    QTest::keyClicks(form->emailTextField(), kEmail);
    QTest::keyClicks(form->passwordTextField(), QString::fromStdString(kPassword));
    confirm = std::make_shared<ConfirmPasswordController>(world.creation(), world.orvenel);
    confirm->setDelegate(&flow);
    confirm->setup(*form);
    EXPECT_EQ(confirm->userEmail(), kEmail);
    show(*confirm);
    const char *held = confirm->userPassword().data();
    const size_t length = confirm->userPassword().capacity();
    typeAndConfirm(kPassword);

    ASSERT_EQ(flow.asked, (std::vector<std::string>{"achievements"}));  // the form rated it 100
    EXPECT_TRUE(confirm->userPassword().empty());
    EXPECT_EQ(confirm->userPassword().data(), held);
    EXPECT_TRUE(std::all_of(held, held + length, [](char b) { return b == 0; }));
    EXPECT_TRUE(confirm->passwordTextField()->text().isEmpty());
    EXPECT_TRUE(form->passwordTextField()->text().isEmpty());
    EXPECT_TRUE(confirm->accountCreation()->heldPassword().empty());

    // Going back wipes this screen's copies; the form keeps its own for the user to continue again.
    flow.asked.clear();
    QTest::keyClicks(form->passwordTextField(), QString::fromStdString(kPassword));
    open();
    QTest::keyClicks(confirm->passwordTextField(), "half typed");
    QTest::mouseClick(confirm->backButton(), Qt::LeftButton);
    EXPECT_EQ(flow.asked, (std::vector<std::string>{"pop"}));
    EXPECT_TRUE(confirm->userPassword().empty());
    EXPECT_TRUE(confirm->passwordTextField()->text().isEmpty());
    EXPECT_EQ(form->passwordTextField()->text(), QString::fromStdString(kPassword));
    EXPECT_TRUE(world.script->names().size() == 4u);
}

}  // namespace
