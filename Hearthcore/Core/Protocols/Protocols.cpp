#include "Core/Protocols/HostResolverService.h"
#include "Core/Protocols/Queryable.h"

namespace hearthcore {

Queryable::~Queryable() = default;
HostResolverService::~HostResolverService() = default;

}  // namespace hearthcore
