// The date on which this machine first used the system, for in-app messages that count days since then. It is
// made on the first request and forgotten whenever the account becomes unusable, so the count starts again
// with the next account.
#pragma once

#include <functional>
#include <memory>

#include "Hearthcore/Core/Foundation/Disposable.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/KeyedArchive.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Core/Storage/PersistenceService.h"

namespace hearthcore {

class HEARTHCORE_EXPORT AppDeviceInfoService {
public:
    virtual ~AppDeviceInfoService();
    virtual archive::Date getInitDate() = 0;
};

class HEARTHCORE_EXPORT AppDeviceInfoServiceImpl final : public AppDeviceInfoService,
                                                         public std::enable_shared_from_this<AppDeviceInfoServiceImpl> {
public:
    // Subscribes to the account service's status event (the account service itself is not kept); `now` gives
    // the current date (the system clock when empty).
    static std::shared_ptr<AppDeviceInfoServiceImpl> create(AccountService &accountService,
                                                            std::shared_ptr<PersistenceService> persistenceService,
                                                            std::function<archive::Date()> now = {});

    archive::Date getInitDate() override;
    void wipeHistory();
    void handleVaultStatusChange(VaultStatus status);

private:
    AppDeviceInfoServiceImpl(std::shared_ptr<PersistenceService> persistenceService,
                             std::function<archive::Date()> now);

    std::shared_ptr<PersistenceService> persistenceService_;
    std::function<archive::Date()> now_;
    std::shared_ptr<Disposable> vaultStatusChangeHandler_;
};

}  // namespace hearthcore
