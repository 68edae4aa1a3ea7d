// The kit's sample screen, and its progress ring half way and done.
#include "Hearthcore/Screens/Common/KitSampleScreen.h"
#include "tests/Gallery/Gallery.h"

namespace hearthcore::gallery {
namespace {

using screens::KitSampleScreen;

GalleryShot sample(GalleryStage &stage) {
    std::shared_ptr<KitSampleScreen> screen = KitSampleScreen::make(stage.factory, stage.fakes.urls, "Quenlock://open");
    if (!screen) return GalleryShot{};
    screen->setDarkMode(stage.fakes.appearance.isDarkMode());
    return GalleryShot{screen->view(), screen};
}

std::function<void(GalleryStage &, GalleryShot &)> progress(double fraction) {
    return [fraction](GalleryStage &stage, GalleryShot &shot) {
        std::static_pointer_cast<KitSampleScreen>(shot.owner)->showProgress();
        stage.time.advance(KitSampleScreen::kProgressDuration * fraction);
    };
}

const GalleryRegistration registration("KitSample",
                                       {
                                           {"shown", {280, 220}, sample, {}},
                                           {"progress-half", {280, 220}, sample, progress(0.5)},
                                           {"progress-done", {280, 220}, sample, progress(1.5)},
                                       },
                                       KitSampleScreen::registerIn);

}  // namespace
}  // namespace hearthcore::gallery
