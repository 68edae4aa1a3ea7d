// The share prompt with its carousel: the first entry selected after the carousel has appeared, and the third
// entry chosen by a click, each with its post text and highlights.
#include <QTest>

#include "Quenlock/Screens/Sharing/PostAboutQuenlockViewController.h"
#include "tests/Gallery/Gallery.h"

namespace hearthcore::gallery {
namespace {

using namespace quenlock;

GalleryShot prompt(GalleryStage &stage) {
    SharePromptServices services;
    services.urls = &stage.fakes.urls;
    services.windows = &stage.fakes.windows;
    auto controller = std::make_shared<QLPostAboutQuenlockViewController>(services);
    return GalleryShot{controller->view(), controller};
}

// The owner is the prompt itself (see prompt()).
QLPostAboutQuenlockViewController *promptOf(GalleryShot &shot) {
    return static_cast<QLPostAboutQuenlockViewController *>(shot.owner.get());
}

void appeared(GalleryStage &stage, GalleryShot &shot) {
    promptOf(shot)->viewDidAppear();
    stage.time.advance(0.5);
}

void thirdChosen(GalleryStage &stage, GalleryShot &shot) {
    appeared(stage, shot);
    QTest::mouseClick(promptOf(shot)->carousel()->item(2), Qt::LeftButton);
    stage.time.advance(0.2);
}

const GalleryRegistration registration("SharePrompt", {
                                                          {"first-entry", {560, 480}, prompt, appeared},
                                                          {"third-entry", {560, 480}, prompt, thirdChosen},
                                                      });

}  // namespace
}  // namespace hearthcore::gallery
