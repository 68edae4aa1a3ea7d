// The update banner checking, up to date, failed, with an update ready, and with its release notes open.
#include "Hearthcore/Screens/Update/UpdateBannerController.h"
#include "tests/Gallery/Gallery.h"

namespace hearthcore::gallery {
namespace {

using screens::PageFetcher;
using screens::UpdateBannerController;

class GalleryUpdates final : public UpdateService {
public:
    void setupUpdater(const std::optional<std::string> &) override {}
    Future<Unit> checkForUpdates() override { return Future<Unit>::succeeded(Unit{}); }
    Future<Unit> restartAndUpdate() override { return Future<Unit>::succeeded(Unit{}); }
    Future<std::string> getReleaseNotesURL() override {
        return Future<std::string>::succeeded("https://notes.quenlock.test/");
    }
    UpdateStatus currentStatus() const override { return UpdateStatus::updateReady; }
    void setCurrentStatus(UpdateStatus) override {}
    Event<UpdateStatus> &onUpdateStatusChanged() override { return changed; }
    Event<UpdateStatus> changed;
};

class GalleryNotes final : public PageFetcher {
public:
    Future<Page> fetch(const QUrl &url, double) override {
        QByteArray html = "<h2>What's new</h2><ul>";
        for (const char *line : {"Search answers as you type.", "The lock screen's mascot follows your typing.",
                                 "Release notes open right in the banner.", "Faster first sync of large vaults.",
                                 "Smaller memory use while locked.", "Clearer errors when the network is gone.",
                                 "Many small fixes.", "Sharper icons.", "Quicker unlock.", "Gentler animations."})
            html += QByteArray("<li>") + line + "</li>";
        html += "</ul><p>Thank you for using Quenlock.</p>";
        return Future<Page>::succeeded(Page{url, html});
    }
};

struct BannerOwner {
    std::shared_ptr<GalleryUpdates> updates = std::make_shared<GalleryUpdates>();
    std::shared_ptr<UpdateBannerController> banner;
};

std::function<GalleryShot(GalleryStage &)> banner(bool mainApp) {
    return [mainApp](GalleryStage &stage) {
        auto owner = std::make_shared<BannerOwner>();
        owner->banner = UpdateBannerController::create(
            {owner->updates, &stage.fakes.urls, std::make_shared<GalleryNotes>(), mainApp});
        return GalleryShot{owner->banner->view(), owner};
    };
}

std::function<void(GalleryStage &, GalleryShot &)> status(UpdateStatus value, double seconds, bool openNotes = false) {
    return [value, seconds, openNotes](GalleryStage &stage, GalleryShot &shot) {
        auto owner = std::static_pointer_cast<BannerOwner>(shot.owner);
        owner->updates->changed.raise(value);
        stage.time.advance(seconds);
        if (openNotes) {
            owner->banner->toggleWhatsNew();
            stage.time.advance(0.5);
        }
    };
}

const GalleryRegistration registration(
    "UpdateBanner", {
                        {"checking", {320, 44}, banner(true), status(UpdateStatus::checkingForUpdates, 0.5)},
                        {"up-to-date", {320, 44}, banner(true), status(UpdateStatus::noUpdateAvailable, 0.6)},
                        {"check-failed", {320, 44}, banner(true), status(UpdateStatus::updateCheckFailed, 0.5)},
                        {"ready", {320, 44}, banner(true), status(UpdateStatus::updateReady, 0.5)},
                        {"ready-helper", {320, 44}, banner(false), status(UpdateStatus::updateReady, 0.5)},
                        {"notes-open", {320, 245}, banner(true), status(UpdateStatus::updateReady, 0.5, true)},
                    });

}  // namespace
}  // namespace hearthcore::gallery
