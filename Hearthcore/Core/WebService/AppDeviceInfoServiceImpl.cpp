#include <chrono>

#include "Hearthcore/Core/WebService/AppDeviceInfoService.h"

namespace hearthcore {

AppDeviceInfoService::~AppDeviceInfoService() = default;

std::shared_ptr<AppDeviceInfoServiceImpl> AppDeviceInfoServiceImpl::create(
    AccountService &accountService, std::shared_ptr<PersistenceService> persistenceService,
    std::function<archive::Date()> now) {
    if (!now) now = [] { return archive::Date(std::chrono::system_clock::now()); };
    auto service = std::shared_ptr<AppDeviceInfoServiceImpl>(
        new AppDeviceInfoServiceImpl(std::move(persistenceService), std::move(now)));
    service->vaultStatusChangeHandler_ = accountService.vaultLockEvent().addHandler(
        service, [](AppDeviceInfoServiceImpl &self, VaultStatus status) { self.handleVaultStatusChange(status); });
    return service;
}

AppDeviceInfoServiceImpl::AppDeviceInfoServiceImpl(std::shared_ptr<PersistenceService> persistenceService,
                                                   std::function<archive::Date()> now)
    : persistenceService_(std::move(persistenceService)), now_(std::move(now)) {}

archive::Date AppDeviceInfoServiceImpl::getInitDate() {
    Result<PropertyList> stored = persistenceService_->getFromDefaults(UserDefaultKey::deviceInitDate);
    if (stored.isSuccess()) {
        if (const archive::Date *date = stored.value().get<archive::Date>()) return *date;
    }
    const archive::Date now = now_();
    (void)persistenceService_->persistToDefaults(UserDefaultKey::deviceInitDate, PropertyList(now));
    return now;
}

void AppDeviceInfoServiceImpl::wipeHistory() {
    (void)persistenceService_->deleteFromDefaults(UserDefaultKey::deviceInitDate);
}

void AppDeviceInfoServiceImpl::handleVaultStatusChange(VaultStatus status) {
    if (status == VaultStatus::noAccount) wipeHistory();
}

}  // namespace hearthcore
