// A registration that can be ended.
#pragma once

#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore {

class HEARTHCORE_EXPORT Disposable {
public:
    virtual ~Disposable();
    // Ends the registration; calling it again, or after its source is gone, does nothing.
    virtual void dispose() = 0;
};

}  // namespace hearthcore
