// The export window: the whole vault into a CSV file in the clear, in the user's Downloads folder.
//
// It asks for the master password first (the lock screen in its authentication-only form, over the export view),
// then warns that the file will not be encrypted, exports on the user's word and ends by showing the file in the
// file manager, or by saying why it failed (no space, no permission, no Downloads folder, or the fixed text about
// the connection) and offering to try again. The helper writes the file, new and private to the user, and only for
// a connection that has just proven the password: when it asks for the password again, the lock screen comes back
// and the export goes on once it is given. The file is "quenlock_export.csv", or the first free numbered name
// after it ("quenlock_export 2.csv"…): a name already taken is never replaced.
//
// Closing the window ends everything it started: the lock screen goes, a running export is cancelled (the helper
// removes its unfinished file), and a file whose export finished all the same after the close is removed, since
// the user never saw it complete. Main thread only; every stage change is drawn on the next turn of the main queue.
#pragma once

#include <QLabel>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Core/ImportExport/ExportService.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/System/UrlOpener.h"
#include "Hearthcore/Desktop/Views/Progress.h"
#include "Hearthcore/Screens/Lock/LockScreenController.h"
#include "Quenlock/Screens/Common/AppViewController.h"
#include "Quenlock/Screens/Common/SubWindow.h"
#include "Quenlock/Screens/ImportExport/ExportRules.h"

namespace quenlock {

struct ExportServices {
    std::shared_ptr<hearthcore::ExportService> exportService;
    // The lock screen in its authentication-only form; by default the "LockScreenAuthController" scene of the
    // storyboard "Main".
    std::function<std::shared_ptr<hearthcore::screens::LockScreenController>()> makeAuthentication;
    // The Downloads folder, made when missing; nothing when there is none. By default the desktop's.
    std::function<std::optional<QString>()> downloadsFolder;
    // Shows the written file in the file manager; by default revealExportedFile with `urls`.
    std::function<void(const QString &path)> reveal;
    hearthcore::desktop::UrlOpener *urls = nullptr;
};

// The desktop's Downloads folder, made when missing (mode 0700); nothing when it cannot be.
std::optional<QString> desktopDownloadsFolder();
// Shows the file selected in the file manager (org.freedesktop.FileManager1 on the session bus); without one,
// opens its folder through `urls`.
void revealExportedFile(const QString &path, hearthcore::desktop::UrlOpener *urls);

class ExportController final : public ViewController {
    Q_OBJECT

public:
    static constexpr QSize kSize{480, 430};
    static constexpr const char *kAuthenticationControllerIdentifier = "LockScreenAuthController";

    explicit ExportController(ExportServices services);
    ~ExportController() override;

    // Called when the window is to close (the lock screen's cancel, OK, the close button).
    void onCloseRequested(std::function<void()> close) { closeRequested_ = std::move(close); }

    ExportStage exportStage() const { return stage_; }
    ExportFailure failure() const { return failure_; }
    // The file of the last export that completed.
    const std::optional<QString> &exportedPath() const { return exportedPath_; }

    // Actions.
    void actionButtonPressed();
    void closeButtonPressed();
    // The window is closing: see above.
    void windowWillClose();

    // Outlets.
    QLabel *bromImageView() const { return bromImageView_; }
    QLabel *titleLabel() const { return titleLabel_; }
    QLabel *infoLabel() const { return infoLabel_; }
    hearthcore::desktop::QLButton *actionButton() const { return actionButton_; }
    hearthcore::desktop::QLButton *closeButton() const { return closeButton_; }
    QWidget *exportingIndicatorContainer() const { return exportingIndicatorContainer_; }
    hearthcore::desktop::QLCircularProgressIndicator *exportSpinner() const { return exportSpinner_; }
    const std::shared_ptr<hearthcore::screens::LockScreenController> &authenticationController() const {
        return authenticationController_;
    }
    // The heading's distance from the top, as the stage set it.
    double titleTop() const { return titleTop_; }

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;
    void viewDidLoad() override;

private:
    void setStage(ExportStage stage);
    void scheduleStageUpdate();
    void updateForStage(ExportStage stage);
    void showAuthentication();
    void removeAuthentication();
    void startExport();
    void exportTo(const QString &folder, int number);
    void exportFinished(const QString &path, const QString &folder, int number,
                        const hearthcore::Result<std::string> &result);
    static void endedAfterClose(const QString &path, const hearthcore::Result<std::string> &result);
    void failed(ExportFailure failure);
    void requestClose();
    void setMascot(bool complete);

    ExportServices services_;
    ExportStage stage_ = ExportStage::authentication;
    ExportFailure failure_ = ExportFailure::general;
    // The password was asked again in the middle of an export: it goes on once given.
    bool resumeAfterAuthentication_ = false;
    bool closed_ = false;
    double titleTop_ = 0;
    std::optional<QString> exportedPath_;
    std::shared_ptr<hearthcore::screens::LockScreenController> authenticationController_;
    std::function<void()> closeRequested_;
    hearthcore::Lifetime lifetime_;

    QPointer<QWidget> content_;
    QPointer<QLabel> bromImageView_, titleLabel_, infoLabel_;
    QPointer<QWidget> titleSpacer_;
    QPointer<hearthcore::desktop::QLButton> actionButton_, closeButton_;
    QPointer<QWidget> exportingIndicatorContainer_;
    QPointer<hearthcore::desktop::QLCircularProgressIndicator> exportSpinner_;
};

// The export in a modal sub-window of its own.
class ExportWindowController final : public SubWindowController {
    Q_OBJECT

public:
    static std::shared_ptr<ExportWindowController> create(ExportServices services, Environment environment = {});

    const std::shared_ptr<ExportController> &exportController() const { return export_; }
    // Runs the window modally over `owner` until it closes.
    void showModal(QWidget *owner, hearthcore::desktop::WindowSystem *windows = nullptr);

    void windowWillClose(hearthcore::desktop::QLWindow &window) override;

private:
    ExportWindowController(const std::shared_ptr<ExportController> &root, Environment environment);
    std::shared_ptr<ExportController> export_;
};

}  // namespace quenlock
