// What the app serves the helper: the fourteen one-way callbacks of the client contract. The link serves them
// on the main queue, one at a time and in the order the helper sent them, and each raises one event here,
// where the app's services for the helper's (vault, account, sync, update, achievements, browser agent)
// subscribe. App commands from the helper are dropped.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Hearthcore/Core/Foundation/Event.h"
#include "Hearthcore/Core/Foundation/KeyedArchive.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Foundation/Result.h"
#include "Hearthcore/Core/ProcessLink/LinkConnection.h"

namespace quenlock {

// A change of an item as the helper reports it; the items are the values as they crossed the link.
struct VaultItemChange {
    enum class Kind { newItem, syncNewItem, updateItem, deleteItem, syncedLocalItem, syncedDelete, clearItems };
    Kind kind = Kind::clearItems;
    hearthcore::archive::Value item;    // the first item (none for clearItems; may be null for syncedLocalItem)
    hearthcore::archive::Value second;  // updateItem: the second item, in the order received
    std::string oldUuid;                // syncedLocalItem
};

struct SyncStatusChange {
    int status = 0;  // 0 to 4
    std::optional<hearthcore::archive::Date> date;
};

struct VaultItemSynced {
    hearthcore::archive::Value item;
    std::string oldUuid;
};

class ClientAgentService {
public:
    // The statuses the helper sends by name, in the order of their cases.
    static const std::vector<std::string> &updateStatusNames();

    ClientAgentService();
    // The exports for a connection, served on `queue` (the main queue); each connection of the agent link
    // exports these same ones.
    std::shared_ptr<const hearthcore::link::Exports> exports(std::shared_ptr<hearthcore::Queue> queue);

    hearthcore::Event<int> vaultLockEvent;  // vault status 0 to 4
    hearthcore::Event<SyncStatusChange> onSyncStatusChanged;
    hearthcore::Event<std::string> onUpdateStatusChanged;  // one of updateStatusNames(), exactly
    hearthcore::Event<hearthcore::Unit> achievementsChangedEvent;
    hearthcore::Event<VaultItemChange> vaultItemChangedEvent;
    hearthcore::Event<VaultItemSynced> vaultItemSyncedEvent;
    hearthcore::Event<std::string> browserExtensionInstalledEvent;

private:
    std::shared_ptr<const hearthcore::link::Exports> exports_;
};

}  // namespace quenlock
