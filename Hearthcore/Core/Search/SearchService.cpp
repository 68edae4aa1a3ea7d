#include "Core/Search/SearchService.h"

namespace hearthcore {

SearchService::~SearchService() = default;

}  // namespace hearthcore
