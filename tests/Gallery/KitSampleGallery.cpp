// The kit's sample screen in light and dark, and its progress ring half way and done.
#include "Gallery.h"
#include "Screens/KitSampleScreen.h"

namespace hearthcore::gallery {
namespace {

using screens::KitSampleScreen;

std::function<GalleryShot(GalleryStage &)> sample(bool dark) {
    return [dark](GalleryStage &stage) {
        std::shared_ptr<KitSampleScreen> screen =
            KitSampleScreen::make(stage.factory, stage.fakes.urls, "Quenlock://open");
        if (!screen) return GalleryShot{};
        stage.fakes.appearance.setDarkMode(dark);
        screen->setDarkMode(stage.fakes.appearance.isDarkMode());
        return GalleryShot{screen->view(), screen};
    };
}

std::function<void(GalleryStage &, GalleryShot &)> progress(double fraction) {
    return [fraction](GalleryStage &stage, GalleryShot &shot) {
        std::static_pointer_cast<KitSampleScreen>(shot.owner)->showProgress();
        stage.time.advance(KitSampleScreen::kProgressDuration * fraction);
    };
}

const GalleryRegistration registration(
    "KitSample",
    {
        {"light", {280, 220}, sample(false), {}},
        {"dark", {280, 220}, sample(true), {}},
        {"progress-half", {280, 220}, sample(false), progress(0.5)},
        {"progress-done", {280, 220}, sample(true), progress(1.5)},
    },
    KitSampleScreen::registerIn);

}  // namespace
}  // namespace hearthcore::gallery
