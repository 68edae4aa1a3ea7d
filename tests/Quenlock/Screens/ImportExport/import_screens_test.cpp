// The import screens offscreen over a scripted importer: the review shows the rows it was preloaded with (the
// source column hidden for a CSV file, the vault's rows unticked), imports the ticked rows batch by batch with the
// button disabled meanwhile, shows a failure with its cause and stays usable; the CSV step takes a dropped CSV file
// and refuses another; the flow reads the file, shows the review or the step's error, and ends once after the
// celebration.
#include <gtest/gtest.h>

#include <QMimeData>
#include <QTest>
#include <thread>

#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Quenlock/Screens/ImportExport/InAppImportWindowController.h"
#include "tests/Quenlock/Screens/ImportExport/import_fakes.h"
#include "tests/Screens/screen_fakes.h"

namespace {

using namespace hearthcore;
using namespace quenlock;
using namespace quenlock::import_testing;

class Recorder final : public QObject, public ImportLoginsControllerDelegate {
public:
    void importLoginsControllerDidSkip(ImportLoginsController &) override { calls.push_back("skip"); }
    void importLoginsControllerDidGoBack(ImportLoginsController &) override { calls.push_back("back"); }
    void importLoginsControllerDidImport(ImportLoginsController &, const std::set<VaultItemType> &made) override {
        calls.push_back("imported");
        kinds = made;
    }
    std::vector<std::string> calls;
    std::set<VaultItemType> kinds;
};

class ImportScreensTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { desktop::testApplication(); }

    // Serves the main queue until `done`, also for work a background thread hands it.
    void waitFor(const std::function<bool()> &done) {
        for (int i = 0; i < 1000 && !done(); ++i) {
            time.settle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        time.settle();
        ASSERT_TRUE(done());
    }

    std::shared_ptr<ImportLoginsController> review(std::vector<UnimportedItemPtr> rows,
                                                   ImportSource source = ImportSource::CSV) {
        auto screen = std::make_shared<ImportLoginsController>(world.services());
        screen->setDelegate(&recorder);
        screen->importSource = source;
        auto done = screen->preloadItems(Future<std::vector<UnimportedItemPtr>>::succeeded(std::move(rows)), 0);
        waitFor([&] { return done.isCompleted(); });
        screen->view();
        return screen;
    }

    desktop::TestTime time;
    ImportWorld world;
    Recorder recorder;
};

TEST_F(ImportScreensTest, TheReviewShowsItsRowsAndImportsTheTickedOnesInBatches) {
    auto kept = std::make_shared<LoginItemMetadata>("Forum", "ana", "forum.example.org");
    world.vault->items = {
        std::make_shared<LoginItem>("vault-1", "forum-item", "k", nullptr, kept, screens_test::someContent())};
    auto screen =
        review({login("Bank"), login("Forum", "ana", "https://forum.example.org"), login("Mail"), note("Memo", "m")});
    screen->batchSize = 2;
    QTableView &table = *screen->tableView();
    EXPECT_TRUE(table.isColumnHidden(ImportRowsModel::sourceColumn));
    EXPECT_EQ(table.model()->rowCount(), 4);
    EXPECT_EQ(table.model()->index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(screen->addButton()->text().toStdString(), "Import 3 Items");
    EXPECT_FALSE(screen->existingLabel()->isHidden());
    EXPECT_FALSE(screen->allCheckBox()->isChecked());

    // Unticking a row through the table.
    ASSERT_TRUE(table.model()->setData(table.model()->index(2, 0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(screen->addButton()->text().toStdString(), "Import 2 Items");

    QTest::mouseClick(screen->addButton(), Qt::LeftButton);
    time.settle();
    ASSERT_EQ(world.csv->imported.size(), 1U);
    EXPECT_FALSE(screen->addButton()->isEnabled());
    EXPECT_FALSE(screen->backButton()->isEnabled());
    EXPECT_FALSE(screen->progressBar()->isHidden());
    EXPECT_FALSE(table.model()->flags(table.model()->index(0, 0)) & Qt::ItemIsUserCheckable);
    QTest::mouseClick(screen->addButton(), Qt::LeftButton);  // disabled: nothing more is sent
    time.settle();
    EXPECT_EQ(world.csv->imported.size(), 1U);
    ASSERT_EQ(world.csv->imported[0].size(), 2U);
    EXPECT_EQ(world.csv->imported[0][0]->name(), "Bank");
    EXPECT_EQ(world.csv->imported[0][1]->name(), "Memo");
    world.csv->answer.success(
        std::vector<VaultItemPtr>{screens_test::makeLogin("Bank"), screens_test::makeNote("Memo")});
    waitFor([&] { return !recorder.calls.empty(); });
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"imported"});
    EXPECT_EQ(recorder.kinds, (std::set<VaultItemType>{VaultItemType::loginItem, VaultItemType::noteItem}));
}

TEST_F(ImportScreensTest, AFailedBatchIsShownWithItsCauseAndTheScreenStaysUsable) {
    auto screen = review({login("A"), login("B"), login("C")}, ImportSource::Chrome);
    EXPECT_FALSE(screen->tableView()->isColumnHidden(ImportRowsModel::sourceColumn));
    EXPECT_EQ(screen->tableView()->model()->index(0, ImportRowsModel::sourceColumn).data().toString().toStdString(),
              "CSV");
    screen->batchSize = 2;
    // The browser's rows go to the browser's importer: none here, which fails the import at once.
    QTest::mouseClick(screen->addButton(), Qt::LeftButton);
    time.settle();
    EXPECT_TRUE(world.csv->imported.empty());
    EXPECT_FALSE(screen->errorLabel()->isHidden());
    EXPECT_NE(screen->errorLabel()->text().toStdString().find("No import service"), std::string::npos);
    EXPECT_TRUE(screen->addButton()->isEnabled());

    screen->importSource = ImportSource::CSV;
    QTest::mouseClick(screen->addButton(), Qt::LeftButton);
    time.settle();
    world.csv->answer.success(std::vector<VaultItemPtr>{});
    waitFor([&] { return world.csv->imported.size() == 2; });
    world.csv->answer.failure(SharedError::generalError("the helper went away."));
    waitFor([&] { return !screen->presenter().isRunning(); });
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_NE(screen->errorLabel()->text().toStdString().find("2 of 3 items were imported"), std::string::npos)
        << screen->errorLabel()->text().toStdString();
    EXPECT_NE(screen->errorLabel()->text().toStdString().find("the helper went away."), std::string::npos);
    EXPECT_EQ(screen->addButton()->text().toStdString(), "Import 1 Item");
    EXPECT_TRUE(screen->addButton()->isEnabled());
    EXPECT_TRUE(screen->backButton()->isEnabled());
    QTest::mouseClick(screen->backButton(), Qt::LeftButton);
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"back"});
}

TEST_F(ImportScreensTest, TheDetailsPopoverFollowsThePointerAndClosesAfterItLeaves) {
    auto screen = review({login("Bank", "ana", "https://bank.example.org", "s3cret-pass"), card("Visa")});
    screen->view()->resize(ImportLoginsController::kSize);
    screen->view()->show();
    time.settle();
    screen->showPopover(0);
    ASSERT_NE(screen->popover(), nullptr);
    EXPECT_TRUE(screen->popover()->isVisible());
    for (auto *label : screen->popover()->findChildren<QLabel *>())
        EXPECT_EQ(label->text().toStdString().find("s3cret"), std::string::npos) << label->text().toStdString();
    screen->showPopover(-1);  // no row: nothing changes
    EXPECT_TRUE(screen->popover()->isVisible());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(screen->tableView()->viewport(), &leave);
    time.advance(0.05);
    EXPECT_TRUE(screen->popover()->isVisible());
    screen->showPopover(1);  // another info cell in time: moved, not closed
    time.advance(0.2);
    EXPECT_TRUE(screen->popover()->isVisible());
    QCoreApplication::sendEvent(screen->tableView()->viewport(), &leave);
    waitFor([&] { return !screen->popover()->isVisible(); });
    screen->view()->hide();
}

TEST_F(ImportScreensTest, TheDropAreaTakesTheFirstCsvFileOnly) {
    DragDropBox box;
    box.resize(420, 170);
    std::vector<QString> received;
    std::vector<bool> highlights;
    QObject::connect(&box, &DragDropBox::fileReceived, [&](const QString &path) { received.push_back(path); });
    QObject::connect(&box, &DragDropBox::receivingDragChanged, [&](bool on) { highlights.push_back(on); });
    const auto drop = [&](QList<QUrl> urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&box, &enter);
        const bool accepted = enter.isAccepted();
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&box, &dropped);
        return accepted;
    };
    EXPECT_TRUE(drop({QUrl::fromLocalFile("/tmp/a.CSV"), QUrl::fromLocalFile("/tmp/b.csv")}));
    EXPECT_FALSE(drop({QUrl::fromLocalFile("/tmp/notes.txt")}));
    EXPECT_EQ(received, std::vector<QString>{QStringLiteral("/tmp/a.CSV")});
    EXPECT_EQ(highlights, (std::vector<bool>{true, false}));
    EXPECT_FALSE(box.receivingDrag());

    // The browse button hands on the dialog's file; a dialog left without one hands on nothing.
    std::optional<QString> chosen = QStringLiteral("/tmp/chosen.csv");
    box.chooseFile = [&](QWidget *) { return chosen; };
    QTest::mouseClick(box.browseButton(), Qt::LeftButton);
    chosen.reset();
    QTest::mouseClick(box.browseButton(), Qt::LeftButton);
    EXPECT_EQ(received.size(), 2U);
    EXPECT_EQ(received.back().toStdString(), "/tmp/chosen.csv");
}

TEST_F(ImportScreensTest, TheFlowReadsTheFileShowsTheReviewOrTheErrorAndEndsOnce) {
    std::vector<std::string> calls;
    std::function<void()> celebrated;
    ImportFlow::Hooks hooks;
    std::vector<std::shared_ptr<ViewController>> pushed;
    hooks.push = [&](const std::shared_ptr<ViewController> &screen) { pushed.push_back(screen); };
    hooks.pop = [&] { calls.push_back("pop"); };
    hooks.end = [&] { calls.push_back("end"); };
    hooks.celebrate = [&](const std::vector<AchievementID> &ids, std::function<void()> completion) {
        calls.push_back("celebrate " + std::to_string(ids.size()));
        celebrated = std::move(completion);
    };
    ImportFlow flow(world.services(), hooks, false);
    flow.csvDelayMs = 0;
    auto step = flow.makeCsvStep();
    step->view();
    EXPECT_TRUE(step->skipButton()->isHidden());

    // A file that cannot be read: the step shows why and offers Try Again.
    step->receiveFile(QStringLiteral("/tmp/broken.csv"));
    EXPECT_EQ(step->state(), CsvStepState::loading);
    EXPECT_TRUE(step->backButton()->isHidden());
    ASSERT_EQ(world.csv->paths, std::vector<std::string>{"/tmp/broken.csv"});
    world.csv->rows.failure(SharedError::importError(ImportError::failedParseNoHeaders));
    waitFor([&] { return step->state() == CsvStepState::invalidFile; });
    EXPECT_TRUE(pushed.empty());
    EXPECT_NE(step->errorLabel()->text().toStdString().find("headers"), std::string::npos);
    QTest::mouseClick(step->tryAgainButton(), Qt::LeftButton);
    EXPECT_EQ(step->state(), CsvStepState::initial);

    // A good file: the review comes and the step is ready again behind it.
    step->receiveFile(QStringLiteral("/tmp/good.csv"));
    world.csv->rows.success({card("Visa"), note("Memo", "m")});
    EXPECT_TRUE(step->spinner()->isSpinning());
    waitFor([&] { return !pushed.empty(); });
    EXPECT_EQ(step->state(), CsvStepState::initial);
    EXPECT_FALSE(step->spinner()->isSpinning()) << "the ring stops once the file is read";
    auto review = std::dynamic_pointer_cast<ImportLoginsController>(pushed[0]);
    ASSERT_NE(review, nullptr);
    review->view();
    QTest::mouseClick(review->addButton(), Qt::LeftButton);
    time.settle();
    world.csv->answer.success(
        std::vector<VaultItemPtr>{screens_test::makeCard("Visa"), screens_test::makeNote("Memo")});
    waitFor([&] { return celebrated != nullptr; });
    EXPECT_EQ(calls, std::vector<std::string>{"celebrate 3"});
    // However often the celebration says it is over, the flow ends once.
    celebrated();
    celebrated();
    EXPECT_EQ(calls, (std::vector<std::string>{"celebrate 3", "end"}));

    // Back on the step leaves it.
    QTest::mouseClick(step->backButton(), Qt::LeftButton);
    time.settle();
    EXPECT_EQ(calls.back(), "pop");
}

}  // namespace

namespace {

// Holds the window as the main window does, and lets it go when the window says it closes.
class OwningWindow final : public quenlock::SubWindowControllerDelegate {
public:
    void removeModalWindowController(quenlock::SubWindowController &) override {
        removed.push_back("closed");
        window.reset();
    }
    std::shared_ptr<quenlock::InAppImportWindowController> window;
    std::vector<std::string> removed;
};

TEST_F(ImportScreensTest, TheImportWindowCelebratesOnItselfThenClosesAndClosesOnBackFromItsFirstScreen) {
    for (bool imported : {true, false}) {
        OwningWindow owner;
        auto celebration = std::make_shared<quenlock::ViewController>();
        std::function<void()> celebrated;
        owner.window = InAppImportWindowController::create(
            world.services(),
            [&](const std::vector<AchievementID> &,
                std::function<void()> done) -> std::shared_ptr<quenlock::ViewController> {
                celebrated = std::move(done);
                return celebration;
            });
        owner.window->setDelegate(&owner);
        owner.window->flow().csvDelayMs = 0;
        owner.window->show(nullptr, false);
        time.settle();
        auto step = std::dynamic_pointer_cast<ImportCsvController>(owner.window->stackedViewControllers().front());
        ASSERT_NE(step, nullptr);
        if (imported) {
            step->receiveFile(QStringLiteral("/tmp/good.csv"));
            world.csv->rows.success({login("Bank")});
            waitFor([&] { return owner.window->stackedViewControllers().size() == 2; });
            auto review =
                std::dynamic_pointer_cast<ImportLoginsController>(owner.window->stackedViewControllers().back());
            ASSERT_NE(review, nullptr);
            time.advance(1.0);  // the slide
            review->addPressed();
            time.settle();
            ASSERT_EQ(world.csv->imported.size(), 1U);
            world.csv->answer.success(std::vector<VaultItemPtr>{screens_test::makeLogin("Bank")});
            // The celebration is the window's own screen until it is over.
            waitFor([&] { return owner.window->stackedViewControllers().back() == celebration; });
            ASSERT_TRUE(celebrated);
            EXPECT_TRUE(owner.removed.empty());
            celebrated();
        } else {
            QTest::mouseClick(step->backButton(), Qt::LeftButton);
        }
        waitFor([&] { return owner.window == nullptr; });
        EXPECT_FALSE(owner.removed.empty()) << imported;
    }
}

}  // namespace
