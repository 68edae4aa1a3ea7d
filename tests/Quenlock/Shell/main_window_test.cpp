// The main window over a scripted helper link and fake services on the manual test time: the screen for each
// vault status after the one before, the restart guard (59.9 s against 60 s), a dropped connection covering
// the vault with the lock screen, one set of services across restarts, no alert while quitting, and the
// opening screen's choices.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <deque>
#include <memory>

#include "Hearthcore/Core/Engagement/InAppMessageCatalog.h"
#include "Hearthcore/Core/Storage/UserSettingsService.h"
#include "Hearthcore/Core/WebService/AccountInfoService.h"
#include "Hearthcore/Desktop/Testing/RecordingFakes.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Desktop/Text/TextFields.h"
#include "Hearthcore/Desktop/Windows/Storyboard.h"
#include "Hearthcore/Screens/Lock/LockScreenController.h"
#include "Quenlock/Link/AppLocalServices.h"
#include "Quenlock/Screens/Camera/NewDeviceKeyCameraScreens.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyDetailsCapturedController.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyLoginManuallyController.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyReceiveControllers.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceLoginScreens.h"
#include "Quenlock/Screens/Settings/ChangeAccountSettingController.h"
#include "Quenlock/Screens/Sharing/PostAboutQuenlockViewController.h"
#include "Quenlock/Shell/AppMenuBar.h"
#include "Quenlock/Shell/AppScreens.h"
#include "Quenlock/Shell/ConfirmationSheet.h"
#include "Quenlock/Shell/MainWindowController.h"
#include "Quenlock/Shell/MainWindowPresentationView.h"
#include "Quenlock/Shell/OpeningScreen.h"
#include "Quenlock/Shell/StartingWindow.h"
#include "Quenlock/Shell/WindowBehaviours.h"
#include "tests/support/fake_account_service.h"

using namespace hearthcore;
using namespace quenlock;
using hearthcore::screens::LockScreenController;
using hearthcore::screens::LockScreenOption;

namespace {

// Starts answer as the test says, in order; an unscripted start stays pending.
class ScriptedLink final : public AgentLink {
public:
    Future<Unit> startAgent() override {
        ++starts;
        if (answers.empty()) return pending.emplace_back().future();
        const bool ok = answers.front();
        answers.pop_front();
        return ok ? Future<Unit>::succeeded(Unit{}) : Future<Unit>::failed(failure);
    }
    Event<std::pair<AgentStatus, AgentStatus>> &onAgentStatusChanged() override { return changed; }
    std::deque<bool> answers;
    SharedError failure = SharedError::agentError(AgentError::serviceNotStarted);  // of a start answered false
    std::deque<Promise<Unit>> pending;
    int starts = 0;
    Event<std::pair<AgentStatus, AgentStatus>> changed;
};

class LockingAccount final : public hearthcore::testing::FakeAccountService {
public:
    Future<Unit> loginVault(const std::string &, bool) override { return Future<Unit>::succeeded(Unit{}); }
};

class ScriptedAccountInfo final : public AccountInfoService {
public:
    Future<bool> hasAccount() override { return Future<bool>::succeeded(false); }
    Future<std::optional<std::string>> currentAccount() override {
        if (failure) return Future<std::optional<std::string>>::failed(*failure);
        return Future<std::optional<std::string>>::succeeded(std::nullopt);
    }
    std::optional<SharedError> failure;
};

class MainWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { desktop::testApplication(); }
    MainWindowTest() {
        container->registerInstance<AccountService>(account);
        container->registerInstance<AccountInfoService>(info);
        container->registerInstance<OnBoardingService>(onboarding);
        LockScreenController::registerIn(desktop::Storyboard::named("Main"), {account});
        MainWindowController::Dependencies dependencies;
        dependencies.agent = link;
        dependencies.container = container;
        dependencies.windows = &windows;
        dependencies.urls = &urls;
        dependencies.clock = time.clock();
        dependencies.isQuitting = [this] { return quitting; };
        dependencies.runAlert = [this](QLAlert &alert) {
            alerts.push_back(alert.messageText().toStdString());
            return QLAlert::kFirstButtonResponse;
        };
        dependencies.terminate = [this] { ++terminations; };
        dependencies.environment.screens = [this] { return screens; };
        dependencies.random = [this] { return random; };
        window = std::make_unique<MainWindowController>(std::move(dependencies));
    }

    template <class T>
    bool shows() {
        return std::dynamic_pointer_cast<T>(window->topScreen()) != nullptr;
    }

    desktop::TestTime time;
    std::shared_ptr<ScriptedLink> link = std::make_shared<ScriptedLink>();
    std::shared_ptr<LockingAccount> account = std::make_shared<LockingAccount>();
    std::shared_ptr<ScriptedAccountInfo> info = std::make_shared<ScriptedAccountInfo>();
    std::shared_ptr<OnBoardingServiceImpl> onboarding = std::make_shared<OnBoardingServiceImpl>();
    std::shared_ptr<ServiceContainer> container = std::make_shared<ServiceContainer>();
    desktop::RecordingWindowSystem windows;
    desktop::RecordingUrlOpener urls;
    bool quitting = false;
    std::vector<QRect> screens{QRect(0, 32, 1440, 868)};
    std::uint32_t random = 0;
    std::vector<std::string> alerts;
    int terminations = 0;
    std::unique_ptr<MainWindowController> window;
};

TEST_F(MainWindowTest, EachStatusShowsItsScreenAfterTheOneBefore) {
    window->applyVaultStatusChange(VaultStatus::locked);
    ASSERT_TRUE(shows<LockScreenController>());
    auto lock = std::dynamic_pointer_cast<LockScreenController>(window->topScreen());
    EXPECT_TRUE(lock->lockOptions.isEmpty());

    window->applyVaultStatusChange(VaultStatus::locked);  // already shown: kept, with its options
    EXPECT_EQ(window->topScreen(), lock);

    window->applyVaultStatusChange(VaultStatus::unlocked);  // the lock screen's success leads on
    EXPECT_EQ(window->topScreen(), lock);
    ASSERT_TRUE(time.advanceUntil([&] { return shows<VaultScreen>(); }, 3.0));

    window->applyVaultStatusChange(VaultStatus::locked);  // just locked: no biometric prompt
    ASSERT_TRUE(shows<LockScreenController>());
    EXPECT_TRUE(std::dynamic_pointer_cast<LockScreenController>(window->topScreen())
                    ->lockOptions.contains(LockScreenOption::suppressTouchIDPrompt));

    window->applyVaultStatusChange(VaultStatus::noAccount);
    ASSERT_TRUE(shows<OpeningScreenController>());
    auto opening = window->topScreen();
    window->applyVaultStatusChange(VaultStatus::noAccount);  // shown again, made afresh
    EXPECT_NE(window->topScreen(), opening);
    EXPECT_EQ(window->windowMode(), WindowMode::onboarding);

    window->applyVaultStatusChange(VaultStatus::accountDataMissing);  // after noAccount: nothing
    EXPECT_TRUE(shows<OpeningScreenController>());
    window->applyVaultStatusChange(VaultStatus::unknown);
    EXPECT_EQ(window->currentVaultStatus(), VaultStatus::unknown);

    window->applyVaultStatusChange(VaultStatus::unlocked);  // after unknown: nothing
    EXPECT_TRUE(shows<OpeningScreenController>());
}

TEST_F(MainWindowTest, TheLockWipesEverySecureField) {
    desktop::QLSecureTextField typed;
    typed.setText("half a password");
    window->applyVaultStatusChange(VaultStatus::unlocked);
    EXPECT_EQ(typed.text(), "half a password");
    window->applyVaultStatusChange(VaultStatus::locked);
    EXPECT_TRUE(typed.text().isEmpty());
}

TEST_F(MainWindowTest, UnlockedFirstShowsTheVaultAndStatusEventsArriveOnTheMainQueue) {
    account->status = VaultStatus::unlocked;
    link->answers = {true};
    window->windowDidLoad();
    time.settle();
    EXPECT_TRUE(shows<VaultScreen>());
    std::thread([&] { account->changeStatus(VaultStatus::locked); }).join();
    EXPECT_TRUE(shows<VaultScreen>());
    time.settle();
    EXPECT_TRUE(shows<LockScreenController>());
}

TEST_F(MainWindowTest, TheRestartGuardAllowsOneFailureAMinute) {
    struct Case {
        double secondsBetween;
        bool quits;
    };
    for (const Case c : {Case{59.9, true}, Case{60.0, false}}) {
        alerts.clear();
        terminations = 0;
        auto guardLink = std::make_shared<ScriptedLink>();
        guardLink->answers = {false};
        MainWindowController::Dependencies dependencies;
        dependencies.agent = guardLink;
        dependencies.container = container;
        dependencies.clock = time.clock();
        dependencies.runAlert = [this](QLAlert &alert) {
            alerts.push_back(alert.messageText().toStdString());
            return QLAlert::kFirstButtonResponse;
        };
        dependencies.terminate = [this] { ++terminations; };
        MainWindowController guarded(std::move(dependencies));
        guarded.startAgent();
        time.settle();
        EXPECT_EQ(guardLink->starts, 2);  // the first failure restarts at once
        time.advance(c.secondsBetween);
        guarded.restartAgentOrQuit();  // the link dropped again
        time.settle();
        EXPECT_EQ(terminations, c.quits ? 1 : 0) << c.secondsBetween;
        EXPECT_EQ(alerts, c.quits ? std::vector<std::string>{"Grr! Something went wrong"} : std::vector<std::string>{});
        EXPECT_EQ(guardLink->starts, c.quits ? 2 : 3);
    }
}

TEST_F(MainWindowTest, ALostConnectionCoversTheVaultAndAnUnlockedVaultAfterTheRestartShowsIt) {
    account->status = VaultStatus::unlocked;
    link->answers = {true};
    window->windowDidLoad();
    time.settle();
    ASSERT_TRUE(shows<VaultScreen>());
    auto servicesBefore = container->resolve<AccountService>();
    // The window's own subscription and those of the vault screen shown.
    const auto handlersBefore = account->lockEvent.handlerCount();

    link->answers = {true};
    link->changed.raise({AgentStatus::connected, AgentStatus::disconnected});
    time.settle();
    EXPECT_EQ(link->starts, 2);
    // The restarted link reports the vault still unlocked: the lock screen ends instead of staying up.
    ASSERT_TRUE(time.advanceUntil([&] { return shows<VaultScreen>(); }, 3.0));
    EXPECT_EQ(container->resolve<AccountService>(), servicesBefore);  // one set of services across restarts
    time.settle();
    EXPECT_EQ(account->lockEvent.handlerCount(), handlersBefore);  // the window subscribed once

    link->changed.raise({AgentStatus::disconnected, AgentStatus::connected});  // other pairs: nothing
    time.settle();
    EXPECT_EQ(link->starts, 2);
}

TEST_F(MainWindowTest, NoAlertWhileQuittingAndTheHelpButtonOpensTheHelpSite) {
    quitting = true;
    window->restartAgentOrQuit();  // first: a restart
    time.settle();
    window->restartAgentOrQuit();  // second inside the minute: the alert, but the app is quitting
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(terminations, 0);

    quitting = false;
    info->failure = SharedError::persistenceError(PersistenceError::keychainError);
    window->applyVaultStatusChange(VaultStatus::noAccount);
    time.settle();
    EXPECT_EQ(alerts, std::vector<std::string>{"Grr! The Secret Service keyring needs to be re-authenticated"});
    EXPECT_EQ(terminations, 1);
}

// Until the helper reports the vault's status the window says what the start waits for; a helper that cannot
// be installed ends the app with its alert at once, with no restart.
TEST_F(MainWindowTest, AStartShowsWhatItWaitsForAndAHelperThatCannotBeInstalledEndsTheApp) {
    auto starting = std::dynamic_pointer_cast<StartingScreen>(window->topScreen());
    ASSERT_NE(starting, nullptr);
    starting->view();
    window->startAgent();  // stays pending
    link->onStartProgress().raise("Waiting for Quenlock's helper to answer at /run/x.sock…");
    time.settle();
    EXPECT_EQ(starting->statusLabel()->text(), "Waiting for Quenlock's helper to answer at /run/x.sock…");
    EXPECT_TRUE(alerts.empty());

    auto failing = std::make_shared<ScriptedLink>();
    failing->answers = {false};
    failing->failure = SharedError::agentError(AgentError::installHelperDenied);
    MainWindowController::Dependencies dependencies;
    dependencies.agent = failing;
    dependencies.container = container;
    dependencies.clock = time.clock();
    dependencies.runAlert = [this](QLAlert &alert) {
        alerts.push_back(alert.messageText().toStdString());
        return QLAlert::kFirstButtonResponse;
    };
    dependencies.terminate = [this] { ++terminations; };
    MainWindowController denied(std::move(dependencies));
    denied.startAgent();
    time.settle();
    EXPECT_EQ(alerts, std::vector<std::string>{"Grr! Looks like you're not the administrator"});
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(failing->starts, 1);
}

TEST_F(MainWindowTest, TheOpeningScreensChoicesRecordTheWayTaken) {
    window->applyVaultStatusChange(VaultStatus::noAccount);
    auto opening = std::dynamic_pointer_cast<OpeningScreenController>(window->topScreen());
    ASSERT_NE(opening, nullptr);
    window->window()->show();  // the choices laid out, as the user sees them
    QTest::mouseClick(opening->createAccountButton(), Qt::LeftButton);
    EXPECT_EQ(onboarding->onBoardingStatus(), OnBoardingStatus::creatingAccount);
    QTest::mouseClick(opening->existingAccountButton(), Qt::LeftButton);
    EXPECT_EQ(onboarding->onBoardingStatus(), OnBoardingStatus::login);
    EXPECT_EQ(window->topScreen(), opening);  // the account flows are not registered: nothing is pushed
}

TEST_F(MainWindowTest, MissingAccountDataAsksForTheLoginAgainAndAnExistingAccountLeadsToTheNewDeviceLogin) {
    auto &storyboard = desktop::Storyboard::named(kNewDeviceKeyReceiveKeyStoryboard);
    registerNewDeviceLoginScreens(storyboard, newDeviceLoginServices(*container, urls));
    window->applyVaultStatusChange(VaultStatus::locked);
    window->applyVaultStatusChange(VaultStatus::accountDataMissing);
    auto login = std::dynamic_pointer_cast<NewDeviceKeyDetailsCapturedController>(window->topScreen());
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->style(), NewDeviceKeyDetailsCapturedStyle::softLogin);
    EXPECT_EQ(window->windowMode(), WindowMode::onboarding);

    window->applyVaultStatusChange(VaultStatus::noAccount);
    auto opening = std::dynamic_pointer_cast<OpeningScreenController>(window->topScreen());
    ASSERT_NE(opening, nullptr);
    window->window()->show();
    QTest::mouseClick(opening->existingAccountButton(), Qt::LeftButton);
    ASSERT_TRUE(shows<NewDeviceKeyYouWillNeedController>());
    EXPECT_EQ(onboarding->onBoardingStatus(), OnBoardingStatus::login);
    std::dynamic_pointer_cast<NewDeviceKeyYouWillNeedController>(window->topScreen())->nextPressed();
    ASSERT_TRUE(shows<NewDeviceKeyChooseMethodController>());
    std::dynamic_pointer_cast<NewDeviceKeyChooseMethodController>(window->topScreen())->desktopComputerPressed();
    EXPECT_TRUE(shows<NewDeviceKeyLoginManuallyController>());
    // The storyboard is the process's: the other tests find the flow unregistered again.
    for (const char *id : {"NewDeviceKeyYouWillNeedController", "NewDeviceKeyChooseMethodController",
                           "NewDeviceKeyLoginManuallyController", "NewDeviceKeyDetailsCapturedController"})
        storyboard.add(id, [] { return std::shared_ptr<desktop::ViewController>(); });
}

TEST_F(MainWindowTest, ACapturedKeysDetailsOpenTheLoginAndAPayloadWithoutAKeyIsRefusedWithAMessage) {
    auto &storyboard = desktop::Storyboard::named(kNewDeviceKeyReceiveKeyStoryboard);
    registerNewDeviceLoginScreens(storyboard, newDeviceLoginServices(*container, urls));
    window->applyVaultStatusChange(VaultStatus::noAccount);
    const auto opening = window->topScreen();
    using Details = std::map<std::string, SecretString>;
    for (const Details &refused : {Details{}, Details{{"email", "joe@example.com"}},
                                   Details{{"email", "joe@example.com"}, {"new_device_key", ""}}}) {
        alerts.clear();
        EXPECT_FALSE(window->showNewDeviceKeyDetailsCaptured(refused)) << refused.size();
        EXPECT_EQ(alerts, std::vector<std::string>{"This code holds no new device key"});
        EXPECT_EQ(window->topScreen(), opening);
    }
    alerts.clear();
    const SecretString key = "ABCDE12345FGHIJ67890KLMNO";
    for (const auto &[details, email] :
         {std::pair{Details{{"email", "joe@example.com"}, {"new_device_key", key}}, QString("joe@example.com")},
          std::pair{Details{{"new_device_key", key}}, QString()}}) {
        ASSERT_TRUE(window->showNewDeviceKeyDetailsCaptured(details));
        auto login = std::dynamic_pointer_cast<NewDeviceKeyDetailsCapturedController>(window->topScreen());
        ASSERT_NE(login, nullptr);
        EXPECT_EQ(login->style(), NewDeviceKeyDetailsCapturedStyle::cameraCaptured);
        EXPECT_EQ(login->newDeviceKey(), key);
        login->view();
        EXPECT_EQ(login->emailTextField()->text(), email);
    }
    EXPECT_TRUE(alerts.empty());
    for (const char *id : {"NewDeviceKeyYouWillNeedController", "NewDeviceKeyChooseMethodController",
                           "NewDeviceKeyLoginManuallyController", "NewDeviceKeyDetailsCapturedController"})
        storyboard.add(id, [] { return std::shared_ptr<desktop::ViewController>(); });
}

TEST_F(MainWindowTest, TheMenusNewItemsReachOnlyTheVaultScreenAndTakeTheSidebarsTypeWhenAsked) {
    window->applyVaultStatusChange(VaultStatus::locked);
    window->createNewVaultItem(false, VaultItemType::loginItem);
    EXPECT_TRUE(shows<LockScreenController>());
    window->applyVaultStatusChange(VaultStatus::unlocked);
    ASSERT_TRUE(time.advanceUntil([&] { return shows<VaultScreen>(); }, 3.0));
    auto screen = window->vaultScreen();
    // All Items has no type to take, and no type given is nothing to make.
    window->createNewVaultItem(true, VaultItemType::loginItem);
    window->createNewVaultItem(false, std::nullopt);
    EXPECT_EQ(screen->list()->newVaultItem, nullptr);

    screen->menu()->selectMenuItem(MenuItemID::secureNotes);
    window->createNewVaultItem(true, VaultItemType::loginItem);
    ASSERT_NE(screen->list()->newVaultItem, nullptr);
    EXPECT_EQ(screen->list()->newVaultItem->vaultItemType(), VaultItemType::noteItem);
    screen->list()->actions().discardNewItem();

    QAction *newCard = screen->menuBar()->action(AppMenuItem::newCreditCard);
    ASSERT_TRUE(newCard->isEnabled());
    newCard->trigger();
    ASSERT_NE(screen->list()->newVaultItem, nullptr);
    EXPECT_EQ(screen->list()->newVaultItem->vaultItemType(), VaultItemType::creditCardItem);
}

TEST_F(MainWindowTest, ANewItemAskedForWhileTheVaultWasLockedIsMadeOnceTheVaultShows) {
    window->applyVaultStatusChange(VaultStatus::locked);
    window->pendingVaultRequests().createNewVaultItem = VaultItemType::creditCardItem;
    window->applyVaultStatusChange(VaultStatus::unlocked);
    ASSERT_TRUE(time.advanceUntil([&] { return shows<VaultScreen>(); }, 3.0));
    const auto made = window->vaultScreen()->list()->newVaultItem;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->vaultItemType(), VaultItemType::creditCardItem);
    EXPECT_EQ(window->pendingVaultRequests(), PendingVaultRequests{});
}

TEST_F(MainWindowTest, TheChangeOfASettingOpensOnceLeavingIsAllowedReplacesTheOneOpenAndTheLockClosesIt) {
    window->window()->show();
    window->applyVaultStatusChange(VaultStatus::unlocked);
    ASSERT_TRUE(shows<VaultScreen>());
    window->showChangeAccountSetting(false, ChangeAccountSettingOption::password);
    EXPECT_TRUE(window->modalWindowControllers().empty());

    QAction *changeEmail = window->vaultScreen()->menuBar()->action(AppMenuItem::changeEmail);
    ASSERT_TRUE(changeEmail->isEnabled());
    changeEmail->trigger();
    ASSERT_TRUE(time.advanceUntil([&] { return window->modalWindowControllers().size() == 1; }, 3.0));
    const auto first = window->modalWindowControllers().front();
    auto change = std::dynamic_pointer_cast<ChangeAccountSettingController>(first->topScreen());
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->option(), ChangeAccountSettingOption::email);
    EXPECT_EQ(windows.keyWindow(), first->window());

    window->showChangeAccountSetting(true, ChangeAccountSettingOption::password);
    ASSERT_EQ(window->modalWindowControllers().size(), 1u);
    EXPECT_NE(window->modalWindowControllers().front(), first);
    EXPECT_EQ(windows.keyWindow(), window->modalWindowControllers().front()->window());
    change = std::dynamic_pointer_cast<ChangeAccountSettingController>(
        window->modalWindowControllers().front()->topScreen());
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->option(), ChangeAccountSettingOption::password);

    window->applyVaultStatusChange(VaultStatus::locked);
    EXPECT_TRUE(window->modalWindowControllers().empty());
    window->window()->hide();
}

TEST_F(MainWindowTest, ThePhoneChoiceOpensTheCameraRouteWhoseCodeReachesTheLoginScreen) {
    auto &storyboard = desktop::Storyboard::named(kNewDeviceKeyReceiveKeyStoryboard);
    registerNewDeviceLoginScreens(storyboard, newDeviceLoginServices(*container, urls));
    CameraRouteServices camera;
    camera.access = [] { return CameraAccess::noCamera; };
    camera.cameras = [] { return std::vector<CameraDevice>{}; };
    registerCameraRouteScreens(storyboard, camera);
    window->applyVaultStatusChange(VaultStatus::noAccount);
    window->window()->show();

    auto choose = QLStoryboardFactory::instantiateController<NewDeviceKeyChooseMethodController>(
        std::nullopt, kNewDeviceKeyReceiveKeyStoryboard);
    ASSERT_NE(choose, nullptr);
    choose->setDelegate(window.get());
    EXPECT_FALSE(choose->view()->findChild<QWidget *>("mobileDevice")->isHidden()) << "offered with the route";
    choose->mobileDevicePressed();
    ASSERT_TRUE(shows<NewDeviceKeyLoginWithCameraController>());
    auto before = std::dynamic_pointer_cast<NewDeviceKeyLoginWithCameraController>(window->topScreen());
    before->nextPressed();
    ASSERT_TRUE(shows<NewDeviceKeyNoCameraController>());
    before->addWithoutCameraPressed();
    ASSERT_TRUE(shows<NewDeviceKeyLoginManuallyController>());
    EXPECT_EQ(std::dynamic_pointer_cast<NewDeviceKeyLoginManuallyController>(window->topScreen())->style(),
              NewDeviceKeyLoginManuallyStyle::desktopComputer);

    window->newDeviceKeyCameraControllerDidCapture(
        {"me@example.com", hearthcore::SecretString("ABCDE12345FGHIJ67890KLMNP")});
    ASSERT_TRUE(shows<NewDeviceKeyDetailsCapturedController>());
    auto login = std::dynamic_pointer_cast<NewDeviceKeyDetailsCapturedController>(window->topScreen());
    EXPECT_EQ(login->style(), NewDeviceKeyDetailsCapturedStyle::cameraCaptured);
    EXPECT_EQ(login->newDeviceKey(), hearthcore::SecretString("ABCDE12345FGHIJ67890KLMNP"));
    EXPECT_EQ(login->emailTextField()->text(), "me@example.com");

    for (const char *id : {"NewDeviceKeyYouWillNeedController", "NewDeviceKeyChooseMethodController",
                           "NewDeviceKeyLoginManuallyController", "NewDeviceKeyDetailsCapturedController"})
        storyboard.add(id, [] { return std::shared_ptr<desktop::ViewController>(); });
    for (const char *id :
         {"NewDeviceKeyLoginWithCameraController", "NewDeviceKeyCameraController", "NewDeviceKeyNoCameraController"})
        storyboard.remove(id);
}

}  // namespace

namespace {

class WindowListener final : public desktop::QLMainWindowDelegate {
public:
    void windowDidBecomeActive() override { ++activations; }
    void windowFrameDidChange() override { ++frameChanges; }
    int activations = 0, frameChanges = 0;
};

}  // namespace

TEST_F(MainWindowTest, TheWindowsMovesAndActivityReachTheScreenThatAskedWhileItLives) {
    desktop::QLWindow &shown = *window->window();
    ASSERT_EQ(desktop::mainWindowDelegatable(shown), window.get());
    auto listener = std::make_shared<WindowListener>();
    window->setQlDelegate(listener);
    window->windowDidUpdate(shown);  // not shown yet: nothing
    EXPECT_EQ(listener->activations, 0);
    shown.show();
    QApplication::processEvents();
    const int before = listener->frameChanges;
    shown.move(shown.pos() + QPoint(15, 10));
    QApplication::processEvents();
    // The starting screen keeps the window at its size, as a new frame the window controller sets does.
    shown.setFixedSize(840, 610);
    QApplication::processEvents();
    EXPECT_EQ(listener->frameChanges, before + 2);
    const int activations = listener->activations;  // showing may have made it active already
    window->windowDidUpdate(shown);
    EXPECT_EQ(listener->activations, activations + 1);
    std::weak_ptr<WindowListener> gone = listener;
    listener.reset();
    EXPECT_TRUE(gone.expired());  // held weakly
    shown.move(shown.pos() + QPoint(5, 5));
    QApplication::processEvents();
    shown.hide();
}

// ---- the window's own behaviours

TEST(WindowShake, StepsDecayAndRandomNumbersSpreadEvenly) {
    EXPECT_EQ(shakeStepCount(0.25), 6);
    EXPECT_EQ(shakeStepCount(0.05), 2);
    EXPECT_EQ(shakeStepCount(0.0), 0);
    const double amplitudes[] = {15, 12.5, 10, 7.5, 5, 2.5};
    for (int step = 0; step < 6; ++step) EXPECT_DOUBLE_EQ(shakeAmplitude(step, 6), amplitudes[step]) << step;
    EXPECT_EQ(shakeAmplitude(6, 6), 0.0);

    // The whole 32-bit range maps onto [0, 1): the upper half is not pressed onto one edge.
    struct Case {
        std::uint32_t random;
        double fraction;
    } cases[] = {{0, 0.0}, {0x40000000u, 0.25}, {0x80000000u, 0.5}, {0xC0000000u, 0.75}};
    for (const auto &c : cases) EXPECT_DOUBLE_EQ(shakeFraction(c.random), c.fraction) << c.random;
    EXPECT_LT(shakeFraction(0xFFFFFFFFu), 1.0);
    const QPointF most = shakeOffset(0, 6, 0xFFFFFFFFu, 0);
    EXPECT_LT(most.x(), 7.5);
    EXPECT_GT(most.x(), 7.49);
    EXPECT_DOUBLE_EQ(most.y(), -7.5);
    EXPECT_EQ(shakeOffset(1, 6, 0x80000000u, 0x80000000u), QPointF(0, 0));
}

TEST_F(MainWindowTest, AShakeMovesTheWindowLessAtEachStepAndPutsItBackWhereItWas) {
    desktop::QLWindow &shown = *window->window();
    shown.move(200, 150);
    const QRect before = shown.geometry();
    random = 0;  // each step at the far corner of its reach: half its amplitude up and left
    std::vector<QPoint> positions;
    auto record = [&] {
        if (positions.empty() || positions.back() != shown.pos()) positions.push_back(shown.pos());
        return !window->isShaking();
    };
    window->shake(0.25);
    EXPECT_EQ(window->maximumShakeCount(), 6);
    window->shake(1.0);  // ignored while the first runs
    EXPECT_EQ(window->maximumShakeCount(), 6);
    const double started = time.elapsed();
    ASSERT_TRUE(time.advanceUntil(record, 2.0));
    record();
    // Six steps of 0.05 s, then the frame from before.
    EXPECT_NEAR(time.elapsed() - started, 0.3, 0.03);
    std::vector<QPoint> expected;
    for (double amplitude : {15.0, 12.5, 10.0, 7.5, 5.0, 2.5})
        expected.push_back(before.topLeft() + QPointF(-amplitude / 2, -amplitude / 2).toPoint());
    expected.push_back(before.topLeft());
    EXPECT_EQ(positions, expected);
    EXPECT_EQ(shown.geometry(), before);

    window->shake(0.25);  // a new shake once the first has ended
    EXPECT_TRUE(window->isShaking());
    ASSERT_TRUE(time.advanceUntil([&] { return !window->isShaking(); }, 2.0));
    EXPECT_EQ(shown.geometry(), before);
}

TEST_F(MainWindowTest, ADoubleClickInTheTopStripZoomsTheWindowAndAnotherPutsItBack) {
    desktop::QLWindow &shown = *window->window();
    window->installClickMonitor();
    shown.move(120, 90);
    const QRect before = shown.geometry();
    QTest::mouseDClick(&shown, Qt::LeftButton, {}, QPoint(300, 25));  // below the strip
    EXPECT_FALSE(window->windowMaxStatus().isMaximized());
    EXPECT_EQ(shown.geometry(), before);
    QMouseEvent madeUp(QEvent::MouseButtonDblClick, QPointF(300, 10), shown.mapToGlobal(QPointF(300, 10)),
                       Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(&shown, &madeUp);  // not the user's
    EXPECT_EQ(shown.geometry(), before);

    QTest::mouseDClick(&shown, Qt::LeftButton, {}, QPoint(300, 10));
    EXPECT_TRUE(window->windowMaxStatus().isMaximized());
    EXPECT_EQ(shown.geometry(), screens.front());
    // Moved by hand while zoomed: the next double click still returns to the frame from before the zoom.
    shown.move(40, 60);
    QTest::mouseDClick(&shown, Qt::LeftButton, {}, QPoint(300, 10));
    EXPECT_FALSE(window->windowMaxStatus().isMaximized());
    EXPECT_EQ(shown.geometry(), before);

    screens.clear();  // no screen to zoom to: nothing
    QTest::mouseDClick(&shown, Qt::LeftButton, {}, QPoint(300, 10));
    EXPECT_EQ(shown.geometry(), before);
}

namespace {

class RecordingSettings final : public UserSettingsService {
public:
    Future<Unit> setDefaults(bool) override { return Future<Unit>::succeeded({}); }
    Future<Unit> setValue(const PropertyList &, UserDefaultKey) override { return Future<Unit>::succeeded({}); }
    Future<PropertyList> getValue(UserDefaultKey) override { return Future<PropertyList>::succeeded({}); }
    Future<Unit> userDidInteract() override {
        ++interactions;
        return Future<Unit>::succeeded({});
    }
    Future<Unit> userDidCloseWindow() override {
        ++closings;
        return Future<Unit>::succeeded({});
    }
    Future<Unit> userDidQuitApplication() override { return Future<Unit>::succeeded({}); }
    int interactions = 0, closings = 0;
};

}  // namespace

TEST_F(MainWindowTest, OnlyTheUsersOwnInputIsReportedAndAtMostOnceInTenSeconds) {
    desktop::QLWindow &shown = *window->window();
    window->installClickMonitor();
    QWidget other;  // any window of the app counts
    // Before the helper's first start there is no service: a click simply reports nothing.
    QTest::mouseClick(&other, Qt::LeftButton);

    auto settings = std::make_shared<RecordingSettings>();
    container->registerInstance<UserSettingsService>(settings);
    QPushButton button("Go", &other);
    QMouseEvent madeUp(QEvent::MouseButtonPress, QPointF(5, 5), other.mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                       Qt::LeftButton, {});
    QApplication::sendEvent(&other, &madeUp);  // sent by a program
    button.click();                            // pressed by a program: no input event at all
    QTest::mouseClick(&other, Qt::RightButton);
    EXPECT_EQ(settings->interactions, 0);

    QTest::mouseClick(&button, Qt::LeftButton);  // seen by the button and by nobody else, once
    EXPECT_EQ(settings->interactions, 1);
    time.advance(3.0);
    QTest::keyClick(&shown, Qt::Key_A);
    EXPECT_EQ(settings->interactions, 1);
    time.advance(7.0);  // ten seconds after the report
    QTest::mouseClick(&other, Qt::LeftButton);
    EXPECT_EQ(settings->interactions, 1);
    time.advance(0.5);
    QTest::keyClick(&shown, Qt::Key_A);  // a key counts as a click does
    EXPECT_EQ(settings->interactions, 2);

    window->removeClickMonitor();
    time.advance(11.0);
    QTest::mouseClick(&other, Qt::LeftButton);
    EXPECT_EQ(settings->interactions, 2);
}

TEST_F(MainWindowTest, ClosingTheWindowTellsTheHelperAndClosesTheSubWindows) {
    auto settings = std::make_shared<RecordingSettings>();
    container->registerInstance<UserSettingsService>(settings);
    desktop::QLWindow &shown = *window->window();
    shown.show();
    shown.close();
    EXPECT_EQ(settings->closings, 1);
}

TEST_F(MainWindowTest, ASheetIsCentredOverTheItemAreaOnTheVaultScreenAndOverTheWholeWindowElsewhere) {
    desktop::QLWindow &shown = *window->window();
    window->applyVaultStatusChange(VaultStatus::locked);
    shown.resize(1000, 600);
    EXPECT_EQ(window->sheetCentreX(), 500);
    window->applyVaultStatusChange(VaultStatus::unlocked);
    ASSERT_TRUE(time.advanceUntil([&] { return shows<VaultScreen>(); }, 3.0));
    shown.resize(1000, 600);
    time.settle();
    QWidget *sidebar = window->vaultScreen()->menu()->view();
    const int right = sidebar->mapTo(&shown, QPoint(sidebar->width(), 0)).x();
    ASSERT_GT(right, 0);
    EXPECT_EQ(window->sheetCentreX(), (right + 1000) / 2);

    shown.show();
    auto &sheet = ConfirmationSheetController::shared();
    std::optional<ConfirmationSheetButton> answer;
    sheet.showConfirmation(window->vaultScreen()->view(), std::nullopt, "Delete this item?", nullptr,
                           {ConfirmationSheetButton::cancel, ConfirmationSheetButton::deleteItem},
                           [&](ConfirmationSheetButton button) { answer = button; });
    const QRect placed = sheet.window()->geometry();
    EXPECT_NEAR(placed.center().x() - shown.geometry().x(), (right + 1000) / 2, 1);
    sheet.end(std::int64_t(ConfirmationSheetButton::cancel));
    EXPECT_EQ(answer, ConfirmationSheetButton::cancel);
    shown.hide();
}

TEST(MainWindowPresentation, TheOverlayIsHiddenUntilShownAndThenTakesEveryClickRightOfTheSidebar) {
    desktop::testApplication();
    QWidget window;
    window.resize(900, 500);
    auto *beneath = new QPushButton("Beneath", &window);
    beneath->setGeometry(400, 200, 120, 30);
    auto *sidebarButton = new QPushButton("Lock", &window);
    sidebarButton->setGeometry(20, 200, 120, 30);
    auto *overlay = new MainWindowPresentationView(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(overlay->isHidden());
    QSignalSpy pressed(beneath, &QPushButton::clicked), sidebarPressed(sidebarButton, &QPushButton::clicked);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(450, 215));
    EXPECT_EQ(pressed.count(), 1);

    overlay->menuWidth = 200;
    auto *presented = new QLabel("Achievements");
    overlay->present(presented);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->geometry(), QRect(200, 0, 700, 500));
    EXPECT_EQ(presented->parentWidget(), overlay);
    EXPECT_EQ(overlay->activeController, nullptr);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(450, 215));
    QWheelEvent wheel(QPointF(250, 215), window.mapToGlobal(QPointF(250, 215)), {}, {0, -120}, Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(overlay, &wheel);
    EXPECT_TRUE(wheel.isAccepted());
    EXPECT_EQ(pressed.count(), 1);  // not through the overlay
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(60, 215));
    EXPECT_EQ(sidebarPressed.count(), 1);  // the sidebar stays usable
    window.resize(1000, 500);
    QApplication::processEvents();
    EXPECT_EQ(overlay->geometry(), QRect(200, 0, 800, 500));

    overlay->dismiss();
    EXPECT_TRUE(overlay->isHidden());
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(450, 215));
    EXPECT_EQ(pressed.count(), 2);
}

// The in-app message service as the helper answers it: the share prompt is due; what the app reports is kept.
class DueSharePrompt final : public InAppMessageService {
public:
    std::string getName() const override { return "due share prompt"; }
    Future<bool> shouldShowMessage(const InAppMessageConditionPtr &, const InAppMessagePtr &) override {
        return Future<bool>::succeeded(true);
    }
    Future<InAppMessagePtr> shouldShow(InAppMessageAppContext, std::optional<bool>) override {
        return Future<InAppMessagePtr>::succeeded(InAppMessageCatalog::tweetPromptPaid());
    }
    void postAction(const InAppMessageActionPtr &action, const InAppMessagePtr &message) override {
        EXPECT_EQ(message, InAppMessageCatalog::tweetPromptPaid());
        const bool dismissal = action->command() == InAppMessageInteractionCommand::dismiss;
        posted.push_back(dismissal ? "dismiss" : "interaction " + action->id().value_or(""));
    }
    void registerMessage(InAppMessagePtr) override {}
    void registerMessages(const std::vector<InAppMessagePtr> &) override {}
    std::vector<std::string> posted;
};

TEST_F(MainWindowTest, TheShareBannersButtonOpensTheSharePromptForItsMessageWhichReportsWhatTheUserDid) {
    auto messages = std::make_shared<DueSharePrompt>();
    container->registerInstance<InAppMessageService>(messages);
    desktop::QLWindow &shown = *window->window();
    shown.resize(1100, 640);
    shown.show();
    window->applyVaultStatusChange(VaultStatus::unlocked);
    ASSERT_TRUE(time.advanceUntil([&] { return shows<VaultScreen>(); }, 3.0));
    ShareBannerController *banner = window->vaultScreen()->shareBanner();
    ASSERT_TRUE(time.advanceUntil([&] { return banner->strip()->isVisible(); }, 3.0));
    time.advance(0.5);
    ASSERT_TRUE(banner->banner()->messageButton()->isVisible());

    QTest::mouseClick(banner->banner()->messageButton(), Qt::LeftButton);
    EXPECT_EQ(messages->posted, std::vector<std::string>{"interaction open_modal"});
    ASSERT_EQ(window->modalWindowControllers().size(), 1u);
    auto prompt = std::dynamic_pointer_cast<QLPostAboutQuenlockViewController>(
        window->modalWindowControllers().front()->topScreen());
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->message, InAppMessageCatalog::tweetPromptPaid());
    // The carousel chooses its first post a moment after it has appeared.
    ASSERT_TRUE(time.advanceUntil([&] { return !prompt->postText().isEmpty(); }, 3.0));

    QTest::mouseClick(prompt->shareButton(), Qt::LeftButton);
    ASSERT_EQ(urls.opened.size(), 1u);
    EXPECT_EQ(urls.opened[0], *shareComposeURL(prompt->postText().toStdString()));
    EXPECT_EQ(messages->posted, (std::vector<std::string>{"interaction open_modal", "interaction open_twitter"}));
    EXPECT_TRUE(window->modalWindowControllers().empty());
    // The prompt goes once its window has closed, reporting the message's dismissal.
    std::weak_ptr<QLPostAboutQuenlockViewController> gone = prompt;
    prompt.reset();
    ASSERT_TRUE(time.advanceUntil([&] { return gone.expired(); }, 3.0));
    EXPECT_EQ(messages->posted,
              (std::vector<std::string>{"interaction open_modal", "interaction open_twitter", "dismiss"}));
    EXPECT_FALSE(banner->strip()->isVisible());
    shown.hide();
}
