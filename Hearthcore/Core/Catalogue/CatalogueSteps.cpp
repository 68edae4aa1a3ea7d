#include "Core/Catalogue/CatalogueSteps.h"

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

// Stands for the account service until it is part of the catalogue: there is no account, so no vault is
// unlocked and nothing is shown; locking and the timeout have nothing to act on.
class PendingAccountService final : public AccountService {
public:
    Future<VaultStatus> getVaultStatus() override { return Future<VaultStatus>::succeeded(VaultStatus::noAccount); }
    Event<VaultStatus> &vaultLockEvent() override { return vaultLockEvent_; }
    void setLockTimeout(std::int32_t, bool) override {}
    void lockVault() override {}

private:
    Event<VaultStatus> vaultLockEvent_;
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

void buildVaultItemsSyncService(Built &) {}
void buildHostResolverSyncService(Built &) {}
void buildSyncService(Built &) {}

void buildAccountService(Built &built) {
    built.account = std::make_shared<PendingAccountService>();
    built.built("PendingAccountService");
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

void registerSyncServices(ServiceContainer &, const Built &) {}
void registerFaviconService(ServiceContainer &, const Built &) {}
void registerUpdateService(ServiceContainer &container, const Built &built) {
    container.registerInstance<UpdateService>(built.update);
}
void registerInAppMessageService(ServiceContainer &container, const Built &built) {
    container.registerInstance<ClippyService>(built.inAppMessages);
}

}  // namespace hearthcore::catalogue
