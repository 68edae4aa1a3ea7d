#include "Core/Catalogue/CatalogueSteps.h"

#include "Core/Account/AccountServiceImpl.h"
#include "Core/Account/HostResolverSyncServiceImpl.h"
#include "Core/Account/SyncServiceImpl.h"
#include "Core/Account/VaultItemsSyncServiceImpl.h"
#include "Core/Catalogue/UpdateServiceImpl.h"
#include "Core/Foundation/Log.h"

namespace hearthcore::catalogue {

namespace {

// The device name of stage events: the account information's stored name.
class AccountInfoDeviceName final : public DeviceNameSource {
public:
    explicit AccountInfoDeviceName(std::shared_ptr<InternalAccountInfoService> accountInfo)
        : accountInfo_(std::move(accountInfo)) {}
    std::string getDeviceName() override { return accountInfo_->getDeviceName(); }

private:
    std::shared_ptr<InternalAccountInfoService> accountInfo_;
};

// Stands for the web service calls the client does not make yet: every call fails with apiError(.other), so a
// caller sees a failure, never a success that did not happen.
class UnconnectedWebServiceCalls final : public ClientEventSender,
                                         public AnalyticsEventSender,
                                         public AchievementRecordsClient,
                                         public FeedbackPoster,
                                         public SecretMessagePoster,
                                         public ExportItemFetcher {
public:
    Future<Unit> postEvent(const ClientEvent &) override { return refused<Unit>(); }
    Future<Unit> postUnauthenticatedEvent(const ClientEvent &) override { return refused<Unit>(); }
    Future<Unit> postAnalyticsEvent(std::shared_ptr<const Orvenelable>, bool) override { return refused<Unit>(); }
    Future<std::vector<AchievementPtr>> getAchievements() override { return refused<std::vector<AchievementPtr>>(); }
    Future<Unit> postAchievementObtained(const std::string &) override { return refused<Unit>(); }
    Future<Unit> postAchievementRevealed(const std::string &) override { return refused<Unit>(); }
    Future<bool> submitFeedback(const std::string &) override { return refused<bool>(); }
    Future<std::string> postSecretMessage(const std::string &, const Json &, bool) override {
        return refused<std::string>();
    }
    Future<Json> getExportableItems(const std::string &, const std::vector<std::string> &) override {
        return refused<Json>();
    }

private:
    template <class T>
    static Future<T> refused() {
        return Future<T>::failed(SharedError::apiError(ApiError::other));
    }
};

}  // namespace

void connectWebServiceSenders(Built &built) {
    built.deviceNameSource = std::make_shared<AccountInfoDeviceName>(built.accountInfo);
    auto unconnected = std::make_shared<UnconnectedWebServiceCalls>();
    built.clientEventSender = unconnected;
    built.analyticsEventSender = unconnected;
    built.achievementRecords = unconnected;
    built.feedbackPoster = unconnected;
    built.secretMessagePoster = unconnected;
    built.exportItemFetcher = unconnected;
}

void buildVaultItemsSyncService(Built &built) {
    built.vaultItemsSync = std::make_shared<VaultItemsSyncServiceImpl>(built.apiClient, built.vault);
    built.built("VaultItemsSyncServiceImpl");
}

void buildHostResolverSyncService(Built &built) {
    built.hostResolverSync = std::make_shared<HostResolverSyncServiceImpl>(built.apiClient, built.vault,
                                                                           built.hostResolver);
    built.built("HostResolverSyncServiceImpl");
}

void buildSyncService(Built &built) {
    built.sync = SyncServiceImpl::create({built.apiClient, built.vault, built.healthMonitor, built.vaultItemsSync,
                                          built.achievements, built.orvenel, built.hostResolverSync, {}});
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
    built.built("AccountServiceImpl");
}

void buildUpdateService(Built &built) {
    built.update = UpdateServiceImpl::create(UpdateServiceImpl::Dependencies::standard());
    built.built("UpdateServiceImpl");
}
void buildFaviconService(Built &, const std::shared_ptr<void> &) {}
void buildInAppMessageService(Built &built) {
    built.inAppMessages = ClippyServiceImpl::create(built.apiClient, built.persistence, *built.account,
                                                    built.healthMonitor, built.orvenel, {});
    built.built("ClippyServiceImpl");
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
    container.registerInstance<ClippyService>(built.inAppMessages);
}

}  // namespace hearthcore::catalogue
