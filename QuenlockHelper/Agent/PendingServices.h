// The services the vault agent uses, under the names it uses them by. The updater has no interface in Hearthcore
// yet: the least the agent needs of it is declared here, to become an alias of the updater's own interface once
// that is in Hearthcore. Each is looked up in the service container like every other service.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Core/Account/HostResolverSyncService.h"
#include "Core/Account/SyncService.h"
#include "Core/Engagement/ClippyService.h"
#include "Core/Foundation/DateHelpers.h"
#include "Core/Foundation/Event.h"
#include "Core/Foundation/Future.h"
#include "Core/Storage/AccountService.h"

namespace quenlockhelper {

using hearthcore::Date;
using hearthcore::Future;
using hearthcore::Unit;

// The services that have their interfaces in Hearthcore now.
using AccountOperations = hearthcore::AccountService;
using SyncService = hearthcore::InternalSyncService;
using hearthcore::SyncStatus;
using SyncState = hearthcore::SyncStatusReport;
using ClippyService = hearthcore::ClippyService;
using ClippyMessagePtr = hearthcore::ClippyMessagePtr;
using HostResolverSyncService = hearthcore::HostResolverSyncService;

enum class UpdateStatus {
    disabled,
    updateReady,
    installingUpdate,
    checkingForUpdates,
    noUpdateAvailable,
    updateCheckFailed,
    installFailed
};
std::string_view rawValue(UpdateStatus status);

class UpdateService {
public:
    virtual ~UpdateService();
    virtual void setupUpdater(const std::optional<std::string> &bundlePath) = 0;
    virtual Future<Unit> checkForUpdates() = 0;
    virtual Future<Unit> restartAndUpdate() = 0;
    virtual Future<std::string> getReleaseNotesURL() = 0;
    virtual hearthcore::Event<UpdateStatus> &onUpdateStatusChanged() = 0;
};

}  // namespace quenlockhelper
