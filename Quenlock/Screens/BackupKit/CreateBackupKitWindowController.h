// The backup kit in a sub-window of its own, for a kit asked for later (the application menu, the account
// settings): the preparation at the root without its skip button, the write-down or the keep-safe screen pushed
// over it; back pops one screen and finishing closes the window (on the next turn of the main queue, once the
// button that asked has finished with its click). Closing the window by any way removes the
// kit's PDF with the keep-safe screen that owns it.
#pragma once

#include <memory>

#include "Quenlock/Screens/BackupKit/PrepareBackupKitController.h"
#include "Quenlock/Screens/BackupKit/QuenlockBackupKitController.h"
#include "Quenlock/Screens/Common/SubWindow.h"

namespace quenlock {

class CreateBackupKitWindowController : public SubWindowController,
                                        public PrepareBackupKitControllerDelegate,
                                        public QuenlockBackupKitControllerDelegate,
                                        public KeepBackupKitSafeControllerDelegate {
    Q_OBJECT

public:
    // None when the storyboard has no preparation screen.
    static std::shared_ptr<CreateBackupKitWindowController> create(Environment environment = {});

    void prepareBackupKitDidSkip(PrepareBackupKitController &) override { closeWindow(); }
    void prepareBackupKitDidChooseWriteItDown(PrepareBackupKitController &controller) override;
    void prepareBackupKitDidCreatePDF(PrepareBackupKitController &controller,
                                      std::shared_ptr<BackupKitFile> file) override;
    void backupKitControllerDidGoBack(QuenlockBackupKitController &) override { popViewController(); }
    void backupKitControllerDidContinue(QuenlockBackupKitController &) override { closeWindow(); }
    void keepBackupKitSafeControllerDidGoBack(KeepBackupKitSafeController &) override { popViewController(); }
    void keepBackupKitSafeControllerDidContinue(KeepBackupKitSafeController &) override { closeWindow(); }

    void windowWillClose(hearthcore::desktop::QLWindow &window) override;

private:
    CreateBackupKitWindowController(const std::shared_ptr<PrepareBackupKitController> &root, Environment environment);
    void closeWindow();
};

}  // namespace quenlock
