#include "Hearthcore/Core/Catalogue/CatalogueSteps.h"

#include "Hearthcore/Core/Account/AccountServiceImpl.h"
#include "Hearthcore/Core/Account/HostResolverSyncServiceImpl.h"
#include "Hearthcore/Core/Account/SyncServiceImpl.h"
#include "Hearthcore/Core/Account/VaultItemsSyncServiceImpl.h"
#include "Hearthcore/Core/Catalogue/UpdateServiceImpl.h"
#include "Hearthcore/Core/Engagement/EngagementApiClient.h"
#include "Hearthcore/Core/Storage/VaultServiceImpl.h"

namespace hearthcore::catalogue {

void connectWebServiceSenders(Built &built) {
    built.deviceNameSource = std::make_shared<AccountInfoDeviceName>(built.accountInfo);
    auto engagement = std::make_shared<EngagementApiClient>(built.apiClient);
    built.clientEventSender = engagement;
    built.analyticsEventSender = engagement;
    built.achievementRecords = engagement;
    built.feedbackPoster = engagement;
    built.secretMessagePoster = built.apiClient;
    built.exportItemFetcher = std::make_shared<ApiExportItemFetcher>(built.apiClient);
}

void buildVaultItemsSyncService(Built &built) {
    built.vaultItemsSync = std::make_shared<VaultItemsSyncServiceImpl>(built.apiClient, built.vault);
    built.built("VaultItemsSyncServiceImpl");
}

void buildHostResolverSyncService(Built &built) {
    built.hostResolverSync =
        std::make_shared<HostResolverSyncServiceImpl>(built.apiClient, built.vault, built.hostResolver);
    built.built("HostResolverSyncServiceImpl");
}

void buildSyncService(Built &built) {
    built.sync = SyncServiceImpl::create({built.apiClient,
                                          built.vault,
                                          built.healthMonitor,
                                          built.vaultItemsSync,
                                          built.achievements,
                                          built.orvenel,
                                          built.hostResolverSync,
                                          {}});
    built.built("SyncServiceImpl");
}

void buildAccountService(Built &built) {
    AccountServiceImpl::Services services;
    services.srpAuth = built.srp;
    services.apiClient = built.apiClient;
    services.persistence = built.persistence;
    services.accountInfo = built.accountInfo;
    services.encryption = built.encryption;
    services.vaultService = built.vault;
    services.syncService = built.sync;
    services.tleApiService = built.tle;
    services.healthMonitorService = built.healthMonitor;
    services.passwordService = built.password;
    services.achievementService = built.achievements;
    built.account = AccountServiceImpl::create(std::move(services));
    // The store keeps the database passphrase only while the vault is unlocked.
    if (auto store = std::dynamic_pointer_cast<VaultServiceImpl>(built.vault)) store->followLockState(*built.account);
    built.built("AccountServiceImpl");
}

void buildUpdateService(Built &built) {
    built.update = UpdateServiceImpl::create(UpdateServiceImpl::Dependencies::standard());
    built.built("UpdateServiceImpl");
}
void buildFaviconService(Built &, const std::shared_ptr<void> &) {}
void buildInAppMessageService(Built &built) {
    built.inAppMessages = InAppMessageServiceImpl::create(built.apiClient, built.persistence, *built.account,
                                                          built.healthMonitor, built.orvenel, {});
    built.built("InAppMessageServiceImpl");
}

void registerAccountServices(ServiceContainer &container, const Built &built) {
    container.registerInstance<AccountService>(built.account);
}

void registerSyncServices(ServiceContainer &container, const Built &built) {
    container.registerInstance<InternalSyncService>(built.sync);
    container.registerInstance<HostResolverSyncService>(built.hostResolverSync);
}
void registerFaviconService(ServiceContainer &, const Built &) {}
void registerUpdateService(ServiceContainer &container, const Built &built) {
    container.registerInstance<UpdateService>(built.update);
}
void registerInAppMessageService(ServiceContainer &container, const Built &built) {
    container.registerInstance<InAppMessageService>(built.inAppMessages);
}

}  // namespace hearthcore::catalogue
