// The export window in each of its stages: the password asked first, the warning before the export, the export
// running, done, and failed for each cause the user is told of.
#include <QTest>

#include "tests/Gallery/Gallery.h"
#include "tests/Quenlock/Screens/ImportExport/export_fakes.h"

namespace hearthcore::gallery {
namespace {

using namespace quenlock;
using namespace quenlock::testing;

struct Owner {
    ExportWorld world;
    std::shared_ptr<ExportController> screen;
};

// The window as it stands once the password is given and `then` has run.
std::function<GalleryShot(GalleryStage &)> stage(std::function<void(ExportWorld &)> setUp = {},
                                                 bool authenticated = true, bool pressed = false) {
    return [=](GalleryStage &gallery) {
        auto owner = std::make_shared<Owner>();
        if (setUp) setUp(owner->world);
        owner->screen = std::make_shared<ExportController>(owner->world.services());
        QWidget *view = owner->screen->view();
        gallery.time.settle();
        if (authenticated) {
            auto lock = owner->screen->authenticationController();
            if (lock) {
                QTest::keyClicks(lock->passwordTextField(), QString::fromStdString(owner->world.account->right));
                lock->continueButtonPressed();
                gallery.time.advance(1.5);
            }
        }
        if (pressed) {
            owner->screen->actionButtonPressed();
            gallery.time.settle();
        }
        return GalleryShot{view, owner};
    };
}

void settled(GalleryStage &gallery, GalleryShot &) {
    gallery.time.advance(0.5);
}

auto failing(ExportError error) {
    return [error](ExportWorld &w) { w.exporter->answers.push_back({SharedError::exportError(error)}); };
}

const QSize kSize = ExportController::kSize;

const GalleryRegistration registration(
    "Export", {
                  {"authentication", kSize, stage({}, false), settled},
                  {"intro", kSize, stage(), settled},
                  {"exporting", kSize,
                   stage([](ExportWorld &w) { w.exporter->answers.push_back({.hold = true}); }, true, true), settled},
                  {"complete", kSize, stage({}, true, true), settled},
                  {"failed", kSize, stage(failing(ExportError::decryptionError), true, true), settled},
                  {"failed-no-space", kSize, stage(failing(ExportError::noSpace), true, true), settled},
                  {"failed-no-permission", kSize, stage(failing(ExportError::noPermission), true, true), settled},
                  {"failed-no-folder", kSize, stage([](ExportWorld &w) { w.noFolder = true; }, true, true), settled},
              });

}  // namespace
}  // namespace hearthcore::gallery
