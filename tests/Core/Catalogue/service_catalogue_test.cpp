#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Hearthcore/Core/Account/HostResolverSyncService.h"
#include "Hearthcore/Core/Account/SyncService.h"
#include "Hearthcore/Core/Catalogue/ServiceCatalogue.h"
#include "Hearthcore/Core/Catalogue/UpdateService.h"
#include "Hearthcore/Core/Encryption/EncryptionService.h"
#include "Hearthcore/Core/Engagement/AchievementService.h"
#include "Hearthcore/Core/Engagement/AnalyticsService.h"
#include "Hearthcore/Core/Engagement/FeedbackService.h"
#include "Hearthcore/Core/Engagement/InAppMessageService.h"
#include "Hearthcore/Core/Engagement/MessengerService.h"
#include "Hearthcore/Core/Engagement/UserNotificationService.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Hosts/HostResolverService.h"
#include "Hearthcore/Core/ImportExport/ChromeImportService.h"
#include "Hearthcore/Core/ImportExport/CsvImportService.h"
#include "Hearthcore/Core/ImportExport/ExportService.h"
#include "Hearthcore/Core/ImportExport/KeychainImportService.h"
#include "Hearthcore/Core/Items/ClipboardService.h"
#include "Hearthcore/Core/Items/CreditCardItemService.h"
#include "Hearthcore/Core/Items/FaviconDownloadService.h"
#include "Hearthcore/Core/Items/InternalVaultItemService.h"
#include "Hearthcore/Core/Items/ItemSharingService.h"
#include "Hearthcore/Core/Items/LoginItemService.h"
#include "Hearthcore/Core/Items/NoteItemService.h"
#include "Hearthcore/Core/Items/OTPService.h"
#include "Hearthcore/Core/Items/PasswordService.h"
#include "Hearthcore/Core/Items/VaultItemFactoryService.h"
#include "Hearthcore/Core/Search/SearchService.h"
#include "Hearthcore/Core/Search/VaultItemsInteractor.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Core/Storage/CacheService.h"
#include "Hearthcore/Core/Storage/PersistenceService.h"
#include "Hearthcore/Core/Storage/TouchIDService.h"
#include "Hearthcore/Core/Storage/VaultService.h"
#include "Hearthcore/Core/WebService/AccountInfoService.h"
#include "Hearthcore/Core/WebService/ApiClientService.h"
#include "Hearthcore/Core/WebService/AppDeviceInfoService.h"
#include "Hearthcore/Core/WebService/HealthMonitorService.h"
#include "Hearthcore/Core/WebService/SRPAuthService.h"
#include "Hearthcore/Core/WebService/TLEApiService.h"
#include "tests/support/local_service_process.h"
#include "tests/support/scoped_environment.h"

namespace hearthcore {
namespace {

// The order in which the catalogue builds its services.
const std::vector<std::string> kConstructionOrder = {"EncryptionServiceImpl",
                                                     "HostResolverServiceImpl",
                                                     "PersistenceServiceImpl",
                                                     "CacheServiceImpl",
                                                     "OTPServiceImpl",
                                                     "VaultItemServiceImpl",
                                                     "LoginItemServiceImpl",
                                                     "CreditCardItemServiceImpl",
                                                     "NoteItemServiceImpl",
                                                     "TLEApiServiceImpl",
                                                     "VaultServiceImpl",
                                                     "InternalAccountInfoServiceImpl",
                                                     "ApiClientServiceImpl",
                                                     "HealthMonitorImpl",
                                                     "OrvenelServiceImpl",
                                                     "SRPAuthServiceImpl",
                                                     "VaultItemsSyncServiceImpl",
                                                     "HostResolverSyncServiceImpl",
                                                     "AchievementCatalogImpl",
                                                     "AchievementServiceImpl",
                                                     "SyncServiceImpl",
                                                     "PasswordServiceImpl",
                                                     "AccountServiceImpl",
                                                     "SearchServiceImpl",
                                                     "VaultItemFactoryServiceImpl",
                                                     "ItemSharingServiceImpl",
                                                     "CsvImportServiceImpl",
                                                     "ChromeImportServiceImpl",
                                                     "KeychainImportServiceImpl",
                                                     "UpdateServiceImpl",
                                                     "ClipboardServiceImpl",
                                                     "UserNotificationServiceImpl",
                                                     "FaviconDownloadServiceImpl",
                                                     "FaviconServiceImpl",
                                                     "FeedbackServiceImpl",
                                                     "InAppMessageServiceImpl",
                                                     "AppDeviceInfoServiceImpl",
                                                     "ExportServiceImpl"};

// Steps whose services join the catalogue later, and what stands in their place meanwhile (nothing, or the
// stand-in's name). Remove an entry when its service is built.
const std::vector<std::pair<std::string, std::string>> kPendingSteps = {{"FaviconServiceImpl", ""}};

class ServiceCatalogueTest : public testing::TemporaryHome {
protected:
    void SetUp() override {
        TemporaryHome::SetUp();
        environment.unset("DBUS_SESSION_BUS_ADDRESS");
        environment.unset("QUENLOCK_SERVICE");
        options.constructionTrace = &trace;
        options.vaultDirectory = home / "vault";
        container = ServiceCatalogue::setupContainer(std::make_shared<ServiceContainer>(), options);
    }

    CatalogueOptions options;
    std::vector<std::string> trace;
    std::shared_ptr<ServiceContainer> container;
};

TEST_F(ServiceCatalogueTest, BuildsEachServiceOnceInItsOrder) {
    std::vector<std::string> expected;
    for (const auto &name : kConstructionOrder) {
        const auto pending = std::find_if(kPendingSteps.begin(), kPendingSteps.end(),
                                          [&](const auto &step) { return step.first == name; });
        if (pending == kPendingSteps.end()) {
            expected.push_back(name);
        } else if (!pending->second.empty()) {
            expected.push_back(pending->second);
        }
    }
    EXPECT_EQ(trace, expected);
}

template <class... Interfaces>
std::vector<bool> registered(ServiceContainer &container) {
    return {(container.resolve<Interfaces>() != nullptr)...};
}

TEST_F(ServiceCatalogueTest, RegistersEveryInterfaceAndNothingForTheHandedOverObjects) {
    const auto present =
        registered<EncryptionService, ApiClientService, PasswordService, PersistenceService, CacheService, VaultService,
                   SRPAuthService, AccountService, SearchService, HostResolverService, LoginItemService,
                   CreditCardItemService, NoteItemService, InternalVaultService, InternalAccountInfoService,
                   InternalVaultItemService, InternalLoginItemService, TouchIDService, VaultItemFactoryService,
                   FaviconDownloadService, MessengerService, HealthMonitorService, OrvenelService, AppDeviceInfoService,
                   ItemSharingService, ExportService, CsvImportService, KeychainImportService, ChromeImportService,
                   ClipboardService, UserNotificationService, VaultItemsInteractor, FeedbackService, AchievementService,
                   OTPService, UpdateService, InAppMessageService, InternalSyncService, HostResolverSyncService>(
            *container);
    EXPECT_EQ(std::count(present.begin(), present.end(), false), 0);

    EXPECT_EQ(container->resolve<TLEApiService>(), nullptr);
    EXPECT_EQ(container->resolve<AccountInfoService>(), nullptr);
    EXPECT_EQ(container->resolve<InternalAchievementService>(), nullptr);
    EXPECT_EQ(container->resolve<AchievementCatalog>(), nullptr);
}

TEST_F(ServiceCatalogueTest, OneInstanceStandsBehindThePublicAndThePrivilegedInterface) {
    const auto vault = container->resolve<VaultService>();
    const auto internalVault = container->resolve<InternalVaultService>();
    ASSERT_NE(internalVault, nullptr);
    EXPECT_EQ(vault.get(), static_cast<VaultService *>(internalVault.get()));

    const auto login = container->resolve<LoginItemService>();
    const auto internalLogin = container->resolve<InternalLoginItemService>();
    ASSERT_NE(internalLogin, nullptr);
    EXPECT_EQ(login.get(), static_cast<LoginItemService *>(internalLogin.get()));
}

TEST_F(ServiceCatalogueTest, EightThreadsAtOnceShareTheLazyServicesAndEachGetsItsOwnInteractor) {
    constexpr int kThreads = 8;
    std::barrier start(kThreads);
    std::vector<std::shared_ptr<TouchIDService>> touchIds(kThreads);
    std::vector<std::shared_ptr<MessengerService>> messengers(kThreads);
    std::vector<std::shared_ptr<VaultItemsInteractor>> interactors(kThreads);
    std::vector<std::shared_ptr<SearchService>> searches(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            touchIds[i] = container->resolve<TouchIDService>();
            messengers[i] = container->resolve<MessengerService>();
            interactors[i] = container->resolve<VaultItemsInteractor>();
            searches[i] = container->resolve<SearchService>();
        });
    }
    for (auto &t : threads) t.join();

    ASSERT_NE(touchIds.front(), nullptr);
    ASSERT_NE(messengers.front(), nullptr);
    ASSERT_NE(searches.front(), nullptr);
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(touchIds[i], touchIds.front());
        EXPECT_EQ(messengers[i], messengers.front());
        EXPECT_EQ(searches[i], searches.front());
    }
    std::set<VaultItemsInteractor *> distinct;
    for (const auto &interactor : interactors) distinct.insert(interactor.get());
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads));
    EXPECT_EQ(distinct.count(nullptr), 0u);
}

// The engagement services reach the web service through the catalogue's client: a health event posted without a
// session arrives at the local web service.
TEST_F(ServiceCatalogueTest, HealthEventsTravelThroughTheCataloguesClient) {
    testsupport::LocalServiceProcess service;
    ASSERT_TRUE(service.settings()) << "the local web service did not start";
    CatalogueOptions withService;
    withService.settings = *service.settings();
    withService.vaultDirectory = home / "vault-served";
    const auto served = ServiceCatalogue::setupContainer(std::make_shared<ServiceContainer>(), withService);
    const auto posted = served->resolve<HealthMonitorService>()->postUnauthenticatedEvent("It works", std::nullopt);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!posted.isCompleted() && std::chrono::steady_clock::now() < deadline) {
        if (Queue::main()->runUntilIdle() == 0) posted.wait(std::chrono::milliseconds(5));
    }
    const auto result = posted.result();
    ASSERT_TRUE(result.has_value()) << "no answer in time";
    EXPECT_TRUE(result->isSuccess()) << result->error().toDescriptiveString().value_or("");
}

}  // namespace
}  // namespace hearthcore
