// The achievements gallery with none, some and all achievements unlocked; a tile in each state (locked with its
// call to action, earned, earned under the pointer, freshly earned before and after its reveal); and the
// presenter celebrating one achievement and replaying the second of three with its share controls.
#include "Quenlock/Screens/Achievements/AchievementsGallery.h"

#include "Hearthcore/Core/Engagement/AchievementCatalog.h"
#include "Quenlock/Screens/Achievements/AchievementArt.h"
#include "tests/Gallery/Gallery.h"
#include "tests/Quenlock/Screens/Achievements/achievement_fakes.h"

namespace hearthcore::gallery {
namespace {

using namespace quenlock;
using ID = AchievementID;

struct GalleryOwner {
    std::shared_ptr<quenlock::testing::KeptAchievements> service;
    std::shared_ptr<AchievementsGalleryController> gallery;
    std::shared_ptr<AchievementPresenter> presenter;
};

std::set<ID> every() {
    std::set<ID> ids;
    for (const auto &[id, achievement] : Achievement::all()) ids.insert(id);
    return ids;
}

std::function<GalleryShot(GalleryStage &)> gallery(std::set<ID> completed) {
    return [completed](GalleryStage &) {
        auto owner = std::make_shared<GalleryOwner>();
        owner->service = std::make_shared<quenlock::testing::KeptAchievements>(completed);
        AchievementsGalleryServices services;
        services.achievementService = owner->service;
        owner->gallery = AchievementsGalleryController::create(services);
        return GalleryShot{owner->gallery->view(), owner};
    };
}

void settled(GalleryStage &stage, GalleryShot &) {
    stage.time.advance(2.0);
    stage.time.settle();
}

struct CellOwner {
    std::unique_ptr<QLAchievementCell> cell;
};

std::function<GalleryShot(GalleryStage &)> cell(ID id, bool completed, bool fresh, bool revealed,
                                                bool hovered = false) {
    return [=](GalleryStage &) {
        auto owner = std::make_shared<CellOwner>();
        owner->cell = std::make_unique<QLAchievementCell>();
        auto achievement = Achievement::all().at(id);
        achievement->isCompleted = completed;
        // Fresh for as long as any drawing takes.
        if (fresh) achievement->freshUntilDate = Date(std::chrono::system_clock::now() + std::chrono::hours(24));
        achievement->revealed = revealed;
        const auto look = cellLook(*achievement, Date(std::chrono::system_clock::now()));
        owner->cell->apply(look);
        if (look.newLabelShown) {
            owner->cell->isNewLabelShown = true;
            owner->cell->updateNewLabel();
        }
        if (look.revealPending) owner->cell->revealPlaceholder()->show();
        if (hovered) owner->cell->showPlaybackMark(true);
        return GalleryShot{owner->cell.get(), owner};
    };
}

std::function<GalleryShot(GalleryStage &)> presenter(std::vector<ID> ids, bool replay) {
    return [=](GalleryStage &) {
        auto owner = std::make_shared<GalleryOwner>();
        owner->service = std::make_shared<quenlock::testing::KeptAchievements>();
        AchievementPresenterServices services;
        services.achievementService = owner->service;
        owner->presenter = AchievementPresenter::create(services);
        QWidget *view = owner->presenter->view();
        owner->presenter->startQueue(ids, replay);
        return GalleryShot{view, owner};
    };
}

// Into the clip, with the labels in.
void celebrating(GalleryStage &stage, GalleryShot &) {
    stage.time.advance(1.5);
}

// Tall enough for every tile, so that each is drawn.
const QSize kGallery{AchievementsGalleryController::kSize.width(), 1440};
const QSize kCell = QLAchievementCell::kSize;
const QSize kPresenter{800, 560};

const GalleryRegistration registration(
    "Achievements", {
                        {"gallery-none-unlocked", kGallery, gallery({}), settled},
                        {"gallery-some-unlocked", kGallery,
                         gallery({ID::strongMasterPassword, ID::creditCardAdded, ID::secureNoteAdded}), settled},
                        {"gallery-all-unlocked", kGallery, gallery(every()), settled},
                        {"cell-locked", kCell, cell(ID::creditCardAdded, false, false, false), {}},
                        {"cell-locked-ios", kCell, cell(ID::iosAutofillEnabled, false, false, false), {}},
                        {"cell-unlocked", kCell, cell(ID::creditCardAdded, true, false, false), {}},
                        {"cell-unlocked-hovered", kCell, cell(ID::secureNoteAdded, true, false, false, true), {}},
                        {"cell-fresh-before-reveal", kCell, cell(ID::strongMasterPassword, true, true, false), {}},
                        {"cell-fresh-new", kCell, cell(ID::strongMasterPassword, true, true, true), {}},
                        {"presenter-unlocked", kPresenter, presenter({ID::creditCardAdded}, false), celebrating},
                        {"presenter-replay-second-of-three", kPresenter,
                         presenter({ID::secureNoteAdded, ID::creditCardAdded, ID::shareABrom}, true),
                         [](GalleryStage &stage, GalleryShot &shot) {
                             auto &owner = *std::static_pointer_cast<GalleryOwner>(shot.owner);
                             stage.time.advance(0.2);
                             owner.presenter->skip();
                             stage.time.advance(1.5);
                         }},
                    });

}  // namespace
}  // namespace hearthcore::gallery
