// The share-achievements and tip banners slid in at the trailing edge of the content, and the share banner
// half way out after its close control.
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Views/BaseViews.h"
#include "Quenlock/Screens/VaultContent/AchievementBanners.h"
#include "Quenlock/Screens/VaultContent/BannerSlide.h"
#include "tests/Gallery/Gallery.h"

namespace hearthcore::gallery {
namespace {

using namespace quenlock;

template <class Banner>
GalleryShot banner(GalleryStage &) {
    auto content = std::make_shared<desktop::ColoredView>();
    content->setBackgroundColor(desktop::palette::qlBackgroundMainColor());
    auto *shown = new Banner;
    auto pin = placeBanner(*shown, *content, shown->trailingIdentifier());
    showBanner(*shown, pin, false);
    return GalleryShot{content.get(), content};
}

void closeHalfWay(GalleryStage &stage, GalleryShot &shot) {
    auto *shown = shot.view->findChild<QLShareAchievementsBanner *>();
    shown->closeButtonTapped();
    stage.time.advance(0.1);
}

const GalleryRegistration registration(
    "AchievementBanners",
    {
        {"share", {520, 110}, banner<QLShareAchievementsBanner>},
        {"tip", {520, 140}, banner<QLInAppMessageBannerView>},
        {"share-closing", {520, 110}, banner<QLShareAchievementsBanner>, closeHalfWay, {.inMotion = true}},
    });

}  // namespace
}  // namespace hearthcore::gallery
