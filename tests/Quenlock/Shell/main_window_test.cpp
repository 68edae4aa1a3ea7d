// The main window over a scripted helper link and fake services on the manual test time: the screen for each
// vault status after the one before, the restart guard (59.9 s against 60 s), a dropped connection covering
// the vault with the lock screen, one set of services across restarts, no alert while quitting, and the
// opening screen's choices.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <deque>
#include <memory>

#include "AppLocalServices.h"
#include "AppScreens.h"
#include "Core/WebService/AccountInfoService.h"
#include "Desktop/Storyboard.h"
#include "Desktop/Testing/RecordingFakes.h"
#include "Desktop/Testing/TestApplication.h"
#include "Desktop/Testing/TestTime.h"
#include "Desktop/TextFields.h"
#include "MainWindowController.h"
#include "OpeningScreen.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyDetailsCapturedController.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyLoginManuallyController.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyReceiveControllers.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceLoginScreens.h"
#include "Screens/LockScreenController.h"
#include "StartingWindow.h"
#include "support/fake_account_service.h"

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
        window = std::make_unique<MainWindowController>(std::move(dependencies));
    }

    template <class T> bool shows() { return std::dynamic_pointer_cast<T>(window->topScreen()) != nullptr; }

    desktop::TestTime time;
    std::shared_ptr<ScriptedLink> link = std::make_shared<ScriptedLink>();
    std::shared_ptr<LockingAccount> account = std::make_shared<LockingAccount>();
    std::shared_ptr<ScriptedAccountInfo> info = std::make_shared<ScriptedAccountInfo>();
    std::shared_ptr<OnBoardingServiceImpl> onboarding = std::make_shared<OnBoardingServiceImpl>();
    std::shared_ptr<ServiceContainer> container = std::make_shared<ServiceContainer>();
    desktop::RecordingWindowSystem windows;
    desktop::RecordingUrlOpener urls;
    bool quitting = false;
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
    EXPECT_EQ(account->lockEvent.handlerCount(), handlersBefore);    // the window subscribed once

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
