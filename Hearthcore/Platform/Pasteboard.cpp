#include "Platform/Pasteboard.h"

namespace hearthcore {

Pasteboard::~Pasteboard() = default;

}  // namespace hearthcore
