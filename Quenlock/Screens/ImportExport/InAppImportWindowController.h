// The import flow and the sub-window that runs it once the vault is open.
//
// ImportFlow is the owner of the CSV step and the review, over whichever window shows them (the main window during
// onboarding, the import sub-window later): a file given on the CSV step is read by the CSV importer in the helper,
// the review is pushed once the rows are in and the step reset; a failure is logged and shown on the step with its
// cause. After an import the achievements it earned are celebrated, and the flow ends when that is over, whatever
// becomes of the celebration: `celebrate` must call its completion, and a flow without one ends at once.
//
// InAppImportWindowController is the sub-window, attached to the main window (not modal), that starts on the CSV
// step (without Skip); Back on the step and the end of the flow close it. An import is celebrated on the window
// itself: the celebration's screen is pushed on its stack, and the window closes when that is over.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "Hearthcore/Core/Engagement/Achievement.h"
#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Quenlock/Screens/Common/SubWindow.h"
#include "Quenlock/Screens/ImportExport/ImportCsvController.h"
#include "Quenlock/Screens/ImportExport/ImportLoginsController.h"
#include "Quenlock/Screens/ImportExport/ImportScreens.h"

namespace quenlock {

class ImportFlow : public QObject, public ImportCsvControllerDelegate, public ImportLoginsControllerDelegate {
    Q_OBJECT

public:
    struct Hooks {
        std::function<void(const std::shared_ptr<ViewController> &screen)> push;
        std::function<void()> pop;
        // The flow is over: skipped, left by Back from its first screen, or imported and celebrated.
        std::function<void()> end;
        std::function<void(const std::vector<hearthcore::AchievementID> &, std::function<void()> completion)> celebrate;
    };

    ImportFlow(ImportServices services, Hooks hooks, bool onboarding);
    ~ImportFlow() override;

    // A new CSV step whose delegate is this flow.
    std::shared_ptr<ImportCsvController> makeCsvStep();
    // The review on its way for the file, when one is being read.
    const std::shared_ptr<ImportLoginsController> &pendingReview() const { return pendingReview_; }

    void importCsvControllerDidGoBack(ImportCsvController &controller) override;
    void importCsvControllerDidSkip(ImportCsvController &controller) override;
    void importCsvControllerDidReceiveFile(ImportCsvController &controller, const QString &path) override;
    void importLoginsControllerDidSkip(ImportLoginsController &controller) override;
    void importLoginsControllerDidGoBack(ImportLoginsController &controller) override;
    void importLoginsControllerDidImport(ImportLoginsController &controller,
                                         const std::set<hearthcore::VaultItemType> &kinds) override;

    // The delay before the review shows; the tests make it short.
    int csvDelayMs = kCsvImportArtificialDelayMs;

private:
    void later(std::function<void()> step);

    ImportServices services_;
    Hooks hooks_;
    bool onboarding_;
    std::shared_ptr<ImportLoginsController> pendingReview_;
    hearthcore::Lifetime lifetime_;
};

class InAppImportWindowController : public SubWindowController {
    Q_OBJECT

public:
    // The screen that celebrates the achievements and calls the completion when it is over; none, when there is
    // nothing to show it with (the completion is then never called by it).
    using MakeCelebration = std::function<std::shared_ptr<ViewController>(
        const std::vector<hearthcore::AchievementID> &, std::function<void()> completion)>;

    static std::shared_ptr<InAppImportWindowController> create(ImportServices services,
                                                               MakeCelebration makeCelebration = {},
                                                               Environment environment = {});
    ~InAppImportWindowController() override;

    ImportFlow &flow() { return *flow_; }
    void closeWindow();

private:
    InAppImportWindowController(const std::shared_ptr<ImportCsvController> &root, std::unique_ptr<ImportFlow> flow,
                                Environment environment);

    std::unique_ptr<ImportFlow> flow_;
};

}  // namespace quenlock
