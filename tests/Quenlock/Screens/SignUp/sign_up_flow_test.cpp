// The sign-up flow in the app's main window over fake services: the opening screen's "Create an account" slides
// the form in, the form's continue slides the confirmation over it with what was typed, going back shows each
// screen before as it was, and the account made leads on to the backup kit when the app has one, else to the
// new account's vault, with every password field wiped.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <deque>

#include "Hearthcore/Desktop/Testing/RecordingFakes.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Desktop/Windows/Storyboard.h"
#include "Quenlock/Link/AppLocalServices.h"
#include "Quenlock/Shell/MainWindowController.h"
#include "Quenlock/Shell/OpeningScreen.h"
#include "tests/Quenlock/Screens/SignUp/sign_up_fakes.h"

namespace {

using namespace hearthcore;
using namespace quenlock;
using namespace quenlock::testing;

class IdleLink final : public AgentLink {
public:
    Future<Unit> startAgent() override { return pending.future(); }
    Event<std::pair<AgentStatus, AgentStatus>> &onAgentStatusChanged() override { return changed; }
    Promise<Unit> pending;
    Event<std::pair<AgentStatus, AgentStatus>> changed;
};

// What the backup kit's first screen is, while a test has one.
std::shared_ptr<desktop::ViewController> &backupKitScreen() {
    static std::shared_ptr<desktop::ViewController> screen;
    return screen;
}

class KitStandIn final : public quenlock::ViewController {};

class SignUpFlowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        desktop::testApplication();
        desktop::Storyboard::named(kSignupStoryboardName)
            .add(MainWindowController::kPrepareBackupKitControllerIdentifier, [] { return backupKitScreen(); });
    }
    SignUpFlowTest() {
        container->registerInstance<AccountService>(world.account);
        container->registerInstance<OnBoardingService>(onboarding);
        container->registerInstance<OrvenelService>(world.orvenel);
        registerSignUpScreens(desktop::Storyboard::named(kSignupStoryboardName), world.services());
        MainWindowController::Dependencies dependencies;
        dependencies.agent = std::make_shared<IdleLink>();
        dependencies.container = container;
        dependencies.windows = &windows;
        dependencies.urls = &urls;
        dependencies.clock = time.clock();
        dependencies.runAlert = [](QLAlert &) { return QLAlert::kFirstButtonResponse; };
        window = std::make_unique<MainWindowController>(std::move(dependencies));
        window->window()->show();
        QApplication::setActiveWindow(window->window());
        window->applyVaultStatusChange(VaultStatus::noAccount);
        time.settle();
    }
    ~SignUpFlowTest() override { backupKitScreen().reset(); }

    template <class T>
    std::shared_ptr<T> top() {
        return std::dynamic_pointer_cast<T>(window->topScreen());
    }
    // Waits out the slide; true once the screen on top is a T that shows.
    template <class T>
    bool slidTo() {
        return time.advanceUntil([&] { return top<T>() && top<T>()->view()->isVisible(); }, 3.0) &&
               time.advanceUntil([&] { return !window->window()->findChild<QWidget *>("transitionCover"); }, 3.0);
    }

    std::shared_ptr<SignupController> openForm() {
        auto opening = top<OpeningScreenController>();
        if (!opening) return nullptr;
        QTest::mouseClick(opening->createAccountButton(), Qt::LeftButton);
        if (!slidTo<SignupController>()) return nullptr;
        return top<SignupController>();
    }

    std::shared_ptr<ConfirmPasswordController> continueFrom(SignupController &form) {
        QTest::keyClicks(form.emailTextField(), "New@Example.com");
        QTest::keyClicks(form.passwordTextField(), "sixteen letters!");
        QTest::mouseClick(form.policyAgreeButton(), Qt::LeftButton);
        QTest::keyClick(form.passwordTextField(), Qt::Key_Return);
        if (!slidTo<ConfirmPasswordController>()) return nullptr;
        return top<ConfirmPasswordController>();
    }

    desktop::TestTime time;
    SignUpWorld world;
    std::shared_ptr<ServiceContainer> container = std::make_shared<ServiceContainer>();
    std::shared_ptr<OnBoardingServiceImpl> onboarding = std::make_shared<OnBoardingServiceImpl>();
    desktop::RecordingWindowSystem windows;
    desktop::RecordingUrlOpener urls;
    std::unique_ptr<MainWindowController> window;
};

TEST_F(SignUpFlowTest, CreateAnAccountOpensTheFormAndGoingBackReturnsToTheOpeningScreen) {
    auto form = openForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(onboarding->onBoardingStatus(), OnBoardingStatus::creatingAccount);
    EXPECT_EQ(window->stackedViewControllers().size(), 2u);
    EXPECT_EQ(QApplication::focusWidget(), form->emailTextField());
    QTest::keyClicks(form->passwordTextField(), "typed, then left");
    QTest::mouseClick(form->backButton(), Qt::LeftButton);
    ASSERT_TRUE(slidTo<OpeningScreenController>());
    EXPECT_TRUE(form->passwordTextField()->text().isEmpty());
    EXPECT_EQ(window->stackedViewControllers().size(), 1u);
}

TEST_F(SignUpFlowTest, TheConfirmationGetsWhatWasTypedAndBackShowsTheFormAsItWas) {
    auto form = openForm();
    ASSERT_NE(form, nullptr);
    auto confirm = continueFrom(*form);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->userEmail(), "new@example.com");
    EXPECT_EQ(confirm->passwordStrength(), form->passwordStrength());
    EXPECT_EQ(confirm->userPassword(), SecretString("sixteen letters!"));
    EXPECT_EQ(QApplication::focusWidget(), confirm->passwordTextField());

    QTest::mouseClick(confirm->backButton(), Qt::LeftButton);
    ASSERT_TRUE(slidTo<SignupController>());
    EXPECT_EQ(top<SignupController>(), form);
    EXPECT_EQ(form->emailTextField()->text(), "new@example.com");
    EXPECT_EQ(form->passwordTextField()->text(), "sixteen letters!");
    EXPECT_TRUE(form->policyAgreeButton()->isChecked());
    EXPECT_EQ(form->createAccountButton()->title(), "Continue");
}

TEST_F(SignUpFlowTest, TheAccountMadeLeadsToTheNewVaultWithEveryPasswordFieldWiped) {
    // The helper reports the vault unlocked as soon as the first login opens it; the flow goes on by itself.
    world.account->status = VaultStatus::noAccount;
    auto form = openForm();
    ASSERT_NE(form, nullptr);
    auto confirm = continueFrom(*form);
    ASSERT_NE(confirm, nullptr);
    QTest::keyClicks(confirm->passwordTextField(), "sixteen letters!");
    world.script->holds = true;
    QTest::keyClick(confirm->passwordTextField(), Qt::Key_Return);
    time.settle();
    world.script->answerHeld();  // created
    time.settle();
    world.script->answerHeld();  // logged in
    window->handleVaultStatus(VaultStatus::unlocked);
    time.advance(0.2);
    EXPECT_EQ(top<ConfirmPasswordController>(), confirm);
    world.script->answerHeld();  // the database
    time.settle();
    world.script->answerHeld();  // the vault opened
    ASSERT_TRUE(time.advanceUntil([&] { return top<VaultScreen>() != nullptr; }, 6.0));
    EXPECT_EQ(world.script->names(), (std::vector<std::string>{"createAccount", "login", "createDB", "loginVault"}));
    EXPECT_EQ(world.script->calls[0].email, "new@example.com");
    EXPECT_TRUE(form->passwordTextField()->text().isEmpty());
    EXPECT_TRUE(confirm->passwordTextField()->text().isEmpty());
    EXPECT_EQ(onboarding->onBoardingStatus(), OnBoardingStatus::unknown);
}

TEST_F(SignUpFlowTest, WithABackupKitTheAccountMadeLeadsThereInstead) {
    auto kit = std::make_shared<KitStandIn>();
    backupKitScreen() = kit;
    auto form = openForm();
    ASSERT_NE(form, nullptr);
    auto confirm = continueFrom(*form);
    ASSERT_NE(confirm, nullptr);
    QTest::keyClicks(confirm->passwordTextField(), "sixteen letters!");
    QTest::keyClick(confirm->passwordTextField(), Qt::Key_Return);
    ASSERT_TRUE(time.advanceUntil([&] { return window->topScreen() == kit; }, 6.0));
    // Over the form, the confirmation and the strong password's celebration.
    EXPECT_EQ(window->stackedViewControllers().size(), 5u);
    EXPECT_TRUE(form->passwordTextField()->text().isEmpty());
}

}  // namespace
