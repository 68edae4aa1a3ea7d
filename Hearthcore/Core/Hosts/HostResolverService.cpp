#include "Hearthcore/Core/Hosts/HostResolverService.h"

namespace hearthcore {

HostResolverService::~HostResolverService() = default;

}  // namespace hearthcore
