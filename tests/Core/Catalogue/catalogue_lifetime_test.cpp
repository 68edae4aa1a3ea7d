// The helper's whole service graph, as the catalogue builds it, dropped after a round of use: unlocking, storing
// items, searching them, listing them through an interactor, a sync attempt and the lock. Nothing may keep the
// store, the search, the sync or the account service alive once the container and every lookup are gone; a cycle
// among them (handlers holding their owner, continuations capturing a service) would keep every decrypted item too.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Hearthcore/Core/Account/SyncService.h"
#include "Hearthcore/Core/Catalogue/ServiceCatalogue.h"
#include "Hearthcore/Core/Encryption/EncryptionService.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Search/SearchService.h"
#include "Hearthcore/Core/Search/VaultItemsInteractor.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Core/Storage/VaultService.h"
#include "Hearthcore/Core/WebService/AccountInfoService.h"
#include "Hearthcore/Core/WebService/ApiClientService.h"
#include "tests/support/scoped_environment.h"

namespace hearthcore {
namespace {

constexpr const char *kPassword = "correct horse battery";

template <class T>
Result<T> settled(const Future<T> &f) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!f.isCompleted() && std::chrono::steady_clock::now() < deadline) {
        if (Queue::main()->runUntilIdle() == 0) f.wait(std::chrono::milliseconds(5));
    }
    const auto r = f.result();
    return r ? *r : Result<T>(SharedError::generalError());
}

struct DroppedGraph {
    std::weak_ptr<ServiceContainer> container;
    std::weak_ptr<VaultService> vault;
    std::weak_ptr<SearchService> search;
    std::weak_ptr<SyncService> sync;
    std::weak_ptr<AccountService> account;
    std::weak_ptr<VaultItemsInteractor> interactor;
    std::weak_ptr<ApiClientService> apiClient;

    bool gone() const {
        return container.expired() && vault.expired() && search.expired() && sync.expired() && account.expired() &&
               interactor.expired() && apiClient.expired();
    }
};

class CatalogueLifetimeTest : public testing::TemporaryHome {
protected:
    void SetUp() override {
        TemporaryHome::SetUp();
        environment.unset("DBUS_SESSION_BUS_ADDRESS");
        environment.unset("QUENLOCK_SERVICE");
        // A web service address where nothing answers: the sync attempt fails at once.
        options.settings.apiRoot = "https://127.0.0.1:9";
        options.settings.faviconArchiveURL = "http://127.0.0.1:9/favicons.zip";
        options.vaultDirectory = home / "vault";
    }

    std::vector<VaultItemPtr> logins(int round, EncryptionService &encryption) const {
        const auto sealed = encryption.encrypt(Json{{"password", "pw"}, {"notes", "n"}}, "K");
        EXPECT_TRUE(sealed.isSuccess());
        if (sealed.hasError()) return {};
        const auto content = std::make_shared<EncryptedContent>(sealed.value().dump());
        std::vector<VaultItemPtr> out;
        for (const char *name : {"bank", "mail", "shop"}) {
            const std::string id = std::string(name) + "-" + std::to_string(round);
            out.push_back(std::make_shared<LoginItem>(
                mainVault, "I-" + id, "K", nullptr,
                std::make_shared<LoginItemMetadata>(id, "me", std::string(name) + ".example"), content));
        }
        return out;
    }

    // One round over a fresh graph; the first one creates the account's keys and the vault.
    DroppedGraph round(int n) {
        auto container = ServiceCatalogue::setupContainer(std::make_shared<ServiceContainer>(), options);
        auto encryption = container->resolve<EncryptionService>();
        auto info = container->resolve<InternalAccountInfoService>();
        auto account = container->resolve<AccountService>();
        auto vault = container->resolve<VaultService>();
        auto search = container->resolve<SearchService>();
        std::shared_ptr<SyncService> sync = container->resolve<InternalSyncService>();
        auto interactor = container->resolve<VaultItemsInteractor>();
        EXPECT_TRUE(encryption && info && account && vault && search && sync && interactor);
        if (!(encryption && info && account && vault && search && sync && interactor)) return {};
        if (n == 0) {
            const std::string key = encryption->generateNewDeviceKey().value();
            auto keys = encryption->generate(kPassword, key, 524288, 16777216);
            EXPECT_TRUE(keys.isSuccess());
            if (keys.hasError()) return {};
            EXPECT_TRUE(info->persistEmail("lifetime@example.com").isSuccess());
            EXPECT_TRUE(info->persistNewDeviceKey(key).isSuccess());
            info->persistKeyPair(keys.value());
        }
        EXPECT_TRUE(settled(account->getVaultStatus()).isSuccess());
        EXPECT_TRUE(settled(account->loginVault(kPassword, false)).isSuccess());
        if (n == 0) {
            EXPECT_TRUE(settled(vault->createDB()).isSuccess());
        }
        const auto inserted = settled(vault->bulkInsertVaultItems(logins(n, *encryption)));
        EXPECT_TRUE(inserted.isSuccess())
            << (inserted.hasError() ? inserted.error().toDescriptiveString().value_or("") : "");
        const auto found = settled(search->search("bank", true, std::nullopt));
        EXPECT_TRUE(found.isSuccess());
        if (found.isSuccess()) {
            EXPECT_EQ(found.value().size(), static_cast<std::size_t>(n + 1));
        }
        // The unlocked list as the app shows it.
        interactor->setQuery(std::nullopt, false, SortType::alphabetical, std::nullopt, false);
        const std::size_t listed = 3 * static_cast<std::size_t>(n + 1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const auto shown = [&] { return interactor->getCurrentItemsUnsorted().size(); };
        while (shown() != listed && std::chrono::steady_clock::now() < deadline) {
            if (Queue::main()->runUntilIdle() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(shown(), listed);
        (void)settled(sync->sync());
        EXPECT_TRUE(settled(account->lockVaultConfirmed()).isSuccess());
        return {container, vault, search, sync, account, interactor, container->resolve<ApiClientService>()};
    }

    CatalogueOptions options;
    const std::string mainVault = "V";
};

TEST_F(CatalogueLifetimeTest, EachRoundsDroppedGraphIsFreedWithItsStore) {
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE("round " + std::to_string(n));
        const DroppedGraph dropped = round(n);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!dropped.gone() && std::chrono::steady_clock::now() < deadline) {
            if (Queue::main()->runUntilIdle() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(dropped.container.expired()) << "something holds the dropped container";
        EXPECT_TRUE(dropped.vault.expired()) << "something holds the dropped store";
        EXPECT_TRUE(dropped.search.expired()) << "something holds the dropped search";
        EXPECT_TRUE(dropped.sync.expired()) << "something holds the dropped sync";
        EXPECT_TRUE(dropped.account.expired()) << "something holds the dropped account service";
        EXPECT_TRUE(dropped.interactor.expired()) << "something holds the dropped interactor";
        EXPECT_TRUE(dropped.apiClient.expired()) << "something holds the dropped web service client";
    }
}

}  // namespace
}  // namespace hearthcore
