#include "Hearthcore/Core/Platform/Pasteboard.h"

namespace hearthcore {

Pasteboard::~Pasteboard() = default;

}  // namespace hearthcore
