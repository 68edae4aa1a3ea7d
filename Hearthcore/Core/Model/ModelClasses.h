// Registration of the item model's classes with the keyed archive, and the allowed-class lists of items.
#pragma once

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/KeyedArchive.h"

namespace hearthcore {

// Registers every class of the item model once per process; later calls do nothing. Each program calls it at
// start-up, before the first archive crosses the process link.
HEARTHCORE_EXPORT void registerModelClasses();

// The archive names of the four item classes, for decoding an item whatever its kind.
HEARTHCORE_EXPORT const archive::ClassList &vaultItemClasses();

}  // namespace hearthcore
