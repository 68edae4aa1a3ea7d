// The search over a real vault store: once both are dropped, nothing keeps the store (or its items) alive.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Hearthcore/Core/Search/SearchServiceImpl.h"
#include "Hearthcore/Core/Storage/VaultItemSource.h"
#include "tests/Core/Storage/vault_items_support.h"
#include "tests/support/fake_account_service.h"
#include "tests/support/fake_host_resolver.h"

namespace itemtest {
namespace {

class SearchOverStoreTest : public ItemsTest {};

TEST_F(SearchOverStoreTest, ADroppedStoreAndItsSearchAreFreed) {
    for (const char *name : {"bank", "mail", "shop"}) {
        EXPECT_SUCCEEDS(await(service->updateVaultItem(login(name), nullptr, true)));
    }
    auto account = std::make_shared<hearthcore::testing::FakeAccountService>();
    auto search =
        SearchServiceImpl::create(itemSourceOf(service), std::make_shared<fakes::FakeHostResolver>(), account);
    auto found = await(search->search("mail", true, std::nullopt));
    ASSERT_TRUE(found.isSuccess());
    EXPECT_EQ(found.value().size(), 1u);
    account->changeStatus(VaultStatus::locked);
    account->changeStatus(VaultStatus::unlocked);
    EXPECT_SUCCEEDS(await(search->search("bank", true, std::nullopt)));

    recorder.reset();
    settle();
    std::weak_ptr<VaultServiceImpl> weakStore = service;
    std::weak_ptr<SearchServiceImpl> weakSearch = search;
    search.reset();
    found = SharedError::generalError();
    service.reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((!weakStore.expired() || !weakSearch.expired()) && std::chrono::steady_clock::now() < deadline) {
        Queue::main()->runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(weakSearch.expired()) << "something still holds the dropped search";
    EXPECT_TRUE(weakStore.expired()) << "something still holds the dropped store";
}

}  // namespace
}  // namespace itemtest
