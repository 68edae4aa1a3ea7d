#include "Hearthcore/Core/Search/SearchService.h"

namespace hearthcore {

SearchService::~SearchService() = default;

void SearchService::releaseMemory() {}

}  // namespace hearthcore
