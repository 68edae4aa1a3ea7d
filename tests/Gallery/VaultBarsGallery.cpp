// The bars around the vault list: the search bar empty and with a search on its way, the compound search
// field, the sync bar in each of its states and the main app's bar with its achievement progress and prompt
// (light and dark), and the feedback window before and while sending.
#include "Hearthcore/Core/Foundation/ProcessFlags.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Screens/Common/FeedbackWindowController.h"
#include "Hearthcore/Screens/List/SearchBarController.h"
#include "Hearthcore/Screens/List/SyncBarController.h"
#include "tests/Gallery/Gallery.h"

namespace hearthcore::gallery {
namespace {

using namespace screens;

// --- search

class GalleryResults final : public SearchResultList {
public:
    std::shared_ptr<desktop::ViewController> viewController() override { return controller; }
    void setVaultItemQuery(const QString &) override {}
    std::shared_ptr<desktop::ViewController> controller = std::make_shared<desktop::QLViewController>();
};

std::function<GalleryShot(GalleryStage &)> searchBar(QString text) {
    return [text](GalleryStage &stage) {
        SearchBarServices services;
        services.makeResultList = [] { return std::make_shared<GalleryResults>(); };
        services.urls = &stage.fakes.urls;
        auto bar = SearchBarController::create(std::move(services));
        QWidget *view = bar->view();
        if (!text.isEmpty()) {
            bar->searchTextField()->setText(text);
            bar->setSearchBarFocused(true);
            bar->controlTextDidChange();  // the search waits for the debounce
        }
        return GalleryShot{view, bar};
    };
}

const GalleryRegistration searchRegistration("SearchBar",
                                             {
                                                 {"empty", {320, 48}, searchBar({})},
                                                 {"search-in-progress", {320, 48}, searchBar(QStringLiteral("bank"))},
                                                 {"compound-field",
                                                  {240, 30},
                                                  [](GalleryStage &) {
                                                      auto field = std::make_shared<SearchTextField>();
                                                      field->setStringValue(QStringLiteral("example.org"));
                                                      return GalleryShot{field.get(), field};
                                                  }},
                                             });

// --- sync

const Date kGalleryNow{std::chrono::duration<double>(1'800'000'000)};

class GallerySync final : public SyncService {
public:
    Future<Unit> sync() override { return Future<Unit>::succeeded(Unit{}); }
    void cancelSync() override {}
    Future<SyncStatusReport> getSyncStatus() override { return Future<SyncStatusReport>::succeeded({}); }
    Event<SyncStatusReport> &onSyncStatusChanged() override { return changed; }
    Event<SyncStatusReport> changed;
};

class GalleryAccount final : public AccountService {
public:
    void lockVault() override {}
    Future<VaultStatus> getVaultStatus() override { return Future<VaultStatus>::succeeded(VaultStatus::locked); }
    void setLockTimeout(std::int32_t, bool) override {}
    Event<VaultStatus> &vaultLockEvent() override { return lockEvent; }
    Event<VaultStatus> lockEvent;
};

struct SyncOwner {
    std::shared_ptr<GallerySync> sync = std::make_shared<GallerySync>();
    std::shared_ptr<SyncBarController> bar;
};

// The bar after a status with a last sync `age` seconds ago (none: never synced); `hover` points at it.
GalleryState syncState(const char *name, std::optional<SyncStatus> status, std::optional<double> age,
                       bool hover = false) {
    return {name,
            {300, 36},
            [](GalleryStage &) {
                auto owner = std::make_shared<SyncOwner>();
                owner->bar = SyncBarController::create(
                    {owner->sync, std::make_shared<GalleryAccount>(), [] { return kGalleryNow; }});
                return GalleryShot{owner->bar->view(), owner};
            },
            [status, age, hover](GalleryStage &stage, GalleryShot &shot) {
                auto owner = std::static_pointer_cast<SyncOwner>(shot.owner);
                if (status) {
                    std::optional<Date> date;
                    if (age) date = kGalleryNow - std::chrono::duration<double>(*age);
                    owner->sync->changed.raise({*status, date});
                }
                stage.time.advance(0.3);
                if (hover) owner->bar->onHoverStart(*owner->bar->syncOverlayButton());
            }};
}

// The in-app messages as the main app asks them: one prompt to save items towards the next badge.
class GalleryMessages final : public InAppMessageService {
public:
    std::string getName() const override { return "gallery"; }
    Future<bool> shouldShowMessage(const InAppMessageConditionPtr &, const InAppMessagePtr &) override {
        return Future<bool>::succeeded(true);
    }
    Future<InAppMessagePtr> shouldShow(InAppMessageAppContext, std::optional<bool>) override {
        return Future<InAppMessagePtr>::succeeded(std::make_shared<InAppMessage>(
            "achieve_save_items", 1, "Save 5 more items to unlock your next badge", "",
            std::vector<InAppMessageAppContext>{InAppMessageAppContext::items}, std::vector<InAppMessageActionPtr>{},
            std::make_shared<InAppMessageFrequency>(true, std::nullopt, nullptr, true, false), std::nullopt,
            std::nullopt));
    }
    void postAction(const InAppMessageActionPtr &, const InAppMessagePtr &) override {}
    void registerMessage(InAppMessagePtr) override {}
    void registerMessages(const std::vector<InAppMessagePtr> &) override {}
};

// The main app's bar: 5 of 17 badges, the prompt under them, the last sync a few minutes ago.
GalleryState achievementState(const char *name) {
    struct Owner : SyncOwner {
        Owner() : wasMainApp(MAINAPP.load()) { MAINAPP = true; }
        ~Owner() {
            bar.reset();
            MAINAPP = wasMainApp;
        }
        bool wasMainApp;
    };
    return {name,
            {300, 128},
            [](GalleryStage &) {
                auto owner = std::make_shared<Owner>();
                SyncBarServices services{owner->sync, std::make_shared<GalleryAccount>(), [] { return kGalleryNow; },
                                         std::make_shared<GalleryMessages>()};
                owner->bar = SyncBarController::create(services);
                QWidget *view = owner->bar->view();
                owner->bar->setViewModel(AchievementProgressViewModel::create(nullptr));
                owner->bar->achievementProgressBar()->showProgress(5, 17);
                return GalleryShot{view, std::static_pointer_cast<SyncOwner>(owner)};
            },
            [](GalleryStage &stage, GalleryShot &shot) {
                auto owner = std::static_pointer_cast<SyncOwner>(shot.owner);
                owner->sync->changed.raise({SyncStatus::success, kGalleryNow - std::chrono::duration<double>(300)});
                stage.time.advance(1.0);  // the bar's fill at its end
            }};
}

const GalleryRegistration syncRegistration("SyncBar",
                                           {
                                               achievementState("achievement-progress"),
                                               syncState("blank", std::nullopt, std::nullopt),
                                               syncState("up-to-date", SyncStatus::success, 10.0),
                                               syncState("few-minutes", SyncStatus::success, 5 * 60.0),
                                               syncState("minutes", SyncStatus::success, 25 * 60.0),
                                               syncState("hours", SyncStatus::success, 3 * 3600.0),
                                               syncState("yesterday", SyncStatus::success, 30 * 3600.0),
                                               syncState("days", SyncStatus::completedWithError, 5 * 86400.0),
                                               syncState("not-synced", SyncStatus::completedWithError, std::nullopt),
                                               syncState("syncing", SyncStatus::syncing, 10.0),
                                               syncState("sync-now-hover", SyncStatus::success, 10.0, true),
                                           });

// --- feedback

class GalleryPoster final : public FeedbackPoster {
public:
    Future<bool> submitFeedback(const std::string &) override { return held.future(); }
    Promise<bool> held;
};

struct FeedbackOwner {
    std::shared_ptr<GalleryPoster> poster = std::make_shared<GalleryPoster>();
    std::unique_ptr<FeedbackWindowController> window;
};

std::function<GalleryShot(GalleryStage &)> feedback(bool sending) {
    return [sending](GalleryStage &) {
        auto owner = std::make_shared<FeedbackOwner>();
        owner->window = std::make_unique<FeedbackWindowController>(owner->poster);
        owner->window->lastQuery = "https://shop.example/account/login";
        owner->window->loadWindow();
        owner->window->feedbackTextView()->setPlainText(QStringLiteral("The password field was left empty."));
        if (sending) owner->window->submitPressed();
        return GalleryShot{owner->window->window(), owner};
    };
}

const GalleryRegistration feedbackRegistration("FeedbackWindow", {
                                                                     {"prefilled", {420, 330}, feedback(false)},
                                                                     {"sending", {420, 330}, feedback(true)},
                                                                 });

}  // namespace
}  // namespace hearthcore::gallery
