#include "Hearthcore/Core/Account/AccountSyncControl.h"

namespace hearthcore {

AccountSyncControl::~AccountSyncControl() = default;

}  // namespace hearthcore
