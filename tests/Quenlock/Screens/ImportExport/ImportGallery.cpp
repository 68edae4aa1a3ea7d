// The import screens: the CSV step in each state (inside onboarding and in the import window), the review of a CSV
// file and of the browser's rows (with a row cut short and one the vault holds), while importing and after a failed
// import, and the details popover of a login, a card cut short and a note.
#include <chrono>
#include <thread>

#include "Quenlock/Screens/ImportExport/ImportCsvController.h"
#include "Quenlock/Screens/ImportExport/ImportLoginsController.h"
#include "tests/Gallery/Gallery.h"
#include "tests/Quenlock/Screens/ImportExport/import_fakes.h"
#include "tests/Screens/screen_fakes.h"

namespace hearthcore::gallery {
namespace {

using namespace quenlock;
using namespace quenlock::import_testing;

struct StepOwner {
    std::shared_ptr<ImportCsvController> step;
};

std::function<GalleryShot(GalleryStage &)> csvStep(bool onboarding) {
    return [onboarding](GalleryStage &) {
        auto owner = std::make_shared<StepOwner>();
        owner->step = std::make_shared<ImportCsvController>();
        owner->step->onboarding = onboarding;
        return GalleryShot{owner->step->view(), owner};
    };
}

std::function<void(GalleryStage &, GalleryShot &)> stepState(CsvStepState state, SharedError error) {
    return [state, error](GalleryStage &stage, GalleryShot &shot) {
        ImportCsvController &step = *std::static_pointer_cast<StepOwner>(shot.owner)->step;
        if (state == CsvStepState::loading) step.receiveFile(QStringLiteral("/home/ana/export.csv"));
        if (state == CsvStepState::invalidFile) step.showInvalidFileState(error);
        stage.time.advance(1.0);
        stage.time.settle();
    };
}

struct ReviewOwner {
    ImportWorld world;
    std::shared_ptr<ImportLoginsController> review;
};

std::vector<UnimportedItemPtr> someRows(ImportSource source) {
    auto chrome = [source](UnimportedItemPtr row) {
        if (source == ImportSource::CSV) return row;
        return UnimportedItem::login(row->name(), row->username(), row->loginUrl(), std::nullopt, row->password(),
                                     std::nullopt, source, row->showWarning());
    };
    return {chrome(login("Bank of the North", "ana@example.org", "https://bank.example.org")),
            chrome(login("Mail", "ana", "https://mail.example.org")),
            chrome(login("Library", "ana.lima", "https://library.example.org", std::string(6000, 'x'), true)),
            card("Visa"),
            note("Door codes", "front 1234\nback 5678"),
            chrome(login("Forum", "ana", "https://forum.example.org"))};
}

std::function<GalleryShot(GalleryStage &)> review(ImportSource source) {
    return [source](GalleryStage &stage) {
        auto owner = std::make_shared<ReviewOwner>();
        auto kept = std::make_shared<LoginItemMetadata>("Forum", "ana", "forum.example.org");
        owner->world.vault->items = {
            std::make_shared<LoginItem>("vault-1", "forum-item", "k", nullptr, kept, screens_test::someContent())};
        owner->review = std::make_shared<ImportLoginsController>(owner->world.services());
        owner->review->importSource = source;
        auto done = owner->review->preloadItems(Future<std::vector<UnimportedItemPtr>>::succeeded(someRows(source)), 0);
        for (int i = 0; i < 500 && !done.isCompleted(); ++i) {
            stage.time.settle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        stage.time.settle();
        return GalleryShot{owner->review->view(), owner};
    };
}

std::function<void(GalleryStage &, GalleryShot &)> importing(bool fail) {
    return [fail](GalleryStage &stage, GalleryShot &shot) {
        auto &owner = *std::static_pointer_cast<ReviewOwner>(shot.owner);
        owner.review->addPressed();
        if (fail) owner.world.csv->answer.failure(SharedError::generalError("the vault was locked while importing."));
        stage.time.settle();
    };
}

struct DetailsOwner {
    std::unique_ptr<ImportLoginsInfoView> view;
};

std::function<GalleryShot(GalleryStage &)> details(UnimportedItemPtr row, bool existing) {
    return [row, existing](GalleryStage &) {
        auto owner = std::make_shared<DetailsOwner>();
        owner->view = std::make_unique<ImportLoginsInfoView>();
        owner->view->setAutoFillBackground(true);
        owner->view->showDetails(*row, existing);
        return GalleryShot{owner->view.get(), owner};
    };
}

const QSize kStep = ImportCsvController::kSize;
const QSize kReview = ImportLoginsController::kSize;

const GalleryRegistration registration(
    "Import",
    {
        {"csv-initial-onboarding", kStep, csvStep(true), {}},
        {"csv-initial", kStep, csvStep(false), {}},
        {"csv-loading",
         kStep,
         csvStep(false),
         stepState(CsvStepState::loading, SharedError::expectedError()),
         {.inMotion = true}},
        {"csv-no-headers", kStep, csvStep(true),
         stepState(CsvStepState::invalidFile, SharedError::importError(ImportError::failedParseNoHeaders))},
        {"csv-unreadable", kStep, csvStep(false),
         stepState(CsvStepState::invalidFile, SharedError::generalError("line 12 is not UTF-8"))},
        {"review-csv", kReview, review(ImportSource::CSV), {}},
        {"review-browser", kReview, review(ImportSource::Chrome), {}},
        {"review-importing", kReview, review(ImportSource::CSV), importing(false), {.inMotion = true}},
        {"review-failed", kReview, review(ImportSource::CSV), importing(true)},
        {"details-login", {310, 180}, details(login("Bank of the North"), false), {}},
        {"details-login-in-vault", {310, 220}, details(login("Forum", "ana", "https://forum.example.org"), true), {}},
        {"details-card", {310, 300}, details(card("Visa"), false), {}},
        {"details-cut-short",
         {310, 250},
         details(login("Library", "ana.lima", "https://library.example.org", std::string(6000, 'x'), true), false),
         {}},
        {"details-note",
         {310, 200},
         details(note("Door codes", "front 1234\nback 5678\ngate 9\nshed 0\nbox 1\nvan 2"), false),
         {}},
    });

}  // namespace
}  // namespace hearthcore::gallery
