#include "Core/Storage/VaultItemSource.h"

namespace hearthcore {

VaultItemSource::~VaultItemSource() = default;

}  // namespace hearthcore
