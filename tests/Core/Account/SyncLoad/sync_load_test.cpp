// A large first upload and the other device's first download, through the real web service client with the
// concurrency it uses, against the local web service with its strict counter check. The size is 1,000 items
// (QL_SYNC_LOAD_ITEMS sets another); the benchmark bench_account_sync measures 10,000.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "Hearthcore/Core/WebService/ApiClientServiceImpl.h"
#include "tests/Core/Account/Sync/sync_device.h"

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

std::size_t unsyncedCount(SyncDevice &device) {
    Result<std::vector<VaultItemPtr>> unsynced = run(device.device.vault->getUnsyncedVaultItems());
    EXPECT_TRUE(unsynced.isSuccess());
    return unsynced.isSuccess() ? unsynced.value().size() : 0;
}

// Runs the main queue until `done` holds or the time is up; whether it held.
template <class Condition>
bool waitFor(Condition done, std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        Queue::main()->runPending();
        std::this_thread::yield();
    }
    return true;
}

// The sync stopped with uploads in flight, as the helper stops it before it closes the store: the pass ends as
// cancelled, the uploads still waiting for their turn are never sent, and a later pass uploads the rest with
// nothing lost and nothing stored twice by the service. Then the device's parts go while replies are on their way,
// and the pass still ends.
TEST(SyncLoad, StoppingWithUploadsInFlightLosesNothingAndStoresNothingTwice) {
    if (!testsupport::localServiceBuilt()) GTEST_SKIP() << "the local web service is not built";
    testsupport::LocalServiceProcess service;
    ASSERT_TRUE(service.settings()) << "the local web service did not start";
    static constexpr const char *kEmail = "stop@example.com";
    static constexpr const char *kPass = "correct horse battery";
    constexpr std::size_t kCount = 400;

    auto a = std::make_unique<SyncDevice>(*service.settings());
    ASSERT_OK(run(a->device.vault->prepareDB()));
    ASSERT_OK(run(a->device.account->createAccount(kEmail, kPass)));
    ASSERT_OK(run(a->device.account->login(kEmail, kPass, std::nullopt)));
    Result<std::string> key = run(a->device.account->getNewDeviceKey());
    ASSERT_OK(key);
    ASSERT_OK(run(a->sync->sync()));
    ASSERT_OK(a->addMany(static_cast<int>(kCount)));
    auto client = std::dynamic_pointer_cast<ApiClientServiceImpl>(a->device.client);
    ASSERT_TRUE(client);

    Future<Unit> pass = a->sync->sync();
    ASSERT_TRUE(waitFor([&] { return pass.isCompleted() || unsyncedCount(*a) <= kCount - 20; }));
    ASSERT_FALSE(pass.isCompleted()) << "the pass ended before it could be stopped";
    a->sync->cancelSync();
    client->invalidateSession();
    EXPECT_TRUE(run(pass, std::chrono::seconds(30)).hasError());
    // The uploads under way settle; those that were waiting never start.
    ASSERT_TRUE(waitFor([&] { return client->concurrentQueue()->runningCount() == 0; }, std::chrono::seconds(60)));
    EXPECT_GT(unsyncedCount(*a), 0u);

    ASSERT_OK(run(a->sync->sync()));
    EXPECT_EQ(unsyncedCount(*a), 0u);
    SyncDevice b(*service.settings());
    ASSERT_OK(run(b.device.vault->prepareDB()));
    ASSERT_OK(run(b.device.account->login(kEmail, kPass, key.value())));
    ASSERT_OK(run(b.sync->sync()));
    Result<std::vector<VaultItemUuids>> stored = run(b.device.vault->getVaultItemUuids());
    ASSERT_OK(stored);
    std::size_t total = 0;
    for (const VaultItemUuids &vault : stored.value()) total += vault.items.size();
    EXPECT_EQ(total, kCount);
    EXPECT_EQ(b.names(), a->names());

    // Stopped again as the helper stops, with uploads under way: the calls end within the bound, nothing of
    // theirs runs on while the device is let go (and the process ends).
    ASSERT_OK(a->addMany(50, "late "));
    Future<Unit> last = a->sync->sync();
    ASSERT_TRUE(waitFor([&] { return last.isCompleted() || client->concurrentQueue()->runningCount() > 0; }));
    a->sync->cancelSync();
    EXPECT_TRUE(client->endCalls(std::chrono::seconds(30), [] { Queue::main()->runPending(); }));
    EXPECT_EQ(client->concurrentQueue()->runningCount(), 0u);
    EXPECT_TRUE(waitFor([&] { return last.isCompleted(); }, std::chrono::seconds(30)));
    client.reset();
    a.reset();
}

}  // namespace
