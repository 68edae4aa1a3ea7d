// Keeps a downloaded copy of the public suffix list current and in force in the host resolver.
#pragma once

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Future.h"

namespace hearthcore {

class HEARTHCORE_EXPORT HostResolverSyncService {
public:
    virtual ~HostResolverSyncService();
    // True when the local copy must be replaced.
    virtual Future<bool> shouldUpdatePSL() = 0;
    // Downloads, stores and loads the list.
    virtual Future<Unit> syncDomains() = 0;
    // Makes the newest available copy the one in force.
    virtual Future<Unit> initializePSL() = 0;
};

}  // namespace hearthcore
