// What the account service asks of the sync: start a full pass, cancel the passes in flight, and watch the vault's
// local changes. The sync service implements it; the account service holds only this.
#pragma once

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Future.h"

namespace hearthcore {

class HEARTHCORE_EXPORT AccountSyncControl {
public:
    virtual ~AccountSyncControl();
    // Starts a full pass; the future completes when it ends.
    virtual Future<Unit> sync() = 0;
    virtual void cancelSync() = 0;
    // Subscribes the sync to the vault's item changes (once, however often it is called).
    virtual void startListener() = 0;
};

}  // namespace hearthcore
