#include "Core/Storage/AccountService.h"

namespace hearthcore {

AccountService::~AccountService() = default;

}  // namespace hearthcore
