// The first runnable app, end to end. The outer test starts the local web service on a free port and a copy of
// this program named as the app, beside a copy of the helper, in a temporary home with its own XDG folders and a
// private session bus. The copy runs the app's shell offscreen: its main window finds no helper, starts one as a
// child, checks it and shows the opening screen; then, with an account, the lock screen, where the wrong
// password is refused and the right one unlocks. The screens are driven by object name and QTest events. Every
// wait is bounded; the outer test ends only what it started and removes the home.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "Hearthcore/Core/Foundation/ProcessFlags.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Platform/Biometrics.h"
#include "Hearthcore/Core/Platform/DesktopNotifications.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Core/Storage/VaultService.h"
#include "Hearthcore/Desktop/System/Runtime.h"
#include "Hearthcore/Desktop/System/UrlOpener.h"
#include "Hearthcore/Desktop/Windows/WindowSystem.h"
#include "Hearthcore/Screens/Lock/LockScreenController.h"
#include "Quenlock/Link/AppLocalServices.h"
#include "Quenlock/Link/AppServiceRegistration.h"
#include "Quenlock/Link/HelperJobs.h"
#include "Quenlock/Shell/AppScreens.h"
#include "Quenlock/Shell/MainWindowController.h"
#include "Quenlock/Shell/OpeningScreen.h"
#include "tests/Quenlock/EndToEnd/end_to_end_fixtures.h"
#include "tests/Quenlock/Link/link_fixtures.h"
#include "tests/support/local_service_process.h"

namespace {

namespace fs = std::filesystem;
using namespace quenlock;
using namespace hearthcore;

constexpr const char *kAsApp = "QL_FIRST_RUN_AS_APP";
constexpr const char *kEmail = "first-run@example.com";
constexpr const char *kPassword = "correct horse battery staple";

TEST(FirstRun, TheAppStartsTheHelperShowsTheOpeningScreenThenLocksAndUnlocks) {
    if (std::getenv(kAsApp)) GTEST_SKIP() << "the outer half of the test";
    if (!testsupport::localServiceBuilt()) GTEST_SKIP() << "the local web service is not built";
    endtoend::expectTheAppsHalfPasses(kAsApp, "FirstRun.AsTheApp", QL_HELPER_EXECUTABLE, {"QT_QPA_PLATFORM=offscreen"});
}

// --- The app's half. ---

using endtoend::SilentCenter;

// Serves Qt's events and the main queue until `condition` holds; false when it did not within the bound.
bool until(const std::function<bool()> &condition, std::chrono::seconds patience = std::chrono::seconds(120)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (Queue::main()->runPending() == 0) QTest::qWait(5);
    }
    return true;
}

template <class T>
std::optional<Result<T>> await(const Future<T> &future) {
    std::optional<Result<T>> result;
    until([&] { return (result = future.result()).has_value(); });
    return result;
}

template <class Screen>
bool shows(MainWindowController &window) {
    return std::dynamic_pointer_cast<Screen>(window.topScreen()) != nullptr;
}

void typeAndSubmit(MainWindowController &window, const char *password) {
    auto *field = window.window()->findChild<QLineEdit *>("masterPassword");
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, password);
    QTest::keyClick(field, Qt::Key_Return);
}

TEST(FirstRun, AsTheApp) {
    if (!std::getenv(kAsApp)) GTEST_SKIP() << "runs as the app, from the first-run test";
    int argc = 1;
    char name[] = "Quenlock";
    char *args[] = {name, nullptr};
    QApplication application(argc, args);
    desktop::installMainQueuePoster();
    MAINAPP = true;

    quenlock::testing::ChildLink link;
    ASSERT_TRUE(link.create(Queue::main(), 120));
    auto container = std::make_shared<ServiceContainer>();
    AppServiceOptions options;
    options.notificationCenter = std::make_shared<SilentCenter>();
    options.biometrics = std::make_shared<NoBiometrics>();
    registerAppServices(*container, link.handler, options);
    desktop::QtWindowSystem windows;
    desktop::QtUrlOpener urls;
    registerAppScreens(*container, windows, urls);

    auto makeWindow = [&] {
        MainWindowController::Dependencies dependencies;
        dependencies.agent = std::make_shared<AgentHandlerLink>(link.handler);
        dependencies.container = container;
        dependencies.windows = &windows;
        dependencies.runAlert = [](QLAlert &alert) {
            ADD_FAILURE() << "alert: " << alert.messageText().toStdString();
            return QLAlert::kFirstButtonResponse;
        };
        dependencies.terminate = [] { ADD_FAILURE() << "the app was ended"; };
        auto window = std::make_unique<MainWindowController>(std::move(dependencies));
        window->window()->show();
        window->windowDidLoad();
        return window;
    };

    // No account: the helper is started, checked, and the opening screen shows.
    auto window = makeWindow();
    ASSERT_TRUE(until([&] { return shows<OpeningScreenController>(*window); }, std::chrono::seconds(240)))
        << "no opening screen";
    EXPECT_NE(window->window()->findChild<QWidget *>("createAccount"), nullptr);

    // An account, made through the registered services: the vault opens.
    auto account = container->resolve<AccountService>();
    auto vault = container->resolve<VaultService>();
    ASSERT_TRUE(await(vault->createDB()).value_or(Result<Unit>(SharedError::expectedError())).isSuccess());
    auto made = await(account->createAccount(kEmail, kPassword));
    ASSERT_TRUE(made && made->isSuccess()) << (made ? made->error().name() : "no answer");
    auto loggedIn = await(account->login(kEmail, kPassword, std::nullopt));
    ASSERT_TRUE(loggedIn && loggedIn->isSuccess()) << (loggedIn ? loggedIn->error().name() : "no answer");
    // As the sign-up flow ends: the window asks for the status afresh (an event after "no account" changes nothing).
    window->refreshVaultStatus();
    ASSERT_TRUE(until([&] { return shows<VaultScreen>(*window); })) << "the vault did not open";

    // Locked from the vault screen: the lock screen; the wrong password is refused, the right one unlocks.
    auto *lock = window->window()->findChild<desktop::QLButton *>("lockButton");
    ASSERT_NE(lock, nullptr);
    QTest::mouseClick(lock, Qt::LeftButton);
    ASSERT_TRUE(until([&] { return shows<screens::LockScreenController>(*window); })) << "no lock screen";
    auto screen = std::dynamic_pointer_cast<screens::LockScreenController>(window->topScreen());
    ASSERT_TRUE(until([&] { return screen->passwordTextField()->isVisible(); }));
    typeAndSubmit(*window, "not the password");
    ASSERT_TRUE(until([&] { return !screen->isBusy() && screen->isErrorLabelVisible(); })) << "no refusal";
    EXPECT_EQ(screen->errorLabel()->text(), "Oops, please try again");
    EXPECT_TRUE(shows<screens::LockScreenController>(*window));
    typeAndSubmit(*window, kPassword);
    ASSERT_TRUE(until([&] { return shows<VaultScreen>(*window); })) << "the right password did not unlock";

    // With an existing, locked account, a new start of the window shows the lock screen first.
    account->lockVault();
    ASSERT_TRUE(until([&] { return shows<screens::LockScreenController>(*window); }));
    window.reset();
    window = makeWindow();
    ASSERT_TRUE(until([&] { return shows<screens::LockScreenController>(*window); })) << "no lock screen at start";
    window.reset();
}

}  // namespace
