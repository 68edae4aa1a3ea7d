#include "Quenlock/Screens/BackupKit/CreateBackupKitWindowController.h"

#include <QPointer>

#include "Hearthcore/Core/Foundation/Queue.h"

namespace quenlock {

std::shared_ptr<CreateBackupKitWindowController> CreateBackupKitWindowController::create(Environment environment) {
    auto root = QLStoryboardFactory::instantiateController<PrepareBackupKitController>(
        std::string(kPrepareBackupKitControllerIdentifier), kBackupKitStoryboardName);
    if (!root) return nullptr;
    // Set before the view loads: here there is nothing to skip to.
    root->hidesSkip = true;
    std::shared_ptr<CreateBackupKitWindowController> controller(
        new CreateBackupKitWindowController(root, std::move(environment)));
    root->setDelegate(controller.get());
    return controller;
}

CreateBackupKitWindowController::CreateBackupKitWindowController(
    const std::shared_ptr<PrepareBackupKitController> &root, Environment environment)
    : SubWindowController(root, QString(), std::move(environment)) {}

void CreateBackupKitWindowController::prepareBackupKitDidChooseWriteItDown(PrepareBackupKitController &) {
    auto next = QLStoryboardFactory::instantiateController<QuenlockBackupKitController>(
        std::string(kQuenlockBackupKitControllerIdentifier), kBackupKitStoryboardName);
    if (!next) return;
    next->setDelegate(this);
    pushViewController(next, true);
}

void CreateBackupKitWindowController::prepareBackupKitDidCreatePDF(PrepareBackupKitController &,
                                                                   std::shared_ptr<BackupKitFile> file) {
    auto next = QLStoryboardFactory::instantiateController<KeepBackupKitSafeController>(
        std::string(kKeepBackupKitSafeControllerIdentifier), kBackupKitStoryboardName);
    if (!next) return;  // the file goes with the last reference to it
    next->setDelegate(this);
    next->setPdfFile(std::move(file));
    pushViewController(next, true);
}

void CreateBackupKitWindowController::closeWindow() {
    // Called from a button of a screen the closing releases: not inside its click.
    QPointer<CreateBackupKitWindowController> guarded(this);
    hearthcore::Queue::main()->async([guarded] {
        if (!guarded) return;
        if (SubWindow *window = guarded->subWindow()) window->close();
    });
}

void CreateBackupKitWindowController::windowWillClose(hearthcore::desktop::QLWindow &window) {
    for (const auto &screen : stackedViewControllers())
        if (auto keep = std::dynamic_pointer_cast<KeepBackupKitSafeController>(screen)) keep->deleteBackupKitFile();
    SubWindowController::windowWillClose(window);
}

}  // namespace quenlock
