// Where the shared library keeps its own resources (the share videos, the notification images).
#pragma once

#include <filesystem>

#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore {

// "resources" beside the loaded library file. A resource that is not installed there still gets its path;
// whoever opens it finds it missing.
HEARTHCORE_EXPORT std::filesystem::path hearthcoreResourceDirectory();

}  // namespace hearthcore
