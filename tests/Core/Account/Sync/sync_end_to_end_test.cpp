// Two devices (two data folders in this process) on one account of the local web service, each with the real
// vault store, web service client and sync. Both devices stay unlocked: the crypto core's keyring is one per
// process, and both open it with the same account's keys.
#include <gtest/gtest.h>

#include "tests/Core/Account/Sync/sync_device.h"
#include "tests/support/log_capture.h"

using namespace hearthcore;
using synctest::run;
using synctest::SyncDevice;

namespace {

class SyncEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::localServiceBuilt()) GTEST_SKIP() << "the local web service is not built";
        service_ = std::make_unique<testsupport::LocalServiceProcess>();
        ASSERT_TRUE(service_->settings()) << "the local web service did not start";
        a_ = std::make_unique<SyncDevice>(*service_->settings());
        ASSERT_OK(run(a_->device.vault->prepareDB()));
        ASSERT_OK(run(a_->device.account->createAccount(kEmail, kPass)));
        ASSERT_OK(run(a_->device.account->login(kEmail, kPass, std::nullopt)));
        Result<std::string> key = run(a_->device.account->getNewDeviceKey());
        ASSERT_OK(key);
        b_ = std::make_unique<SyncDevice>(*service_->settings());
        ASSERT_OK(run(b_->device.vault->prepareDB()));
        ASSERT_OK(run(b_->device.account->login(kEmail, kPass, key.value())));
        // The first passes bring the account's vaults to both devices.
        ASSERT_OK(run(a_->sync->sync()));
        ASSERT_OK(run(b_->sync->sync()));
    }

    static constexpr const char *kEmail = "sync@example.com";
    static constexpr const char *kPass = "correct horse battery";
    std::unique_ptr<testsupport::LocalServiceProcess> service_;
    std::unique_ptr<SyncDevice> a_, b_;
};

TEST_F(SyncEndToEnd, ChangesOnOneDeviceAppearOnTheOtherAfterOnePassEach) {
    SyncDevice &a = *a_, &b = *b_;
    for (const char *name : {"bank", "mail", "shop", "forum"}) ASSERT_OK(a.add(name));
    ASSERT_OK(run(a.sync->sync()));
    ASSERT_OK(run(b.sync->sync()));
    EXPECT_EQ(b.names(), a.names());
    EXPECT_EQ(b.names().size(), 4u);

    // Edit, trash, delete on A.
    ASSERT_OK(a.rename("bank", "bank 2"));
    ASSERT_OK(run(a.device.vault->trashVaultItem(a.named("mail"), false)));
    ASSERT_OK(run(a.device.vault->deleteVaultItem(a.named("shop"), false)));
    ASSERT_OK(run(a.sync->sync()));
    ASSERT_OK(run(b.sync->sync()));
    const std::map<std::string, bool> afterChanges = {{"bank 2", false}, {"mail", true}, {"forum", false}};
    EXPECT_EQ(a.names(), afterChanges);
    EXPECT_EQ(b.names(), afterChanges);

    // Restore on B.
    ASSERT_OK(run(b.device.vault->restoreVaultItem(b.named("mail"), false)));
    ASSERT_OK(run(b.sync->sync()));
    ASSERT_OK(run(a.sync->sync()));
    EXPECT_EQ(a.names().at("mail"), false);
    EXPECT_EQ(a.names(), b.names());
    EXPECT_EQ(a.health->titles(), std::vector<std::string>(4, "sync_succeeded"));
}

TEST_F(SyncEndToEnd, EditsOnBothSidesBetweenPassesConvergeOnTheLastUpload) {
    SyncDevice &a = *a_, &b = *b_;
    ASSERT_OK(a.add("note"));
    ASSERT_OK(run(a.sync->sync()));
    ASSERT_OK(run(b.sync->sync()));

    ASSERT_OK(a.rename("note", "from A"));
    ASSERT_OK(b.rename("note", "from B"));
    ASSERT_OK(run(a.sync->sync()));
    ASSERT_OK(run(b.sync->sync()));  // uploaded last: B's edit wins
    ASSERT_OK(run(a.sync->sync()));
    const std::map<std::string, bool> expected = {{"from B", false}};
    EXPECT_EQ(a.names(), expected);
    EXPECT_EQ(b.names(), expected);
}

TEST_F(SyncEndToEnd, ADeviceOfflineForMoreThanSixMonthsKeepsItsUnsyncedItems) {
    SyncDevice &a = *a_, &b = *b_;
    ASSERT_OK(a.add("shared"));
    ASSERT_OK(run(a.sync->sync()));
    ASSERT_OK(run(b.sync->sync()));

    // B is offline for 200 days: it makes an item, while A deletes the shared one.
    ASSERT_OK(b.add("offline work"));
    ASSERT_OK(run(a.device.vault->deleteVaultItem(a.named("shared"), false)));
    ASSERT_OK(run(a.sync->sync()));
    b.ahead = 200 * synctest::kDay;
    ASSERT_OK(run(b.sync->sync()));
    const std::map<std::string, bool> expected = {{"offline work", false}};
    EXPECT_EQ(b.names(), expected);
    ASSERT_OK(run(a.sync->sync()));
    EXPECT_EQ(a.names(), expected);
}

// The items of an import, stored in one batch and announced one by one, go up in the one pass the first of them
// starts; none of the others starts a pass that is refused. The requests of the pass are logged below the info
// level.
TEST_F(SyncEndToEnd, ABatchOfNewItemsIsUploadedByTheOnePassItStarts) {
    SyncDevice &a = *a_, &b = *b_;
    auto statuses = std::make_shared<synctest::StatusLog>();
    auto subscription = a.sync->onSyncStatusChanged().addHandler(
        statuses, [](synctest::StatusLog &l, const SyncStatusReport &report) { l.record(report); });
    a.sync->startListener();
    LogCapture log;
    ASSERT_OK(a.addMany(30, "imported "));
    ASSERT_TRUE(synctest::eventually([&] {
        Queue::main()->runPending();
        return statuses->all().size() >= 2 && run(a.device.vault->getUnsyncedVaultItemsCount()).value() == 0;
    }));
    EXPECT_EQ(statuses->all(), (std::vector<SyncStatus>{SyncStatus::syncing, SyncStatus::success}));
    const std::string lines = log.text();
    EXPECT_EQ(lines.find("already syncing"), std::string::npos);
    EXPECT_EQ(lines.find("info  Request:"), std::string::npos);
    EXPECT_NE(lines.find("debug  Request:"), std::string::npos);
    subscription->dispose();
    ASSERT_OK(run(b.sync->sync()));
    EXPECT_EQ(b.names().size(), 30u);
}

}  // namespace
