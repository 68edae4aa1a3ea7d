// A large first upload and the other device's first download, through the real web service client with the
// concurrency it uses, against the local web service with its strict counter check. The size is 1,000 items
// (QL_SYNC_LOAD_ITEMS sets another); the benchmark bench_account_sync measures 10,000.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Core/Account/Sync/sync_device.h"

using namespace hearthcore;
using synctest::run;
using synctest::SyncDevice;

namespace {

int itemCount() {
    const char *named = std::getenv("QL_SYNC_LOAD_ITEMS");
    const int n = named != nullptr ? std::atoi(named) : 0;
    return n > 0 ? n : 1000;
}

TEST(SyncLoad, AFirstUploadOfManyItemsPassesAndTheOtherDeviceGetsThemAll) {
    if (!testsupport::localServiceBuilt()) GTEST_SKIP() << "the local web service is not built";
    testsupport::LocalServiceProcess service;
    ASSERT_TRUE(service.settings()) << "the local web service did not start";
    static constexpr const char *kEmail = "load@example.com";
    static constexpr const char *kPass = "correct horse battery";
    const int count = itemCount();

    SyncDevice a(*service.settings());
    ASSERT_OK(run(a.device.vault->prepareDB()));
    ASSERT_OK(run(a.device.account->createAccount(kEmail, kPass)));
    ASSERT_OK(run(a.device.account->login(kEmail, kPass, std::nullopt)));
    Result<std::string> key = run(a.device.account->getNewDeviceKey());
    ASSERT_OK(key);
    ASSERT_OK(run(a.sync->sync()));
    ASSERT_OK(a.addMany(count));

    // One pass uploads everything: no request is refused for its counter, and no reply is refused by the client.
    ASSERT_OK(run(a.sync->sync()));
    Result<std::vector<VaultItemPtr>> unsynced = run(a.device.vault->getUnsyncedVaultItems());
    ASSERT_OK(unsynced);
    EXPECT_TRUE(unsynced.value().empty()) << unsynced.value().size() << " items left unsynced";
    EXPECT_EQ(a.health->titles(), std::vector<std::string>(2, "sync_succeeded"));

    SyncDevice b(*service.settings());
    ASSERT_OK(run(b.device.vault->prepareDB()));
    ASSERT_OK(run(b.device.account->login(kEmail, kPass, key.value())));
    ASSERT_OK(run(b.sync->sync()));
    EXPECT_EQ(b.names().size(), static_cast<std::size_t>(count));
    EXPECT_EQ(b.names(), a.names());
}

}  // namespace
