#include "Core/Protocols/AccountService.h"
#include "Core/Protocols/HostResolverService.h"
#include "Core/Protocols/Queryable.h"
#include "Core/Protocols/SearchService.h"
#include "Core/Protocols/SystemSleepMonitor.h"
#include "Core/Protocols/UserSettingsService.h"
#include "Core/Protocols/VaultItemSource.h"

namespace hearthcore {

Queryable::~Queryable() = default;
HostResolverService::~HostResolverService() = default;
AccountService::~AccountService() = default;
SystemSleepMonitor::~SystemSleepMonitor() = default;
UserSettingsService::~UserSettingsService() = default;
SearchService::~SearchService() = default;
VaultItemSource::~VaultItemSource() = default;

}  // namespace hearthcore
