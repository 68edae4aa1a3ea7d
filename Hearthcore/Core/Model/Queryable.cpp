#include "Hearthcore/Core/Model/Queryable.h"

namespace hearthcore {

Queryable::~Queryable() = default;

}  // namespace hearthcore
