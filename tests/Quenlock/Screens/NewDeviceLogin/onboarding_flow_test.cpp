// The post-sign-up sequence in the app's main window over fakes: after the backup kit the import offer, the
// extension, the congratulations and the new vault, in that order, each screen reporting its stage; importing
// with nothing to review shows the no-browser-items screen on the way; the window is in its onboarding mode
// until the vault shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "Hearthcore/Desktop/Testing/RecordingFakes.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Desktop/Windows/Storyboard.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyDetailsCapturedController.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyLoginManuallyController.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyReceiveControllers.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceLoginScreens.h"
#include "Quenlock/Shell/AppMenuBar.h"
#include "Quenlock/Shell/AppScreens.h"
#include "Quenlock/Shell/MainWindowController.h"
#include "Quenlock/Shell/OpeningScreen.h"
#include "tests/Quenlock/Screens/BackupKit/backup_kit_fakes.h"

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

class OnboardingFlowTest : public ::testing::Test {
protected:
    OnboardingFlowTest() {
        desktop::testApplication();
        registerBackupKitScreens(desktop::Storyboard::named(kBackupKitStoryboardName), world.services());
        OnboardingServices onboarding;
        onboarding.orvenelService = world.orvenel;
        onboarding.onBoardingService = world.onBoarding;
        onboarding.windows = &windows;
        onboarding.installChromeExtension = [] { return true; };
        onboarding.installFirefoxExtension = [] { return true; };
        registerOnboardingScreens(desktop::Storyboard::named(kOnboardingStoryboardName), onboarding);
        world.account->status = VaultStatus::unlocked;
        container->registerInstance<AccountService>(world.account);
        container->registerInstance<OnBoardingService>(world.onBoarding);
        container->registerInstance<OrvenelService>(world.orvenel);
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
    }

    // The onboarding screen of that type once it is on top and its slide has ended.
    std::shared_ptr<OnboardingViewController> shown(OnboardingScreenType type) {
        std::shared_ptr<OnboardingViewController> screen;
        const bool up = time.advanceUntil(
            [&] {
                screen = std::dynamic_pointer_cast<OnboardingViewController>(window->topScreen());
                return screen && screen->screenType == type && screen->view()->isVisible() &&
                       !window->window()->findChild<QWidget *>("transitionCover");
            },
            6.0);
        return up ? screen : nullptr;
    }

    desktop::TestTime time;
    KitWorld world;
    std::shared_ptr<ServiceContainer> container = std::make_shared<ServiceContainer>();
    desktop::RecordingWindowSystem windows;
    desktop::RecordingUrlOpener urls;
    std::unique_ptr<MainWindowController> window;
};

TEST_F(OnboardingFlowTest, AfterTheKitTheSequenceRunsInItsOrderToTheNewVault) {
    window->showPrepareBackupKit();
    ASSERT_TRUE(time.advanceUntil([&] { return window->topScreen() != nullptr; }, 3.0));
    time.advance(1.0);
    auto prepare = std::dynamic_pointer_cast<PrepareBackupKitController>(window->topScreen());
    ASSERT_NE(prepare, nullptr);
    QTest::mouseClick(prepare->skipButton(), Qt::LeftButton);
    prepare.reset();

    auto import = shown(OnboardingScreenType::importScreen);
    ASSERT_NE(import, nullptr);
    EXPECT_EQ(window->windowMode(), WindowMode::onboarding);
    // Nothing to review from Chrome here: the no-browser-items screen, whose skip goes on.
    QTest::mouseClick(import->actionButton(), Qt::LeftButton);
    import.reset();
    auto none = shown(OnboardingScreenType::noBrowserItems);
    ASSERT_NE(none, nullptr);
    QTest::mouseClick(none->skipButton(), Qt::LeftButton);
    none.reset();

    auto extension = shown(OnboardingScreenType::putBromInBrowser);
    ASSERT_NE(extension, nullptr);
    QTest::mouseClick(extension->addButton(OnboardingBrowser::chrome), Qt::LeftButton);
    QTest::mouseClick(extension->actionButton(), Qt::LeftButton);
    extension.reset();

    auto congrats = shown(OnboardingScreenType::congrats);
    ASSERT_NE(congrats, nullptr);
    time.advance(2.0);
    QTest::mouseClick(congrats->actionButton(), Qt::LeftButton);
    congrats.reset();
    ASSERT_TRUE(
        time.advanceUntil([&] { return std::dynamic_pointer_cast<VaultScreen>(window->topScreen()) != nullptr; }, 3.0));
    EXPECT_EQ(window->windowMode(), WindowMode::defaultMode);
    EXPECT_EQ(world.onBoarding->onBoardingStatus(), OnBoardingStatus::unknown);

    std::vector<OVStageName> stages;
    for (const auto &stage : world.orvenel->stages) stages.push_back(stage.stage);
    EXPECT_EQ(stages, (std::vector<OVStageName>{OVStageName::prepareBackupKit, OVStageName::importLogins,
                                                OVStageName::addExtensions, OVStageName::createAccountComplete}));
}

TEST_F(OnboardingFlowTest, BackGoesToTheScreenBeforeAndSkippingTheExtensionLeadsToTheCongratulations) {
    ASSERT_TRUE(window->showOnboarding(OnboardingScreenType::importScreen));
    auto import = shown(OnboardingScreenType::importScreen);
    ASSERT_NE(import, nullptr);
    QTest::mouseClick(import->skipButton(), Qt::LeftButton);
    auto extension = shown(OnboardingScreenType::putBromInBrowser);
    ASSERT_NE(extension, nullptr);
    extension->backPressed();
    ASSERT_EQ(shown(OnboardingScreenType::importScreen), import);
    QTest::mouseClick(import->skipButton(), Qt::LeftButton);
    extension = shown(OnboardingScreenType::putBromInBrowser);
    ASSERT_NE(extension, nullptr);
    QTest::mouseClick(extension->skipButton(), Qt::LeftButton);
    EXPECT_NE(shown(OnboardingScreenType::congrats), nullptr);
}

TEST_F(OnboardingFlowTest, TheMenusExtensionOpensInASubWindowWithOnlyItsRowsAndTheNextScreenClosesIt) {
    window->refreshVaultStatus();
    ASSERT_TRUE(
        time.advanceUntil([&] { return std::dynamic_pointer_cast<VaultScreen>(window->topScreen()) != nullptr; }, 3.0));
    const auto vault = window->topScreen();
    QAction *install = window->vaultScreen()->menuBar()->action(AppMenuItem::installExtension);
    ASSERT_TRUE(install->isEnabled());
    install->trigger();
    ASSERT_EQ(window->modalWindowControllers().size(), 1u);
    auto extension =
        std::dynamic_pointer_cast<OnboardingViewController>(window->modalWindowControllers().front()->topScreen());
    ASSERT_NE(extension, nullptr);
    EXPECT_EQ(extension->screenType, OnboardingScreenType::putBromInBrowser);
    EXPECT_TRUE(extension->actionButton()->isHidden());
    EXPECT_TRUE(extension->skipButton()->isHidden());
    EXPECT_FALSE(extension->addButton(OnboardingBrowser::chrome)->isHidden());
    // The main window's screen stays, and no stage is reported outside the onboarding.
    EXPECT_EQ(window->topScreen(), vault);
    EXPECT_TRUE(world.orvenel->stages.empty());

    window->refreshVaultStatus();
    EXPECT_TRUE(time.advanceUntil([&] { return window->modalWindowControllers().empty(); }, 3.0));
    time.settle();
}

// A first login on this computer: the opening screen, what the login needs, where the key comes from, the key
// typed, the login; each screen reports its stage as a login. Once the vault is open a first login goes on to
// the screen of the vault's status (here none: the opening screen), the soft login of this computer's own
// account straight to the vault.
TEST_F(OnboardingFlowTest, AFirstLoginComesThroughItsScreensInOrderAndEndsAsItsStyleSays) {
    container->registerInstance<OrvenelService>(world.orvenel);
    registerNewDeviceLoginScreens(desktop::Storyboard::named(kNewDeviceKeyReceiveKeyStoryboard),
                                  newDeviceLoginServices(*container, urls));
    world.account->status = VaultStatus::noAccount;
    const auto top = [&]<class T>(T *) {
        std::shared_ptr<T> screen;
        time.advanceUntil(
            [&] {
                screen = std::dynamic_pointer_cast<T>(window->topScreen());
                return screen && !window->window()->findChild<QWidget *>("transitionCover");
            },
            3.0);
        return screen;
    };
    struct Route {
        bool backupKit;
        NewDeviceKeyLoginManuallyStyle style;
        OVStageName keyStage;
    };
    for (const Route &route :
         {Route{false, NewDeviceKeyLoginManuallyStyle::desktopComputer, OVStageName::enterNewDeviceKeyManually},
          Route{true, NewDeviceKeyLoginManuallyStyle::backupKit, OVStageName::enterNewDeviceKeyBackupKit}}) {
        SCOPED_TRACE(route.backupKit ? "backup kit" : "another computer");
        world.orvenel->stages.clear();
        window->showOpeningScreen();
        auto opening = top(static_cast<OpeningScreenController *>(nullptr));
        ASSERT_NE(opening, nullptr);
        QTest::mouseClick(opening->existingAccountButton(), Qt::LeftButton);
        auto needs = top(static_cast<NewDeviceKeyYouWillNeedController *>(nullptr));
        ASSERT_NE(needs, nullptr);
        needs->nextPressed();
        auto choose = top(static_cast<NewDeviceKeyChooseMethodController *>(nullptr));
        ASSERT_NE(choose, nullptr);
        route.backupKit ? choose->backupKitPressed() : choose->desktopComputerPressed();
        auto manual = top(static_cast<NewDeviceKeyLoginManuallyController *>(nullptr));
        ASSERT_NE(manual, nullptr);
        EXPECT_EQ(manual->style(), route.style);
        manual->segmentTextField(0)->setText("ABCDE12345FGHIJ67890KLMNO");
        manual->segmentTextEdited(0);
        manual->nextPressed();
        auto login = top(static_cast<NewDeviceKeyDetailsCapturedController *>(nullptr));
        ASSERT_NE(login, nullptr);
        EXPECT_EQ(login->style(), NewDeviceKeyDetailsCapturedStyle::manuallyCaptured);
        EXPECT_EQ(login->newDeviceKey(), SecretString("ABCDE12345FGHIJ67890KLMNO"));
        EXPECT_EQ(world.onBoarding->onBoardingStatus(), OnBoardingStatus::login);

        std::vector<std::tuple<OVStageName, std::optional<bool>, std::optional<bool>>> stages;
        for (const auto &stage : world.orvenel->stages)
            stages.emplace_back(stage.stage, stage.isNewAccount, stage.isLogin);
        EXPECT_EQ(stages, (decltype(stages){{OVStageName::openingScreen, std::nullopt, std::nullopt},
                                            {OVStageName::selectOtherDevice, false, true},
                                            {route.keyStage, false, true},
                                            {OVStageName::finishAddingDevice, false, true}}));

        window->newDeviceKeyDetailsCapturedControllerDidLogIn(*login);
        login.reset();
        const auto after = top(static_cast<OpeningScreenController *>(nullptr));
        ASSERT_NE(after, nullptr);
        EXPECT_NE(after, opening);
    }

    // The soft login goes to the vault whatever the status.
    window->showNewDeviceKeyReceiveScreen();
    auto soft = top(static_cast<NewDeviceKeyDetailsCapturedController *>(nullptr));
    ASSERT_NE(soft, nullptr);
    EXPECT_EQ(soft->style(), NewDeviceKeyDetailsCapturedStyle::softLogin);
    window->newDeviceKeyDetailsCapturedControllerDidLogIn(*soft);
    soft.reset();
    EXPECT_NE(top(static_cast<VaultScreen *>(nullptr)), nullptr);
    EXPECT_EQ(world.onBoarding->onBoardingStatus(), OnBoardingStatus::unknown);
}

}  // namespace
