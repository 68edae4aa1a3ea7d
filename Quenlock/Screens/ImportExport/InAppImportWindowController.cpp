#include "Quenlock/Screens/ImportExport/InAppImportWindowController.h"

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"

namespace quenlock {

ImportFlow::ImportFlow(ImportServices services, Hooks hooks, bool onboarding)
    : services_(std::move(services)), hooks_(std::move(hooks)), onboarding_(onboarding) {}

ImportFlow::~ImportFlow() {
    lifetime_.end();
}

void ImportFlow::later(std::function<void()> step) {
    // Not inside the click of the button that asked: the next screen may release the one it belongs to.
    hearthcore::Queue::main()->async(lifetime_.guard(std::move(step)));
}

std::shared_ptr<ImportCsvController> ImportFlow::makeCsvStep() {
    auto step = std::make_shared<ImportCsvController>();
    step->onboarding = onboarding_;
    step->setDelegate(this);
    return step;
}

void ImportFlow::importCsvControllerDidGoBack(ImportCsvController &) {
    later([this] {
        if (hooks_.pop) hooks_.pop();
    });
}

void ImportFlow::importCsvControllerDidSkip(ImportCsvController &) {
    later([this] {
        if (hooks_.end) hooks_.end();
    });
}

void ImportFlow::importCsvControllerDidReceiveFile(ImportCsvController &controller, const QString &path) {
    auto review = std::make_shared<ImportLoginsController>(services_);
    review->setDelegate(this);
    review->importSource = hearthcore::ImportSource::CSV;
    review->onboarding = onboarding_;
    pendingReview_ = review;
    QPointer<ImportCsvController> step(&controller);
    auto rows = services_.csvImport ? services_.csvImport->getUnimportedItems(std::any(path.toStdString()))
                                    : hearthcore::Future<std::vector<hearthcore::UnimportedItemPtr>>::failed(
                                          hearthcore::SharedError::generalError("No CSV import service"));
    review->preloadItems(rows, csvDelayMs)
        .onComplete(hearthcore::ExecutionContext(hearthcore::Queue::main()),
                    lifetime_.guard([this, step, review](const hearthcore::Result<hearthcore::Unit> &result) {
                        if (pendingReview_ != review) return;
                        pendingReview_.reset();
                        if (result.hasError()) {
                            QL_LOG_WARNING("Could not import due to: {}",
                                           result.error().message().value_or(result.error().name()));
                            if (step) step->showInvalidFileState(result.error());
                            return;
                        }
                        if (hooks_.push) hooks_.push(review);
                        if (step) step->showInitialState();
                    }));
}

void ImportFlow::importLoginsControllerDidSkip(ImportLoginsController &) {
    later([this] {
        if (hooks_.end) hooks_.end();
    });
}

void ImportFlow::importLoginsControllerDidGoBack(ImportLoginsController &) {
    later([this] {
        if (hooks_.pop) hooks_.pop();
    });
}

void ImportFlow::importLoginsControllerDidImport(ImportLoginsController &,
                                                 const std::set<hearthcore::VaultItemType> &kinds) {
    const auto achievements = importAchievements(kinds);
    later([this, achievements] {
        // The flow ends once, however the celebration ends.
        auto ended = std::make_shared<bool>(false);
        auto end = lifetime_.guard([this, ended] {
            if (std::exchange(*ended, true)) return;
            if (hooks_.end) hooks_.end();
        });
        if (!hooks_.celebrate) {
            end();
            return;
        }
        hooks_.celebrate(achievements, end);
    });
}

std::shared_ptr<InAppImportWindowController> InAppImportWindowController::create(ImportServices services,
                                                                                 MakeCelebration makeCelebration,
                                                                                 Environment environment) {
    // Each hook holds the window's controller while it works: closing the window lets its owner drop it.
    auto window = std::make_shared<std::weak_ptr<InAppImportWindowController>>();
    ImportFlow::Hooks hooks;
    hooks.push = [window](const std::shared_ptr<ViewController> &screen) {
        if (auto self = window->lock()) self->pushViewController(screen, true);
    };
    hooks.pop = [window] {
        auto self = window->lock();
        if (!self) return;
        // Back from the first screen leaves the import.
        if (self->stackedViewControllers().size() < 2)
            self->closeWindow();
        else
            self->popViewController();
    };
    hooks.end = [window] {
        if (auto self = window->lock()) self->closeWindow();
    };
    hooks.celebrate = [window, makeCelebration = std::move(makeCelebration)](
                          const std::vector<hearthcore::AchievementID> &achievements,
                          std::function<void()> completion) {
        auto self = window->lock();
        // A celebration over before its screen is pushed (nothing left to show) closes the window first.
        auto over = std::make_shared<bool>(false);
        auto screen = self && makeCelebration ? makeCelebration(achievements,
                                                                [over, completion] {
                                                                    *over = true;
                                                                    if (completion) completion();
                                                                })
                                              : nullptr;
        if (!screen) {
            if (completion) completion();
        } else if (!*over) {
            self->pushViewController(screen, true);
        }
    };
    auto flow = std::make_unique<ImportFlow>(std::move(services), std::move(hooks), false);
    auto root = flow->makeCsvStep();
    std::shared_ptr<InAppImportWindowController> controller(
        new InAppImportWindowController(root, std::move(flow), std::move(environment)));
    *window = controller;
    return controller;
}

InAppImportWindowController::InAppImportWindowController(const std::shared_ptr<ImportCsvController> &root,
                                                         std::unique_ptr<ImportFlow> flow, Environment environment)
    : SubWindowController(root, QString(), std::move(environment)), flow_(std::move(flow)) {}

InAppImportWindowController::~InAppImportWindowController() = default;

void InAppImportWindowController::closeWindow() {
    if (SubWindow *window = subWindow()) window->close();
}

}  // namespace quenlock
