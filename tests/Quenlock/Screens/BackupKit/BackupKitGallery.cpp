// The backup kit's screens: the preparation as it opens, in its own sub-window (no skip), while it prints and
// with each kind of error; the write-down screen filled and with nothing it could read; the keep-safe screen; and
// the printable page itself.
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "Quenlock/Screens/BackupKit/BackupKitPage.h"
#include "Quenlock/Screens/BackupKit/PrepareBackupKitController.h"
#include "Quenlock/Screens/BackupKit/QuenlockBackupKitController.h"
#include "tests/Gallery/Gallery.h"
#include "tests/Quenlock/Screens/BackupKit/backup_kit_fakes.h"

namespace hearthcore::gallery {
namespace {

using namespace quenlock;
using namespace quenlock::testing;

template <class Screen>
struct Owner {
    KitWorld world;
    std::shared_ptr<Screen> screen;
};

std::function<GalleryShot(GalleryStage &)> prepare(std::function<void(KitWorld &)> setUp = {}, bool hidesSkip = false) {
    return [=](GalleryStage &) {
        auto owner = std::make_shared<Owner<PrepareBackupKitController>>();
        if (setUp) setUp(owner->world);
        owner->screen = std::make_shared<PrepareBackupKitController>(owner->world.services());
        owner->screen->hidesSkip = hidesSkip;
        return GalleryShot{owner->screen->view(), owner};
    };
}

void printed(GalleryStage &stage, GalleryShot &shot) {
    std::static_pointer_cast<Owner<PrepareBackupKitController>>(shot.owner)->screen->openAndPrintPressed();
    stage.time.advance(1.0);
}

std::function<GalleryShot(GalleryStage &)> writeDown(std::function<void(KitWorld &)> setUp = {}) {
    return [=](GalleryStage &) {
        auto owner = std::make_shared<Owner<QuenlockBackupKitController>>();
        if (setUp) setUp(owner->world);
        owner->screen = std::make_shared<QuenlockBackupKitController>(owner->world.services());
        return GalleryShot{owner->screen->view(), owner};
    };
}

GalleryShot keepSafe(GalleryStage &) {
    auto owner = std::make_shared<Owner<KeepBackupKitSafeController>>();
    owner->screen = std::make_shared<KeepBackupKitSafeController>(owner->world.services());
    return GalleryShot{owner->screen->view(), owner};
}

GalleryShot page(GalleryStage &) {
    auto view = std::make_shared<BackupKitPDFView>();
    view->fill(SecretString("BROM-ABCDE-2FGHJ-3KLMN-P4QRS-T5UVW"), kKitEmail,
               SecretString(R"({"email":"kit@example.com","new_device_key":"ABCDE2FGHJ3KLMNP4QRST5UVW"})"));
    return GalleryShot{view.get(), view};
}

// The page as the printed PDF shows it: written by Qt's PDF writer and drawn back by poppler's pdftoppm (at 72 dpi,
// a pixel a point). Without poppler, the page's own view.
GalleryShot printedPage(GalleryStage &stage) {
    auto view = std::make_shared<BackupKitPDFView>();
    view->fill(SecretString("BROM-ABCDE-2FGHJ-3KLMN-P4QRS-T5UVW"), kKitEmail,
               SecretString(R"({"email":"kit@example.com","new_device_key":"ABCDE2FGHJ3KLMNP4QRST5UVW"})"));
    QTemporaryDir folder;
    QFile file(folder.filePath("kit.pdf"));
    QImage printed;
    if (!QStandardPaths::findExecutable("pdftoppm").isEmpty() && file.open(QIODevice::WriteOnly) &&
        view->renderPDF(file)) {
        file.close();
        QProcess::execute("pdftoppm", {"-r", "72", "-png", "-singlefile", file.fileName(), folder.filePath("page")});
        printed.load(folder.filePath("page.png"));
    }
    if (printed.isNull()) return page(stage);
    auto label = std::make_shared<QLabel>();
    label->setObjectName("printedPage");
    label->setPixmap(QPixmap::fromImage(printed));
    return GalleryShot{label.get(), label};
}

void settled(GalleryStage &stage, GalleryShot &) {
    stage.time.advance(1.0);
}

const QSize kSize = PrepareBackupKitController::kSize;

const GalleryRegistration registration(
    "BackupKit", {
                     {"prepare", kSize, prepare(), {}},
                     {"prepare-in-sub-window", kSize, prepare({}, true), {}},
                     {"prepare-printing", kSize, prepare([](KitWorld &w) { w.account->holdKey = true; }), printed},
                     {"prepare-unreadable", kSize,
                      prepare([](KitWorld &w) { w.account->keyError = SharedError::expectedError(); }), printed},
                     {"prepare-not-made", kSize,
                      prepare([](KitWorld &w) { w.account->jsonError = SharedError::expectedError(); }), printed},
                     {"prepare-no-viewer", kSize, prepare([](KitWorld &w) { w.urls.refuse = true; }), printed},
                     {"write-down", kSize, writeDown(), settled},
                     {"write-down-unreadable", kSize, writeDown([](KitWorld &w) {
                          w.account->keyError = SharedError::expectedError();
                          w.info->email.reset();
                      }),
                      settled},
                     {"keep-safe", kSize, keepSafe, {}},
                     {"page", BackupKitPDFView::kPageSize, page, {}},
                     {"page-printed", BackupKitPDFView::kPageSize, printedPage, {}},
                 });

}  // namespace
}  // namespace hearthcore::gallery
