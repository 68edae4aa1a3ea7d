// The export window: what each stage shows, what an export's outcome leads to, the numbered names, and the
// window over fake services offscreen: the password first, then the export, its failures by cause, the password
// asked again by the helper, and closing, which leaves no file.
#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Desktop/Windows/Windows.h"
#include "Quenlock/Screens/ImportExport/ExportRules.h"
#include "tests/Quenlock/Screens/ImportExport/export_fakes.h"

namespace {

using namespace hearthcore;
using namespace quenlock;
using namespace quenlock::testing;

TEST(ExportRules, EachStageShowsItsTitleTextButtonsAndSpinner) {
    const QString warning =
        "Warning: Your passwords will be saved to a CSV file on your computer and no longer be "
        "encrypted.";
    const QString connection = "Sorry, something went wrong. Please check your internet connection and try again.";
    const struct {
        ExportStage stage;
        ExportFailure failure;
        QString title, info, warningPart;
        double titleTop;
        bool complete, close;
        QString action;
        double width;
        bool spinner;
    } cases[] = {
        {ExportStage::intro, ExportFailure::general, "Export Quenlock", warning, "Warning:", 40, false, false,
         "Export Anyway", 137, false},
        {ExportStage::exporting, ExportFailure::general, "Export Quenlock", warning, "Warning:", 40, false, false, "",
         137, true},
        {ExportStage::exportComplete, ExportFailure::general, "Export Complete", "", "", 90, true, false, "OK", 87,
         false},
        {ExportStage::exportFailed, ExportFailure::general, "Rawwr!", connection, connection, 40, false, true,
         "Try Again", 117, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title.toStdString() + " " + std::to_string(int(c.stage)));
        const auto look = exportStageLook(c.stage, c.failure);
        EXPECT_EQ(look.title, c.title);
        EXPECT_EQ(look.info, c.info);
        EXPECT_EQ(look.infoHidden(), c.info.isEmpty());
        EXPECT_EQ(look.warningPart, c.warningPart);
        EXPECT_EQ(look.titleTop, c.titleTop);
        EXPECT_EQ(look.completeMascot, c.complete);
        EXPECT_EQ(look.closeShown, c.close);
        EXPECT_EQ(look.actionTitle, c.action);
        EXPECT_EQ(look.actionEnabled(), !c.action.isEmpty());
        EXPECT_EQ(look.actionWidth, c.width);
        EXPECT_EQ(look.spinnerShown, c.spinner);
    }
}

TEST(ExportRules, AFailureSaysItsCauseAndAnOutcomeLeadsOn) {
    const struct {
        const char *what;
        Result<std::string> result;
        ExportOutcome outcome;
        ExportFailure failure;
        const char *says;
    } cases[] = {
        {"written", std::string("/d/quenlock_export.csv"), ExportOutcome::complete, ExportFailure::general, ""},
        {"no space", SharedError::exportError(ExportError::noSpace), ExportOutcome::failed, ExportFailure::noSpace,
         "not enough space"},
        {"no permission", SharedError::exportError(ExportError::noPermission), ExportOutcome::failed,
         ExportFailure::noPermission, "permissions"},
        {"unreadable items", SharedError::exportError(ExportError::decryptionError), ExportOutcome::failed,
         ExportFailure::general, "internet connection"},
        {"web service", SharedError::apiError(ApiError::forbidden), ExportOutcome::failed, ExportFailure::general,
         "internet connection"},
        {"proof refused", SharedError::exportError(ExportError::freshProofNeeded), ExportOutcome::passwordAgain,
         ExportFailure::general, ""},
        {"name taken", SharedError::exportError(ExportError::fileExists), ExportOutcome::nameTaken,
         ExportFailure::general, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(exportOutcomeOf(c.result), c.outcome);
        if (c.result.isSuccess()) continue;
        EXPECT_EQ(exportFailureOf(c.result.error()), c.failure);
        if (*c.says) {
            EXPECT_TRUE(exportStageLook(ExportStage::exportFailed, c.failure).info.contains(c.says))
                << exportStageLook(ExportStage::exportFailed, c.failure).info.toStdString();
        }
    }
    EXPECT_TRUE(exportStageLook(ExportStage::exportFailed, ExportFailure::noFolder).info.contains("Downloads folder"));
}

TEST(ExportRules, AnExistingNameGetsTheNextFreeNumber) {
    EXPECT_EQ(exportFileName(1), "quenlock_export.csv");
    EXPECT_EQ(exportFileName(2), "quenlock_export 2.csv");
    const std::vector<QString> taken = {"/d/quenlock_export.csv", "/d/quenlock_export 2.csv",
                                        "/d/quenlock_export 4.csv"};
    auto exists = [&](const QString &path) { return std::find(taken.begin(), taken.end(), path) != taken.end(); };
    EXPECT_EQ(freeExportNameNumber("/d", 1, exists), 3);
    EXPECT_EQ(freeExportNameNumber("/d", 4, exists), 5);
    EXPECT_EQ(freeExportNameNumber("/e", 1, exists), 1);
    EXPECT_EQ(freeExportNameNumber("/d", 1, [](const QString &) { return true; }), std::nullopt);
}

class ExportWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { desktop::testApplication(); }

    std::shared_ptr<ExportController> open() {
        auto screen = std::make_shared<ExportController>(world.services());
        screen->onCloseRequested([this] { ++closeRequests; });
        window.setContentViewController(screen);
        window.resize(ExportController::kSize);
        window.show();
        time.settle();
        return screen;
    }
    void authenticate(ExportController &screen, const QString &password) {
        auto lock = screen.authenticationController();
        ASSERT_NE(lock, nullptr);
        QTest::keyClicks(lock->passwordTextField(), password);
        QTest::keyClick(lock->passwordTextField(), Qt::Key_Return);
        time.advance(1.5);
    }
    void press(ExportController &screen) {
        screen.actionButtonPressed();
        time.settle();
    }
    QString downloaded(const char *name) const { return QDir(world.downloads()).filePath(name); }

    desktop::TestTime time;
    ExportWorld world;
    desktop::QLWindow window;
    int closeRequests = 0;
};

TEST_F(ExportWindowTest, ThePasswordComesFirstThenTheExportWritesAndShowsTheFile) {
    auto screen = open();
    EXPECT_EQ(screen->exportStage(), ExportStage::authentication);
    ASSERT_NE(screen->authenticationController(), nullptr);
    EXPECT_TRUE(screen->authenticationController()->authenticateOnly);

    // A wrong password keeps the lock screen and exports nothing.
    authenticate(*screen, "wrong");
    EXPECT_EQ(screen->exportStage(), ExportStage::authentication);
    EXPECT_NE(screen->authenticationController(), nullptr);
    screen->actionButtonPressed();
    EXPECT_TRUE(world.exporter->targets.empty());

    screen->authenticationController()->passwordTextField()->clear();
    authenticate(*screen, "right password");
    EXPECT_EQ(screen->exportStage(), ExportStage::intro);
    EXPECT_EQ(screen->authenticationController(), nullptr);
    EXPECT_EQ(screen->titleLabel()->text(), "Export Quenlock");
    EXPECT_EQ(screen->actionButton()->text(), "Export Anyway");
    EXPECT_TRUE(screen->infoLabel()->isVisible());
    EXPECT_FALSE(screen->closeButton()->isVisible());

    world.exporter->answers.push_back({.hold = true});
    press(*screen);
    EXPECT_EQ(screen->exportStage(), ExportStage::exporting);
    EXPECT_FALSE(screen->actionButton()->isEnabled());
    EXPECT_TRUE(screen->exportingIndicatorContainer()->isVisible());
    // The action does nothing while the export runs.
    press(*screen);
    ASSERT_EQ(world.exporter->targets.size(), 1u);
    EXPECT_EQ(QString::fromStdString(world.exporter->targets[0]), downloaded("quenlock_export.csv"));

    world.exporter->finish();
    time.settle();
    EXPECT_EQ(screen->exportStage(), ExportStage::exportComplete);
    EXPECT_EQ(screen->titleLabel()->text(), "Export Complete");
    EXPECT_FALSE(screen->infoLabel()->isVisible());
    EXPECT_EQ(screen->titleTop(), 90.0);
    EXPECT_FALSE(screen->exportingIndicatorContainer()->isVisible());
    EXPECT_EQ(world.revealed, std::vector<QString>{downloaded("quenlock_export.csv")});
    EXPECT_EQ(screen->actionButton()->text(), "OK");
    press(*screen);
    EXPECT_EQ(closeRequests, 1);
}

TEST_F(ExportWindowTest, ATakenNameIsNeverReplacedButNumbered) {
    auto screen = open();
    authenticate(*screen, "right password");
    QDir().mkpath(world.downloads());
    QFile existing(downloaded("quenlock_export.csv"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("an earlier export");
    existing.close();
    // The helper finds the second name taken meanwhile (made between the look and the export): the third is used.
    world.exporter->answers.push_back({SharedError::exportError(ExportError::fileExists)});
    press(*screen);
    ASSERT_EQ(world.exporter->targets.size(), 2u);
    EXPECT_EQ(QString::fromStdString(world.exporter->targets[0]), downloaded("quenlock_export 2.csv"));
    EXPECT_EQ(QString::fromStdString(world.exporter->targets[1]), downloaded("quenlock_export 3.csv"));
    EXPECT_EQ(screen->exportStage(), ExportStage::exportComplete);
    EXPECT_EQ(screen->exportedPath(), downloaded("quenlock_export 3.csv"));
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), "an earlier export");
}

TEST_F(ExportWindowTest, AFailureSaysWhyAndTryAgainExportsWithoutThePassword) {
    auto screen = open();
    authenticate(*screen, "right password");
    world.exporter->answers.push_back({SharedError::exportError(ExportError::noSpace)});
    press(*screen);
    EXPECT_EQ(screen->exportStage(), ExportStage::exportFailed);
    EXPECT_EQ(screen->titleLabel()->text(), "Rawwr!");
    EXPECT_TRUE(screen->infoLabel()->accessibleName().contains("not enough space"));
    EXPECT_TRUE(screen->closeButton()->isVisible());
    EXPECT_EQ(screen->actionButton()->text(), "Try Again");
    press(*screen);
    EXPECT_EQ(screen->exportStage(), ExportStage::exportComplete);
    EXPECT_EQ(world.account->checks.size(), 1u);
    EXPECT_EQ(world.exporter->targets.size(), 2u);

    // No Downloads folder: failed at once, nothing asked of the helper.
    world.noFolder = true;
    auto second = open();
    authenticate(*second, "right password");
    press(*second);
    EXPECT_EQ(second->exportStage(), ExportStage::exportFailed);
    EXPECT_TRUE(second->infoLabel()->accessibleName().contains("Downloads folder"));
    EXPECT_EQ(world.exporter->targets.size(), 2u);
    second->closeButtonPressed();
    EXPECT_EQ(closeRequests, 1);
}

TEST_F(ExportWindowTest, WhenTheHelperAsksForThePasswordAgainTheExportGoesOnOnceItIsGiven) {
    auto screen = open();
    authenticate(*screen, "right password");
    world.exporter->answers.push_back({SharedError::exportError(ExportError::freshProofNeeded)});
    press(*screen);
    EXPECT_EQ(screen->exportStage(), ExportStage::authentication);
    ASSERT_NE(screen->authenticationController(), nullptr);
    authenticate(*screen, "right password");
    EXPECT_EQ(screen->exportStage(), ExportStage::exportComplete);
    EXPECT_EQ(world.exporter->targets.size(), 2u);
    EXPECT_TRUE(QFile::exists(downloaded("quenlock_export.csv")));
}

TEST_F(ExportWindowTest, ClosingLeavesNoFileAndCancellingThePasswordExportsNothing) {
    // Closed while the export runs: the export is cancelled.
    auto screen = open();
    authenticate(*screen, "right password");
    world.exporter->answers.push_back({.hold = true});
    press(*screen);
    screen->windowWillClose();
    time.settle();
    EXPECT_EQ(world.exporter->cancels, 1);
    EXPECT_FALSE(QFile::exists(downloaded("quenlock_export.csv")));

    // The export ended well all the same after the close: its file is removed.
    auto late = open();
    authenticate(*late, "right password");
    world.exporter->answers.push_back({.hold = true});
    world.exporter->cancelComesTooLate = true;
    press(*late);
    late->windowWillClose();
    EXPECT_EQ(world.exporter->cancels, 2);
    world.exporter->finish();
    time.settle();
    EXPECT_FALSE(QFile::exists(downloaded("quenlock_export.csv")));
    // And the window's controller gone before the end likewise.
    auto gone = open();
    authenticate(*gone, "right password");
    world.exporter->answers.push_back({.hold = true});
    press(*gone);
    window.setContentViewController(nullptr);
    gone.reset();
    world.exporter->finish();
    time.settle();
    EXPECT_FALSE(QFile::exists(downloaded("quenlock_export.csv")));

    // Cancel on the lock screen closes the window without exporting.
    const int before = static_cast<int>(world.exporter->targets.size());
    auto cancelled = open();
    cancelled->authenticationController()->cancelButtonPressed();
    time.advance(0.5);
    EXPECT_EQ(closeRequests, 1);
    EXPECT_EQ(static_cast<int>(world.exporter->targets.size()), before);
}

}  // namespace
