// The backup kit in the app's windows over fake services: after sign-up the main window leads through it and on
// to the onboarding, back returns a screen, and the PDF is gone when the vault locks or the window closes; asked
// for later, the kit's own sub-window hides skip and closes when the kit is done, taking the PDF with it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "Hearthcore/Desktop/Testing/RecordingFakes.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Desktop/Windows/Storyboard.h"
#include "Quenlock/Screens/BackupKit/CreateBackupKitWindowController.h"
#include "Quenlock/Shell/MainWindowController.h"
#include "tests/Quenlock/Screens/BackupKit/backup_kit_fakes.h"

namespace {

using namespace hearthcore;
using namespace quenlock;
using namespace quenlock::testing;
using hearthcore::desktop::QLButton;
namespace fs = std::filesystem;

class IdleLink final : public AgentLink {
public:
    Future<Unit> startAgent() override { return pending.future(); }
    Event<std::pair<AgentStatus, AgentStatus>> &onAgentStatusChanged() override { return changed; }
    Promise<Unit> pending;
    Event<std::pair<AgentStatus, AgentStatus>> changed;
};

class BackupKitFlowTest : public ::testing::Test {
public:
    BackupKitFlowTest() {
        desktop::testApplication();
        registerBackupKitScreens(desktop::Storyboard::named(kBackupKitStoryboardName), world.services());
        OnboardingServices onboarding;
        onboarding.orvenelService = world.orvenel;
        onboarding.onBoardingService = world.onBoarding;
        registerOnboardingScreens(desktop::Storyboard::named(kOnboardingStoryboardName), onboarding);
        world.account->status = VaultStatus::unlocked;
        container->registerInstance<AccountService>(world.account);
        container->registerInstance<OnBoardingService>(world.onBoarding);
        container->registerInstance<OrvenelService>(world.orvenel);
        reopen();
    }
    // A new main window, as after a new start.
    void reopen() {
        MainWindowController::Dependencies dependencies;
        dependencies.agent = std::make_shared<IdleLink>();
        dependencies.container = container;
        dependencies.windows = &windows;
        dependencies.urls = &urls;
        dependencies.clock = time.clock();
        dependencies.runAlert = [](QLAlert &) { return QLAlert::kFirstButtonResponse; };
        dependencies.backupKitsFolder = world.root();
        window = std::make_unique<MainWindowController>(std::move(dependencies));
        window->window()->show();
        QApplication::setActiveWindow(window->window());
    }

    template <class T>
    std::shared_ptr<T> top() {
        return std::dynamic_pointer_cast<T>(window->topScreen());
    }
    template <class T>
    std::shared_ptr<T> slidTo() {
        if (!time.advanceUntil([&] { return top<T>() && top<T>()->view()->isVisible(); }, 3.0)) return nullptr;
        if (!time.advanceUntil([&] { return !window->window()->findChild<QWidget *>("transitionCover"); }, 3.0))
            return nullptr;
        return top<T>();
    }
    // The onboarding's first screen follows the kit.
    bool importOffered() {
        return time.advanceUntil(
            [&] {
                auto shown = top<OnboardingViewController>();
                return shown && shown->screenType == OnboardingScreenType::importScreen;
            },
            3.0);
    }
    // The kit printed from the main window: the keep-safe screen on top, holding the PDF.
    std::shared_ptr<KeepBackupKitSafeController> printed() {
        window->showPrepareBackupKit();
        auto prepare = slidTo<PrepareBackupKitController>();
        if (!prepare) return nullptr;
        QTest::mouseClick(prepare->printButton(), Qt::LeftButton);
        time.settle();
        return slidTo<KeepBackupKitSafeController>();
    }

    desktop::TestTime time;
    KitWorld world;
    std::shared_ptr<ServiceContainer> container = std::make_shared<ServiceContainer>();
    desktop::RecordingWindowSystem windows;
    desktop::RecordingUrlOpener urls;
    std::unique_ptr<MainWindowController> window;
};

TEST_F(BackupKitFlowTest, AfterSignUpTheKitLeadsOnToTheOnboardingAndBackReturnsAScreen) {
    window->showPrepareBackupKit();
    auto prepare = slidTo<PrepareBackupKitController>();
    ASSERT_NE(prepare, nullptr);
    EXPECT_TRUE(prepare->skipButton()->isVisible());
    QTest::mouseClick(prepare->writeItDownButton(), Qt::LeftButton);
    auto writeDown = slidTo<QuenlockBackupKitController>();
    ASSERT_NE(writeDown, nullptr);
    QTest::mouseClick(writeDown->backButton(), Qt::LeftButton);
    ASSERT_EQ(slidTo<PrepareBackupKitController>(), prepare);
    QTest::mouseClick(prepare->writeItDownButton(), Qt::LeftButton);
    writeDown = slidTo<QuenlockBackupKitController>();
    ASSERT_NE(writeDown, nullptr);
    QTest::mouseClick(writeDown->nextButton(), Qt::LeftButton);
    EXPECT_TRUE(importOffered());

    // Skipped, the kit leads there too.
    window->showPrepareBackupKit();
    prepare = slidTo<PrepareBackupKitController>();
    ASSERT_NE(prepare, nullptr);
    QTest::mouseClick(prepare->skipButton(), Qt::LeftButton);
    EXPECT_TRUE(importOffered());
}

TEST_F(BackupKitFlowTest, ThePrintedKitIsGoneAfterKeepSafeAfterBackWhenTheVaultLocksAndWhenTheWindowCloses) {
    const struct {
        const char *way;
        std::function<void(BackupKitFlowTest &, KeepBackupKitSafeController &)> leave;
    } cases[] = {
        {"kept safe", [](auto &, auto &keep) { QTest::mouseClick(keep.nextButton(), Qt::LeftButton); }},
        {"back", [](auto &, auto &keep) { QTest::mouseClick(keep.backButton(), Qt::LeftButton); }},
        {"locked", [](auto &t, auto &) { t.window->applyVaultStatusChange(VaultStatus::locked); }},
        {"window closed", [](auto &t, auto &) { t.window->window()->close(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.way);
        reopen();
        auto keep = printed();
        ASSERT_NE(keep, nullptr);
        ASSERT_NE(keep->pdfFile(), nullptr);
        const fs::path path = keep->pdfFile()->path();
        ASSERT_TRUE(fs::exists(path));
        // Only the window holds the screen now, as in the app: what its buttons lead to may release it.
        KeepBackupKitSafeController *shown = keep.get();
        keep.reset();
        c.leave(*this, *shown);
        time.settle();
        EXPECT_FALSE(fs::exists(path));
        EXPECT_EQ(world.kitFolders(), 0);
    }
}

TEST_F(BackupKitFlowTest, TheKitsOwnSubWindowHidesSkipAndClosesWithThePdfWhenDone) {
    for (const bool closedByHand : {false, true}) {
        SCOPED_TRACE(closedByHand ? "closed by hand" : "kept safe");
        window->showCreateBackupKitWindow();
        ASSERT_EQ(window->modalWindowControllers().size(), 1u);
        auto kit = std::dynamic_pointer_cast<CreateBackupKitWindowController>(window->modalWindowControllers()[0]);
        ASSERT_NE(kit, nullptr);
        auto prepare = std::dynamic_pointer_cast<PrepareBackupKitController>(kit->topScreen());
        ASSERT_NE(prepare, nullptr);
        EXPECT_FALSE(prepare->skipButton()->isVisible());
        QTest::mouseClick(prepare->printButton(), Qt::LeftButton);
        time.settle();
        ASSERT_TRUE(time.advanceUntil(
            [&] { return std::dynamic_pointer_cast<KeepBackupKitSafeController>(kit->topScreen()) != nullptr; }, 3.0));
        auto keep = std::dynamic_pointer_cast<KeepBackupKitSafeController>(kit->topScreen());
        const fs::path path = keep->pdfFile()->path();
        QPointer<QLButton> next = keep->nextButton();
        keep.reset();
        prepare.reset();
        time.advance(1.0);
        if (closedByHand) {
            kit->window()->close();
        } else {
            QTest::mouseClick(next, Qt::LeftButton);
        }
        time.settle();
        EXPECT_FALSE(fs::exists(path));
        EXPECT_TRUE(window->modalWindowControllers().empty());
        EXPECT_FALSE(kit->window()->isVisible());
    }
}

}  // namespace
