// Which program this process is: each program sets its own flag once, first thing at launch, so that shared
// code can tell the main app from the helper. Both are false until then.
#pragma once

#include <atomic>

#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore {

// True in the main app.
HEARTHCORE_EXPORT extern std::atomic<bool> MAINAPP;
// True in the helper.
HEARTHCORE_EXPORT extern std::atomic<bool> EXTENSION;

}  // namespace hearthcore
