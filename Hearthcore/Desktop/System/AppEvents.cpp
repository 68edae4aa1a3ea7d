#include "Hearthcore/Desktop/System/AppEvents.h"

namespace hearthcore::desktop {

Event<Unit> &applicationWillReopen() {
    static Event<Unit> event;
    return event;
}

}  // namespace hearthcore::desktop
