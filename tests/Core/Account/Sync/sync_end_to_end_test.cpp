// Two devices (two data folders in this process) on one account of the local web service, each with the real
// vault store, web service client and sync. Both devices stay unlocked: the crypto core's keyring is one per
// process, and both open it with the same account's keys.
#include <gtest/gtest.h>

#include "Core/Account/Sync/sync_fakes.h"
#include "Core/Account/account_support.h"
#include "Core/Items/CreditCardItemServiceImpl.h"
#include "Core/Items/ItemServicesRowCodec.h"
#include "Core/Items/LoginItemServiceImpl.h"
#include "Core/Items/NoteItemServiceImpl.h"
#include "Core/Items/VaultItemServiceImpl.h"
#include "support/fake_host_resolver.h"
#include "support/local_service_process.h"

using namespace hearthcore;

namespace {

#define ASSERT_OK(expr)                                                                           \
    do {                                                                                          \
        auto ql_r_ = (expr);                                                                      \
        ASSERT_TRUE(ql_r_.isSuccess()) << #expr << ": " << ql_r_.error().name() << " "            \
                                       << ql_r_.error().toDescriptiveString().value_or("") << " " \
                                       << ql_r_.error().message().value_or("");                   \
    } while (false)

// The result of `future`; this test thread is the main thread, so the main queue's work runs here meanwhile.
template <class T>
Result<T> run(const Future<T> &future) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!future.isCompleted()) {
        if (std::chrono::steady_clock::now() > deadline) return SharedError::generalError(std::string("timed out"));
        Queue::main()->runPending();
        future.wait(std::chrono::milliseconds(5));
    }
    return *future.result();
}

// A device with the sync service over its own vault store and client.
struct SyncDevice {
    // The item services of a device, over its crypto core bridge.
    static ApiItemServices itemServices(accounttest::Device &d) {
        return {std::make_shared<VaultItemServiceImpl>(d.encryption),
                std::make_shared<LoginItemServiceImpl>(std::make_shared<fakes::FakeHostResolver>(), d.encryption),
                std::make_shared<CreditCardItemServiceImpl>(d.encryption),
                std::make_shared<NoteItemServiceImpl>(d.encryption)};
    }

    explicit SyncDevice(const ServiceSettings &settings)
        : device(
              [&](accounttest::Device &d) -> std::shared_ptr<ApiClientService> {
                  return ApiClientServiceImpl::create(settings, d.info, d.tle, itemServices(d),
                                                      SerialQueue::create("api-client"));
              },
              Clock::system(),
              [](accounttest::Device &d) -> std::shared_ptr<VaultItemRowCodec> {
                  ApiItemServices s = itemServices(d);
                  return std::make_shared<ItemServicesRowCodec>(s.vaultItemService, s.loginItemService,
                                                                s.creditCardItemService, s.noteItemService);
              }),
          logins(
              std::make_shared<LoginItemServiceImpl>(std::make_shared<fakes::FakeHostResolver>(), device.encryption)) {
        SyncServiceImpl::Services s;
        s.apiService = device.client;
        s.vaultService = device.vault;
        s.healthMonitorService = health;
        s.vaultItemsSyncService = std::make_shared<VaultItemsSyncServiceImpl>(device.client, device.vault);
        s.hostResolverSyncService = psl;
        s.now = [this] { return Date(std::chrono::system_clock::now()) + std::chrono::duration<double>(ahead.load()); };
        sync = SyncServiceImpl::create(s);
    }

    // The items outside the trash and in it, by name.
    std::map<std::string, bool> names() {
        std::map<std::string, bool> out;
        for (bool trashed : {false, true}) {
            auto items = run(trashed ? device.vault->getTrashedItems() : device.vault->getVaultItems());
            EXPECT_TRUE(items.isSuccess());
            if (!items.isSuccess()) continue;
            for (const VaultItemPtr &i : items.value()) out[i->metadata()->name()] = trashed;
        }
        return out;
    }
    VaultItemPtr named(const std::string &name) {
        for (bool trashed : {false, true}) {
            auto items = run(trashed ? device.vault->getTrashedItems() : device.vault->getVaultItems());
            if (items.isSuccess())
                for (const VaultItemPtr &i : items.value())
                    if (i->metadata()->name() == name) return i;
        }
        return nullptr;
    }
    // A new login, or an edit of the login `from`, stored as the item services make them.
    Result<VaultItemPtr> save(const std::string &name, const std::string &from = "") {
        auto main = run(device.vault->getMainVaultUuid(std::nullopt));
        if (main.hasError()) return main.error();
        LoginItemPtr old = from.empty() ? nullptr : std::dynamic_pointer_cast<LoginItem>(named(from));
        if (!from.empty() && !old) return SharedError::generalError(std::string("no item ") + from);
        auto built = run(logins->newLoginItem("pw " + name, std::nullopt, "",
                                              std::make_shared<LoginItemMetadata>(name, "user"), main.value(), old));
        if (built.hasError()) return built.error();
        return run(device.vault->updateVaultItem(built.value(), old, false));
    }
    Result<VaultItemPtr> add(const std::string &name) { return save(name); }
    Result<VaultItemPtr> rename(const std::string &from, const std::string &to) { return save(to, from); }

    accounttest::Device device;
    std::shared_ptr<LoginItemServiceImpl> logins;
    std::shared_ptr<synctest::RecordingHealth> health = std::make_shared<synctest::RecordingHealth>();
    std::shared_ptr<synctest::RecordingPSL> psl = std::make_shared<synctest::RecordingPSL>();
    std::atomic<double> ahead{0};
    std::shared_ptr<SyncServiceImpl> sync;
};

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

}  // namespace
