// The services the vault agent uses, under the names it uses them by. Each is looked up in the service container
// like every other service.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Hearthcore/Core/Account/HostResolverSyncService.h"
#include "Hearthcore/Core/Account/SyncService.h"
#include "Hearthcore/Core/Catalogue/UpdateService.h"
#include "Hearthcore/Core/Engagement/InAppMessageService.h"
#include "Hearthcore/Core/Foundation/DateHelpers.h"
#include "Hearthcore/Core/Foundation/Event.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Storage/AccountService.h"

namespace quenlockhelper {

using hearthcore::Date;
using hearthcore::Future;
using hearthcore::Unit;

// The services that have their interfaces in Hearthcore now.
using AccountOperations = hearthcore::AccountService;
using SyncService = hearthcore::InternalSyncService;
using hearthcore::SyncStatus;
using SyncState = hearthcore::SyncStatusReport;
using InAppMessageService = hearthcore::InAppMessageService;
using InAppMessagePtr = hearthcore::InAppMessagePtr;
using HostResolverSyncService = hearthcore::HostResolverSyncService;

using UpdateService = hearthcore::UpdateService;
using hearthcore::rawValue;
using hearthcore::UpdateStatus;

}  // namespace quenlockhelper
