// Application-wide notices that screens of both programs listen to.
#pragma once

#include "Hearthcore/Core/Foundation/Event.h"
#include "Hearthcore/Core/Foundation/Result.h"

namespace hearthcore::desktop {

// Raised on the main thread when the user opens the app again while it runs with no window shown
// ("qlApplicationWillReopen"): the lock screen looks again at what it can offer.
Event<Unit> &applicationWillReopen();

}  // namespace hearthcore::desktop
