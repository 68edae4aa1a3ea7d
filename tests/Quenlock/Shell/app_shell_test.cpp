// The app object offscreen: the way out taken once, kept or left by the content's answer; reopening and links
// reaching the main window; the critical alerts' texts, buttons and answers; sub-windows modal and attached, let
// go by their owner as they close or outlived by it, and handing the keyboard back to their owner.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>

#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/System/AppEvents.h"
#include "Hearthcore/Desktop/Testing/RecordingFakes.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Quenlock/Screens/Common/SubWindow.h"
#include "Quenlock/Shell/AlertFactory.h"
#include "Quenlock/Shell/AppDelegate.h"
#include "Quenlock/Shell/StartingWindow.h"

using namespace quenlock;
using hearthcore::Future;
using hearthcore::Promise;
using hearthcore::SharedError;

namespace {

class Shell : public ::testing::Test {
protected:
    Shell() { hearthcore::desktop::testApplication(); }

    std::shared_ptr<AppDelegate> makeApp() {
        return AppDelegate::create(
            {&windows, nullptr, [this] { return status; }, [this](int code) { exits.push_back(code); }, {}});
    }

    hearthcore::desktop::TestTime time;
    hearthcore::desktop::RecordingWindowSystem windows;
    AgentStatus status = AgentStatus::none;
    std::vector<int> exits;
};

TEST_F(Shell, QuittingWithoutTheHelperIsAtOnceAndHappensOnce) {
    for (const AgentStatus notConnected : {AgentStatus::none, AgentStatus::disconnected}) {
        exits.clear();
        status = notConnected;
        const auto app = makeApp();
        app->didFinishLaunching();
        int asked = 0;
        app->setLeaveConfirmation([&] {
            ++asked;
            return Future<bool>::succeeded(true);
        });
        app->requestQuit();
        app->requestQuit();  // a second signal while quitting
        app->quitAction().trigger();
        EXPECT_EQ(exits, std::vector<int>{0});
        EXPECT_EQ(asked, 0) << "the content is not asked";
        EXPECT_TRUE(app->isQuitting());
    }
}

TEST_F(Shell, WithTheHelperConnectedTheContentDecidesAndStayingKeepsTheAppRunning) {
    status = AgentStatus::connected;
    const auto app = makeApp();
    app->didFinishLaunching();

    // No vault content: the confirmation fails and the app quits.
    app->requestQuit();
    time.settle();
    EXPECT_EQ(exits, std::vector<int>{0});

    exits.clear();
    const auto second = makeApp();
    second->didFinishLaunching();
    int asked = 0;
    std::optional<Promise<bool>> answer;
    second->setLeaveConfirmation([&] {
        ++asked;
        answer.emplace();
        return answer->future();
    });
    second->requestQuit();
    second->requestQuit();  // Ctrl+Q and SIGTERM together: asked once
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(second->isQuitting());
    answer->trySuccess(false);
    time.settle();
    EXPECT_TRUE(exits.empty());
    EXPECT_FALSE(second->isQuitting());

    second->requestQuit();  // asks again
    EXPECT_EQ(asked, 2);
    answer->tryFailure(SharedError::expectedError());
    time.settle();
    EXPECT_EQ(exits, std::vector<int>{0});
}

// After a fatal alert the app ends at once, also with the helper connected, and tells its caller it failed.
TEST_F(Shell, TheWayOutAfterAFailureEndsTheAppWithAFailureStatus) {
    status = AgentStatus::connected;
    auto app = makeApp();
    app->quitAfterFailure();
    EXPECT_TRUE(app->isQuitting());
    EXPECT_EQ(exits, std::vector<int>{1});
    app->requestQuit();
    EXPECT_EQ(exits, std::vector<int>{1});
}

TEST_F(Shell, ReopeningShowsTheRestorableWindowsOnlyWhenNoneIsVisible) {
    const auto app = makeApp();
    app->didFinishLaunching();
    QWidget *window = app->mainWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(windows.calls, std::vector<std::string>{"makeKeyAndOrderFront mainWindow"});
    int reopened = 0;
    const auto token = std::make_shared<int>(0);
    const auto registration = hearthcore::desktop::applicationWillReopen().addHandler(
        token, [&](int &, const hearthcore::Unit &) { ++reopened; });

    window->show();
    windows.calls.clear();
    EXPECT_TRUE(app->reopen());
    EXPECT_EQ(reopened, 0);
    EXPECT_TRUE(windows.calls.empty());

    window->hide();  // closed, the app still running
    EXPECT_TRUE(app->reopen());
    EXPECT_EQ(reopened, 1);
    EXPECT_EQ(windows.calls, std::vector<std::string>{"makeKeyAndOrderFront mainWindow"});
}

TEST_F(Shell, ForwardedLinksReachTheMainWindowAndOtherSchemesDoNothing) {
    const auto app = makeApp();
    app->didFinishLaunching();
    windows.calls.clear();
    auto *starting = dynamic_cast<StartingWindowController *>(app->mainWindowController());
    ASSERT_TRUE(starting);

    app->handleForwardedLaunch({"https://quenlock.example/edit?item=0B8E3D2A-1C2D-4E5F-8A9B-0C1D2E3F4A5B", "t1"});
    EXPECT_EQ(app->refusedLinks(), 1);
    EXPECT_TRUE(windows.calls.empty()) << "a refused link brings nothing to the front";

    app->handleForwardedLaunch({"QUENLOCK://edit?item=0B8E3D2A-1C2D-4E5F-8A9B-0C1D2E3F4A5B", "t2"});
    EXPECT_EQ(windows.calls, std::vector<std::string>{"makeKeyAndOrderFront mainWindow"});
    EXPECT_EQ(starting->pendingVaultRequests().editVaultItem, "0B8E3D2A-1C2D-4E5F-8A9B-0C1D2E3F4A5B");
    EXPECT_STREQ(std::getenv("XDG_ACTIVATION_TOKEN"), "t2");

    app->handleForwardedLaunch({"quenlock://new?type=other", ""});
    EXPECT_EQ(starting->pendingVaultRequests().createNewVaultItem, std::nullopt);
    app->handleForwardedLaunch({"quenlock://settings", ""});
    EXPECT_TRUE(starting->pendingVaultRequests().showSettings);
    EXPECT_EQ(app->refusedLinks(), 1);
}

TEST_F(Shell, CriticalAlertsHaveTheirTextsAndButtonsAndAnswerByButton) {
    const struct {
        std::optional<CriticalError> error;
        QString message;
        QStringList buttons;
    } cases[] = {
        {CriticalError::keychainSecAuthError, "Grr! The Secret Service keyring needs to be re-authenticated", {"Quit"}},
        {CriticalError::installPermissionDenied, "Grr! Looks like you're not the administrator", {"Quit", "Help"}},
        {std::nullopt, "Grr! Something went wrong", {"Quit", "Help"}},
    };
    for (const auto &c : cases) {
        const auto alert = QLAlertFactory::alert(c.error);
        EXPECT_EQ(alert->messageText(), c.message);
        EXPECT_EQ(alert->buttonTitles(), c.buttons);
        EXPECT_FALSE(alert->messageText().contains("Apple")) << "no other platform's keychain is named";
        EXPECT_TRUE(alert->buttons().front()->isDefault());
    }
    EXPECT_EQ(QLAlertFactory::alert(QLAlertKind::general)->informativeText(),
              "Quenlock ran into a problem, try restarting the app");
    EXPECT_TRUE(QLAlertFactory::makeAlert("m", "i", {})->buttons().empty());

    for (const auto &[button, response] : {std::pair{0, 1000}, {1, 1001}}) {
        const auto alert = QLAlertFactory::alert(QLAlertKind::general);
        QTimer::singleShot(0, alert.get(), [&alert, button = button] { alert->buttons()[button]->click(); });
        EXPECT_EQ(alert->runModal(), response);
    }
    const auto closed = QLAlertFactory::alert(CriticalError::installPermissionDenied);
    QTimer::singleShot(0, closed.get(), [&closed] { closed->reject(); });
    EXPECT_EQ(closed->runModal(), 1000) << "closing the alert is its first answer";
}

class RecordingOwner final : public SubWindowControllerDelegate {
public:
    void removeModalWindowController(SubWindowController &controller) override { removed.push_back(&controller); }
    std::vector<SubWindowController *> removed;
};

class Page final : public quenlock::ViewController {
protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override {
        auto view = std::make_unique<hearthcore::desktop::QLView>();
        view->resize(300, 200);
        return view;
    }
};

TEST_F(Shell, ModalSubWindowsEndOnEscapeOrTheirCodeAndTellTheirOwner) {
    QWidget owner;
    owner.setGeometry(100, 100, 800, 600);
    owner.show();
    RecordingOwner list;

    SubWindowController modal(std::make_shared<Page>(), "Quenlock");
    modal.setDelegate(&list);
    EXPECT_EQ(modal.windowMode(), WindowMode::subwindow);
    EXPECT_EQ(modal.frameAutosaveName(), WindowController::kSubWindowAutoSaveName);
    EXPECT_FALSE(modal.isResizable());
    EXPECT_EQ(modal.stackedViewControllers().size(), 1u);
    SubWindow *window = modal.subWindow();
    QTimer::singleShot(0, window, [window] { QTest::keyRelease(window, Qt::Key_Escape); });
    EXPECT_EQ(modal.show(&owner, true), 0);
    EXPECT_FALSE(window->isVisible());
    ASSERT_FALSE(list.removed.empty());
    EXPECT_EQ(list.removed.front(), &modal);

    SubWindowController coded(std::make_shared<Page>(), "");
    QTimer::singleShot(0, coded.subWindow(), [&coded] { coded.subWindow()->close(7); });
    EXPECT_EQ(coded.show(&owner, true), 7) << "a closing without a delegate still ends the loop";
    // Centred on the owner's frame, not on the screen.
    const QRect frame = coded.subWindow()->frameGeometry();
    const QRect around = owner.frameGeometry();
    EXPECT_NEAR(frame.x() + frame.width() / 2, around.x() + around.width() / 2, 1) << frame.x() << " " << around.x();
    EXPECT_NEAR(frame.y() + frame.height() / 2, around.y() + around.height() / 2, 1) << frame.y() << " " << around.y();
}

TEST_F(Shell, AttachedSubWindowsBelongToTheirOwnerAndEscapeLeavesThemOpen) {
    QWidget owner;
    owner.setGeometry(100, 100, 800, 600);
    owner.show();
    RecordingOwner list;
    SubWindowController attached(std::make_shared<Page>(), "Quenlock");
    attached.setDelegate(&list);
    EXPECT_EQ(attached.show(&owner, false, &windows), 0);
    SubWindow *window = attached.subWindow();
    EXPECT_EQ(window->parentWidget(), &owner);
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(windows.calls.back(), "makeKeyAndOrderFront subWindow");
    const QPoint placed = window->pos();

    QTest::keyRelease(window, Qt::Key_Escape);
    EXPECT_TRUE(list.removed.empty());
    window->show();
    attached.show(&owner, false, &windows);
    EXPECT_EQ(window->pos(), placed) << "a shown sub-window keeps its place";
    window->close(0);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(list.removed.empty());
    EXPECT_EQ(list.removed.back(), &attached);
}

// Holds the controller as the main window does, and lets it go the moment it hears of the close.
class DroppingOwner final : public SubWindowControllerDelegate {
public:
    void removeModalWindowController(SubWindowController &) override {
        ++told;
        held.reset();
    }
    std::shared_ptr<SubWindowController> held;
    int told = 0;
};

TEST_F(Shell, AnOwnerMayLetItsSubWindowGoAsItHearsOfTheClose) {
    QWidget owner;
    owner.show();
    const std::pair<const char *, std::function<void(SubWindow &)>> ways[] = {
        {"its own close", [](SubWindow &window) { window.close(0); }},
        {"a plain close", [](SubWindow &window) { window.QWidget::close(); }},
    };
    for (const auto &[way, close] : ways) {
        SCOPED_TRACE(way);
        DroppingOwner list;
        list.held = std::make_shared<SubWindowController>(std::make_shared<Page>(), "Quenlock");
        list.held->setDelegate(&list);
        list.held->show(&owner, false);
        const QPointer<SubWindow> window = list.held->subWindow();
        close(*window);
        EXPECT_EQ(list.held, nullptr);
        EXPECT_EQ(window, nullptr) << "gone with its controller";
        EXPECT_EQ(list.told, 1);
    }
}

TEST_F(Shell, AnOwnerGoingFirstTakesItsAttachedSubWindowWithIt) {
    auto first = std::make_unique<QWidget>();
    first->show();
    SubWindowController attached(std::make_shared<Page>(), "Quenlock");
    attached.show(first.get(), false);
    time.settle();
    first.reset();
    EXPECT_EQ(attached.window(), nullptr);
}

TEST_F(Shell, AnAttachedSubWindowWithTheKeyboardGivesItBackToItsOwnerAsItCloses) {
    // Offscreen nothing else hands the keyboard on, as where no window manager runs.
    QWidget owner, elsewhere;
    for (QWidget *window : {&owner, &elsewhere}) window->show();
    const auto closed = [&](bool keyboardElsewhere) {
        SubWindowController attached(std::make_shared<Page>(), "Quenlock");
        attached.show(&owner, false);
        SubWindow *window = attached.subWindow();
        EXPECT_TRUE(time.advanceUntil([&] { return QApplication::activeWindow() == window; }, 2.0));
        if (keyboardElsewhere) {
            elsewhere.activateWindow();
            EXPECT_TRUE(time.advanceUntil([&] { return QApplication::activeWindow() == &elsewhere; }, 2.0));
        }
        window->close(0);
        time.advanceUntil([&] { return QApplication::activeWindow() != window; }, 2.0);
        time.settle();
        return QApplication::activeWindow();
    };
    EXPECT_EQ(closed(false), &owner);
    EXPECT_EQ(closed(true), &elsewhere) << "the keyboard is left where it is";
}

}  // namespace
