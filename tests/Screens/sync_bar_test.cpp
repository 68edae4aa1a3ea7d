// The sync bar: its age table, the states it shows for the status events (also when they come from another
// thread), hovering and syncing now, the sync it starts at load, an owner it does not keep alive, and in the
// main app the achievement progress and the achieve-save prompt the in-app messages drive.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <thread>

#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Screens/List/SyncBarController.h"
#include "tests/Screens/screen_fakes.h"

using namespace hearthcore;
using namespace hearthcore::screens;

namespace {

const Date kNow{std::chrono::duration<double>(1'800'000'000)};

Date ago(double seconds) {
    return kNow - std::chrono::duration<double>(seconds);
}

TEST(SyncAgeTest, EachAgeShowsItsRowOfTheTable) {
    struct Case {
        std::optional<Date> date;
        const char *image;
        const char *text;
    };
    const Case cases[] = {
        {std::nullopt, "sync-error", "Not Synced"},
        {ago(-30), "sync-up-to-date", "Up to date"},  // a date in the future
        {ago(0), "sync-up-to-date", "Up to date"},
        {ago(59), "sync-up-to-date", "Up to date"},
        {ago(60), "sync-up-to-date", "A few minutes ago"},
        {ago(9 * 60 + 59), "sync-up-to-date", "A few minutes ago"},
        {ago(10 * 60), "sync-up-to-date", "10 minutes ago"},
        {ago(59 * 60 + 59), "sync-up-to-date", "59 minutes ago"},
        {ago(60 * 60), "sync-warning", "1 hour ago"},
        {ago(2 * 3600), "sync-warning", "2 hours ago"},
        {ago(24 * 3600), "sync-warning", "24 hours ago"},
        {ago(25 * 3600), "sync-warning", "Yesterday"},
        {ago(48 * 3600 + 3599), "sync-warning", "Yesterday"},
        {ago(49 * 3600), "sync-error", "2 days ago"},
        {ago(30 * 86400), "sync-error", "30 days ago"},
    };
    for (const Case &c : cases) {
        const SyncDisplay display = syncAgeDisplay(c.date, kNow);
        EXPECT_EQ(display.imageName, c.image) << c.text;
        EXPECT_EQ(display.text, c.text);
    }
}

class FakeSync final : public SyncService {
public:
    Future<Unit> sync() override {
        ++syncs;
        return Future<Unit>::succeeded(Unit{});
    }
    void cancelSync() override {}
    Future<SyncStatusReport> getSyncStatus() override {
        return Future<SyncStatusReport>::succeeded({status, std::nullopt});
    }
    Event<SyncStatusReport> &onSyncStatusChanged() override { return changed; }
    SyncStatus status = SyncStatus::success;
    int syncs = 0;
    Event<SyncStatusReport> changed;
};

class FakeAccount final : public AccountService {
public:
    Future<Unit> loginVault(const std::string &, bool) override { return Future<Unit>::succeeded(Unit{}); }
    Future<Unit> verifyPassword(const std::string &) override { return Future<Unit>::succeeded(Unit{}); }
    Future<Unit> logout() override { return Future<Unit>::succeeded(Unit{}); }
    void lockVault() override {}
    Future<VaultStatus> getVaultStatus() override { return Future<VaultStatus>::succeeded(vault); }
    void setLockTimeout(std::int32_t, bool) override {}
    Event<VaultStatus> &vaultLockEvent() override { return lockEvent; }
    VaultStatus vault = VaultStatus::unlocked;
    Event<VaultStatus> lockEvent;
};

class Owner final : public SyncBarControllerDelegate {
public:
    bool isShowingVaultItems() override { return true; }
};

struct SyncBarTest : ::testing::Test {
    QApplication &application = desktop::testApplication();
    desktop::TestTime time;
    std::shared_ptr<FakeSync> sync = std::make_shared<FakeSync>();
    std::shared_ptr<FakeAccount> account = std::make_shared<FakeAccount>();

    std::shared_ptr<SyncBarController> load() {
        auto bar = SyncBarController::create({sync, account, [] { return kNow; }});
        bar->view()->show();
        time.settle();
        return bar;
    }
    void raise(SyncStatus status, std::optional<Date> date) {
        sync->changed.raise({status, date});
        time.settle();
    }
};

TEST_F(SyncBarTest, LoadingStartsASyncOnlyForAnUnlockedVaultThatIsNotSyncing) {
    struct Case {
        VaultStatus vault;
        SyncStatus status;
        int syncs;
    };
    for (const Case c :
         {Case{VaultStatus::unlocked, SyncStatus::success, 1}, Case{VaultStatus::locked, SyncStatus::success, 0},
          Case{VaultStatus::unlocked, SyncStatus::syncing, 0}}) {
        sync->syncs = 0;
        account->vault = c.vault;
        sync->status = c.status;
        auto bar = load();
        EXPECT_EQ(sync->syncs, c.syncs);
        // Blank until the first status arrives.
        EXPECT_FALSE(bar->syncIconImageView()->isVisibleTo(bar->view()));
        EXPECT_FALSE(bar->syncStatusLabel()->isVisibleTo(bar->view()));
    }
}

TEST_F(SyncBarTest, AStatusFromAnotherThreadIsRecordedAndShownOnTheMainThread) {
    auto bar = load();
    std::thread worker([&] { sync->changed.raise({SyncStatus::success, ago(2 * 3600)}); });
    worker.join();
    EXPECT_EQ(bar->syncStatus(), std::nullopt);  // nothing touched off the main thread
    time.settle();
    EXPECT_EQ(bar->syncStatus(), SyncStatus::success);
    EXPECT_EQ(bar->syncStatusLabel()->text(), "2 hours ago");
    EXPECT_EQ(bar->shownImageName(), "sync-warning");
    EXPECT_TRUE(bar->syncIconImageView()->isVisibleTo(bar->view()));
}

TEST_F(SyncBarTest, SyncingSpinsAndIgnoresHoverAndClicks) {
    auto bar = load();
    const int atLoad = sync->syncs;
    raise(SyncStatus::syncing, ago(10));
    EXPECT_EQ(bar->syncStatusLabel()->text(), "Syncing");
    EXPECT_FALSE(bar->syncIconImageView()->isVisibleTo(bar->view()));
    ASSERT_NE(bar->animatedSyncingView(), nullptr);
    const auto &shape = *bar->animatedSyncingView()->layer().sublayers().at(0);
    const auto *rotation = shape.animation(SyncBarController::kRotationKey);
    ASSERT_NE(rotation, nullptr);
    EXPECT_EQ(rotation->keyPath, "transform.rotation.z");
    EXPECT_EQ(rotation->repeatCount, desktop::Animation::infinite);
    EXPECT_EQ(shape.strokeColor, QColor("#676767"));

    bar->onHoverStart(*bar->syncOverlayButton());
    EXPECT_EQ(bar->syncStatusLabel()->text(), "Syncing");
    bar->syncNow();
    EXPECT_EQ(sync->syncs, atLoad);

    raise(SyncStatus::completedWithError, std::nullopt);  // a failed sync without a date
    EXPECT_EQ(bar->animatedSyncingView(), nullptr);
    EXPECT_EQ(bar->syncStatusLabel()->text(), "Not Synced");
    bar->syncNow();
    EXPECT_EQ(sync->syncs, atLoad + 1);
}

TEST_F(SyncBarTest, LeavingTheHoverRestoresTheLatestStateShown) {
    auto bar = load();
    raise(SyncStatus::success, ago(5));
    bar->onHoverStart(*bar->syncOverlayButton());
    EXPECT_EQ(bar->syncStatusLabel()->text(), "Sync Now");
    EXPECT_EQ(bar->shownImageName(), "sync-now");
    raise(SyncStatus::success, ago(20 * 60));  // a newer status during the hover
    bar->onHoverEnd(*bar->syncOverlayButton());
    EXPECT_EQ(bar->syncStatusLabel()->text(), "20 minutes ago");
    EXPECT_EQ(bar->shownImageName(), "sync-up-to-date");
    bar->onHoverStart(*bar->view());  // another view: ignored
    EXPECT_EQ(bar->syncStatusLabel()->text(), "20 minutes ago");
}

TEST_F(SyncBarTest, TheBarKeepsNeitherItsOwnerNorItselfAlive) {
    auto owner = std::make_shared<Owner>();
    std::weak_ptr<Owner> goneOwner = owner;
    auto bar = load();
    bar->setDelegate(owner);
    owner.reset();
    EXPECT_TRUE(goneOwner.expired());
    EXPECT_EQ(bar->delegate(), nullptr);

    std::weak_ptr<SyncBarController> goneBar = bar;
    bar.reset();
    EXPECT_TRUE(goneBar.expired());
    raise(SyncStatus::success, ago(5));  // an event after the bar went reaches nobody
}

// --- the achievement progress and the achieve-save prompt

InAppMessagePtr messageWithId(const std::string &id) {
    return std::make_shared<InAppMessage>(
        id, 1, "Save five items for your first badge", "text",
        std::vector<InAppMessageAppContext>{InAppMessageAppContext::items}, std::vector<InAppMessageActionPtr>{},
        std::make_shared<InAppMessageFrequency>(true, std::nullopt, nullptr, true, false), std::nullopt, std::nullopt);
}

TEST(AchieveSave, EachMessageDecidesThePromptAndTheProgressItsLayout) {
    using D = AchieveSaveDecision;
    struct Case {
        const char *id;  // none: no message
        bool viewModel, newlyAchieved;
        D decision;
    };
    const Case cases[] = {
        {nullptr, true, false, D::hide},
        {"store_review_paid_prompt", true, false, D::unchanged},
        {"tweet_achieve_save", true, false, D::unchanged},
        {"welcome", true, false, D::unchanged},
        {"achieve_save_items", false, false, D::unchanged},
        {"achieve_save_items", true, true, D::hide},
        {"achieve_save_prompt", true, false, D::hideAndLayOut},
        {"achieve_save_completed_prompt", true, false, D::hideAndLayOut},
        {"achieve_save_items", true, false, D::showAndLayOut},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id ? c.id : "no message");
        EXPECT_EQ(achieveSaveDecision(c.id ? messageWithId(c.id) : nullptr, c.viewModel, c.newlyAchieved), c.decision);
    }
    EXPECT_EQ(achieveSaveLayout(3, 17), (AchieveSaveLayout{35, 265}));
    EXPECT_EQ(achieveSaveLayout(17, 17), (AchieveSaveLayout{45, 170}));
    EXPECT_EQ(achieveSaveLayout(0, 0), (AchieveSaveLayout{45, 170}));
}

class FakeInAppMessages final : public InAppMessageService {
public:
    std::string getName() const override { return "messages"; }
    Future<bool> shouldShowMessage(const InAppMessageConditionPtr &, const InAppMessagePtr &) override {
        return Future<bool>::succeeded(true);
    }
    Future<InAppMessagePtr> shouldShow(InAppMessageAppContext context, std::optional<bool> impression) override {
        asked.push_back({context, impression});
        return Future<InAppMessagePtr>::succeeded(message);
    }
    void postAction(const InAppMessageActionPtr &, const InAppMessagePtr &) override {}
    void registerMessage(InAppMessagePtr) override {}
    void registerMessages(const std::vector<InAppMessagePtr> &) override {}
    InAppMessagePtr message;
    std::vector<std::pair<InAppMessageAppContext, std::optional<bool>>> asked;
};

class FakeAchievements final : public AchievementService {
public:
    static AchievementPtr badge(AchievementID id, bool completed) {
        auto a = std::make_shared<Achievement>(AchievementContent{.achievementID = id}, AchievementState{});
        a->isCompleted = completed;
        return a;
    }
    Future<std::int64_t> getCompletedAchievementsCount() override { return Future<std::int64_t>::succeeded(completed); }
    Future<std::vector<AchievementPtr>> getAllAchievements() override {
        if (failing) return Future<std::vector<AchievementPtr>>::failed(SharedError::generalError("offline"));
        return Future<std::vector<AchievementPtr>>::succeeded(all);
    }
    Future<bool> isAchievementCompleted(AchievementID) override { return Future<bool>::succeeded(false); }
    Future<std::vector<AchievementPtr>> getViewableAchievements() override {
        return Future<std::vector<AchievementPtr>>::succeeded(all);
    }
    Future<Unit> syncAchievements() override { return Future<Unit>::succeeded(Unit{}); }
    Future<Unit> obtain(AchievementID, bool) override { return Future<Unit>::succeeded(Unit{}); }
    Future<Unit> seenCompletedAchievement(AchievementID) override { return Future<Unit>::succeeded(Unit{}); }
    Future<std::vector<AchievementPtr>> getUnseenAchievements() override {
        return Future<std::vector<AchievementPtr>>::succeeded(unseen);
    }
    Future<Unit> postAchievementObtained(AchievementID) override { return Future<Unit>::succeeded(Unit{}); }
    Future<Unit> postAchievementRevealed(AchievementID) override { return Future<Unit>::succeeded(Unit{}); }
    std::shared_ptr<Event<Unit>> achievementsChangedEvent() override { return changed; }
    void setAchievementsChangedEvent(std::shared_ptr<Event<Unit>> event) override { changed = std::move(event); }

    std::int64_t completed = 0;
    std::vector<AchievementPtr> all, unseen;
    bool failing = false;
    std::shared_ptr<Event<Unit>> changed = std::make_shared<Event<Unit>>();
};

class ShowingItems final : public SyncBarControllerDelegate {
public:
    bool showing = true;
    bool isShowingVaultItems() override { return showing; }
};

struct AchievementBarTest : SyncBarTest {
    std::shared_ptr<FakeInAppMessages> messages = std::make_shared<FakeInAppMessages>();
    std::shared_ptr<FakeAchievements> achievements = std::make_shared<FakeAchievements>();

    std::shared_ptr<SyncBarController> loadInApp() {
        SyncBarServices services{sync, account, [] { return kNow; }, messages};
        auto bar = SyncBarController::create(services);
        bar->view()->show();
        time.settle();
        return bar;
    }
    void fillCatalogue(int completed, int total) {
        achievements->all.clear();
        for (int i = 0; i < total; ++i)
            achievements->all.push_back(FakeAchievements::badge(AchievementID::other, i < completed));
        achievements->completed = completed;
    }
};

TEST_F(AchievementBarTest, OnlyTheMainAppsBarCarriesTheProgressAndAsksForItsPrompt) {
    {
        auto helper = screens_test::ProcessIs::helper();
        auto bar = loadInApp();
        EXPECT_EQ(bar->achievementProgressBar(), nullptr);
        EXPECT_EQ(bar->achieveSaveView(), nullptr);
        EXPECT_TRUE(messages->asked.empty());
    }
    auto app = screens_test::ProcessIs::mainApp();
    auto bar = loadInApp();
    ASSERT_NE(bar->achievementProgressBar(), nullptr);
    EXPECT_EQ(bar->achievementProgressBar()->progressIndicator()->backgroundCornerRadius, 13);
    EXPECT_EQ(bar->achievementProgressBar()->titleLabel()->font().pixelSize(), 13);
    ASSERT_EQ(messages->asked.size(), 1u);
    EXPECT_EQ(messages->asked[0], std::make_pair(InAppMessageAppContext::items, std::optional<bool>(true)));
}

TEST_F(AchievementBarTest, TheProgressShowsTheCountsAndThePromptFollowsTheOwnersContent) {
    auto app = screens_test::ProcessIs::mainApp();
    auto owner = std::make_shared<ShowingItems>();
    messages->message = messageWithId("achieve_save_items");
    auto bar = loadInApp();
    bar->setDelegate(owner);
    bar->setViewModel(AchievementProgressViewModel::create(achievements));
    time.settle();
    EXPECT_FALSE(bar->achieveSaveView()->isVisibleTo(bar->view()));  // no view model when it loaded

    fillCatalogue(3, 17);
    bar->achievementProgressBar()->reloadAchievementProgress(achievements);
    time.settle();
    AchievementProgressBar &progress = *bar->achievementProgressBar();
    EXPECT_EQ(progress.titleLabel()->text(), "3 of 17 Achievements Unlocked");
    EXPECT_EQ(progress.progressIndicator()->maxValue(), 17);
    EXPECT_EQ(messages->asked.back().first, InAppMessageAppContext::items);
    EXPECT_TRUE(bar->achieveSaveView()->isVisibleTo(bar->view()));
    EXPECT_EQ(bar->achieveSaveLabel()->text(), "Save five items for your first badge");
    EXPECT_EQ(progress.titleLabelLeadCsrt()->constant(), 35);
    EXPECT_EQ(bar->achieveSaveView()->width(), 265);

    // All unlocked, while the owner shows something else and the messages have nothing.
    owner->showing = false;
    messages->message = nullptr;
    fillCatalogue(18, 17);
    progress.reloadAchievementProgress(achievements);
    time.settle();
    EXPECT_EQ(progress.titleLabel()->text(), "17 of 17 Achievements Unlocked");
    EXPECT_EQ(messages->asked.back().first, InAppMessageAppContext::none);
    EXPECT_FALSE(bar->achieveSaveView()->isVisibleTo(bar->view()));

    // Every badge shown, a prompt for the bar: laid out for all done.
    messages->message = messageWithId("achieve_save_done");
    bar->updateAchieveSaveIfNeeded(InAppMessageAppContext::items);
    time.settle();
    EXPECT_TRUE(bar->achieveSaveView()->isVisibleTo(bar->view()));
    EXPECT_EQ(progress.titleLabelLeadCsrt()->constant(), 45);
    EXPECT_EQ(bar->achieveSaveView()->width(), 170);

    // A failed load shows nothing new, and still completes.
    achievements->failing = true;
    bool completed = false;
    progress.reloadAchievementProgress(achievements, [&] { completed = true; });
    time.settle();
    EXPECT_TRUE(completed);
    EXPECT_EQ(progress.titleLabel()->text(), "17 of 17 Achievements Unlocked");
}

TEST_F(AchievementBarTest, NewlyCompletedBadgesWaitingToBeShownHideThePrompt) {
    auto app = screens_test::ProcessIs::mainApp();
    messages->message = messageWithId("achieve_save_items");
    achievements->unseen = {FakeAchievements::badge(AchievementID::other, true)};
    auto model = AchievementProgressViewModel::create(achievements);
    time.settle();
    EXPECT_TRUE(model->newlyAchievedAvailable());
    auto bar = loadInApp();
    bar->setViewModel(model);
    bar->updateAchieveSaveIfNeeded(InAppMessageAppContext::items);
    time.settle();
    EXPECT_FALSE(bar->achieveSaveView()->isVisibleTo(bar->view()));
    // Once they were shown the service says so, and the view model follows.
    achievements->unseen.clear();
    achievements->changed->raise(Unit{});
    time.settle();
    EXPECT_FALSE(model->newlyAchievedAvailable());
    bar->updateAchieveSaveIfNeeded(InAppMessageAppContext::items);
    time.settle();
    EXPECT_TRUE(bar->achieveSaveView()->isVisibleTo(bar->view()));
}

}  // namespace
