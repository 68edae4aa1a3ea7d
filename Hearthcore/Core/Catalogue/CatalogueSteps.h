// The instances the catalogue builds, and the steps that build and register the services whose
// implementations join the catalogue as they are written. Each such step is one function in
// CatalogueSteps.cpp; until its service exists it builds nothing (or, where services already built depend on
// it, a stand-in that says so) and registers nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Hearthcore/Core/Account/HostResolverSyncService.h"
#include "Hearthcore/Core/Account/SyncService.h"
#include "Hearthcore/Core/Account/VaultItemsSyncService.h"
#include "Hearthcore/Core/Catalogue/ServiceCatalogue.h"
#include "Hearthcore/Core/Catalogue/ServiceContainer.h"
#include "Hearthcore/Core/Catalogue/UpdateService.h"
#include "Hearthcore/Core/Encryption/EncryptionService.h"
#include "Hearthcore/Core/Engagement/AchievementService.h"
#include "Hearthcore/Core/Engagement/AnalyticsService.h"
#include "Hearthcore/Core/Engagement/FeedbackService.h"
#include "Hearthcore/Core/Engagement/HealthMonitor.h"
#include "Hearthcore/Core/Engagement/InAppMessageService.h"
#include "Hearthcore/Core/Hosts/HostResolverService.h"
#include "Hearthcore/Core/ImportExport/ExportService.h"
#include "Hearthcore/Core/Items/ItemSharingService.h"
#include "Hearthcore/Core/Items/PasswordService.h"
#include "Hearthcore/Core/Items/VaultItemStore.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Core/Storage/PersistenceService.h"
#include "Hearthcore/Core/Storage/VaultItemSource.h"
#include "Hearthcore/Core/Storage/VaultService.h"
#include "Hearthcore/Core/WebService/AccountInfoService.h"
#include "Hearthcore/Core/WebService/ApiClientService.h"
#include "Hearthcore/Core/WebService/HealthMonitorService.h"
#include "Hearthcore/Core/WebService/SRPAuthService.h"
#include "Hearthcore/Core/WebService/TLEApiService.h"

namespace hearthcore::catalogue {

// What the later steps are handed. The narrow interfaces of the web service client sit beside it.
struct Built {
    std::shared_ptr<EncryptionService> encryption;
    std::shared_ptr<HostResolverService> hostResolver;
    std::shared_ptr<PersistenceService> persistence;
    std::shared_ptr<InternalVaultService> vault;
    std::shared_ptr<VaultItemSource> vaultItems;  // the vault as the search, the lists and the export read it
    std::shared_ptr<VaultItemStore> vaultStore;   // the vault as the item factory and the importers store in it
    std::shared_ptr<InternalAccountInfoService> accountInfo;
    std::shared_ptr<TLEApiService> tle;
    std::shared_ptr<ApiClientService> apiClient;
    std::shared_ptr<HealthMonitorService> healthMonitor;
    std::shared_ptr<OrvenelService> orvenel;
    std::shared_ptr<InternalAchievementService> achievements;
    std::shared_ptr<SRPAuthService> srp;
    std::shared_ptr<PasswordService> password;
    std::shared_ptr<VaultItemsSyncService> vaultItemsSync;
    std::shared_ptr<HostResolverSyncService> hostResolverSync;
    std::shared_ptr<InternalSyncService> sync;
    std::shared_ptr<AccountService> account;

    // The web service client's calls that the engagement, sharing and export services take narrowly.
    std::shared_ptr<ClientEventSender> clientEventSender;
    std::shared_ptr<AnalyticsEventSender> analyticsEventSender;
    std::shared_ptr<DeviceNameSource> deviceNameSource;
    std::shared_ptr<AchievementRecordsClient> achievementRecords;
    std::shared_ptr<FeedbackPoster> feedbackPoster;
    std::shared_ptr<SecretMessagePoster> secretMessagePoster;
    std::shared_ptr<ExportItemFetcher> exportItemFetcher;

    std::shared_ptr<UpdateService> update;
    std::shared_ptr<InAppMessageService> inAppMessages;
    // The service of the step below still to come, kept for its registration.
    std::shared_ptr<void> favicon;

    std::vector<std::string> *trace = nullptr;
    void built(const char *name) const {
        if (trace) trace->emplace_back(name);
    }
};

// Connects the narrow interfaces above to the web service client (after step 13).
void connectWebServiceSenders(Built &built);

// Step 17, the item batch downloader; step 18, the public suffix list sync; step 21, the sync service.
void buildVaultItemsSyncService(Built &built);
void buildHostResolverSyncService(Built &built);
void buildSyncService(Built &built);
// Step 23, the account service.
void buildAccountService(Built &built);
// Step 30, the update service.
void buildUpdateService(Built &built);
// Step 34, the favicon service (over the host resolver and the favicon download service).
void buildFaviconService(Built &built, const std::shared_ptr<void> &faviconDownloadService);
// Step 36, the in-app message service.
void buildInAppMessageService(Built &built);

// Row 8 AccountService; rows 9 and 10 InternalSyncService and HostResolverSyncService; row 23 FaviconService;
// row 33 UpdateService; row 40 InAppMessageService.
void registerAccountServices(ServiceContainer &container, const Built &built);
void registerSyncServices(ServiceContainer &container, const Built &built);
void registerFaviconService(ServiceContainer &container, const Built &built);
void registerUpdateService(ServiceContainer &container, const Built &built);
void registerInAppMessageService(ServiceContainer &container, const Built &built);

}  // namespace hearthcore::catalogue
