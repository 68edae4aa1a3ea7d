// The sync bar: its age table, the states it shows for the status events (also when they come from another
// thread), hovering and syncing now, the sync it starts at load, and an owner it does not keep alive.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <thread>

#include "Desktop/Testing/TestApplication.h"
#include "Desktop/Testing/TestTime.h"
#include "Screens/SyncBarController.h"

using namespace hearthcore;
using namespace hearthcore::screens;

namespace {

const Date kNow{std::chrono::duration<double>(1'800'000'000)};

Date ago(double seconds) { return kNow - std::chrono::duration<double>(seconds); }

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
    Future<SyncStatusReport> getSyncStatus() override { return Future<SyncStatusReport>::succeeded({status, std::nullopt}); }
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
    for (const Case c : {Case{VaultStatus::unlocked, SyncStatus::success, 1}, Case{VaultStatus::locked, SyncStatus::success, 0},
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

}  // namespace
