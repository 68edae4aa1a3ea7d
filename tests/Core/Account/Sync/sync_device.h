// A device for the end-to-end sync tests and benchmarks: the real vault store, web service client and sync over
// the local web service, in a data folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "Hearthcore/Core/Items/CreditCardItemServiceImpl.h"
#include "Hearthcore/Core/Items/ItemServicesRowCodec.h"
#include "Hearthcore/Core/Items/LoginItemServiceImpl.h"
#include "Hearthcore/Core/Items/NoteItemServiceImpl.h"
#include "Hearthcore/Core/Items/VaultItemServiceImpl.h"
#include "tests/Core/Account/Sync/sync_fakes.h"
#include "tests/Core/Account/account_support.h"
#include "tests/support/fake_host_resolver.h"
#include "tests/support/local_service_process.h"

namespace synctest {

using namespace hearthcore;

#define ASSERT_OK(expr)                                                                           \
    do {                                                                                          \
        auto ql_r_ = (expr);                                                                      \
        ASSERT_TRUE(ql_r_.isSuccess()) << #expr << ": " << ql_r_.error().name() << " "            \
                                       << ql_r_.error().toDescriptiveString().value_or("") << " " \
                                       << ql_r_.error().message().value_or("");                   \
    } while (false)

// The result of `future`; this test thread is the main thread, so the main queue's work runs here meanwhile.
template <class T>
inline Result<T> run(const Future<T> &future, std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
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
    // `count` new logins named prefix + number, stored in one bulk insert.
    Result<std::vector<VaultItemPtr>> addMany(int count, const std::string &prefix = "item ") {
        auto main = run(device.vault->getMainVaultUuid(std::nullopt));
        if (main.hasError()) return main.error();
        std::vector<VaultItemPtr> items;
        items.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const std::string name = prefix + std::to_string(i);
            auto built =
                run(logins->newLoginItem("pw " + name, std::nullopt, "",
                                         std::make_shared<LoginItemMetadata>(name, "user"), main.value(), nullptr));
            if (built.hasError()) return built.error();
            items.push_back(built.value());
        }
        return run(device.vault->bulkInsertVaultItems(items));
    }
    Result<VaultItemPtr> rename(const std::string &from, const std::string &to) { return save(to, from); }

    accounttest::Device device;
    std::shared_ptr<LoginItemServiceImpl> logins;
    std::shared_ptr<synctest::RecordingHealth> health = std::make_shared<synctest::RecordingHealth>();
    std::shared_ptr<synctest::RecordingPSL> psl = std::make_shared<synctest::RecordingPSL>();
    std::atomic<double> ahead{0};
    std::shared_ptr<SyncServiceImpl> sync;
};

}  // namespace synctest
