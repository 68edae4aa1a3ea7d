// An account service whose vault status is set by the test; records the timeouts and locks asked of it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Hearthcore/Core/Storage/AccountService.h"

namespace hearthcore::testing {

class FakeAccountService : public AccountService {
public:
    Future<VaultStatus> getVaultStatus() override {
        ++statusRequests;
        if (statusError) return Future<VaultStatus>::failed(*statusError);
        return Future<VaultStatus>::succeeded(status);
    }
    Event<VaultStatus> &vaultLockEvent() override { return lockEvent; }
    void setLockTimeout(std::int32_t seconds, bool persist) override {
        timeouts.push_back(seconds);
        persisted.push_back(persist);
    }
    void lockVault() override { ++locks; }

    // Changes the status and raises the event, as the account service does.
    void changeStatus(VaultStatus next) {
        status = next;
        lockEvent.raise(next);
    }

    VaultStatus status = VaultStatus::unlocked;
    std::optional<SharedError> statusError;
    int statusRequests = 0;
    Event<VaultStatus> lockEvent;
    std::vector<std::int32_t> timeouts;
    std::vector<bool> persisted;
    int locks = 0;
};

}  // namespace hearthcore::testing
