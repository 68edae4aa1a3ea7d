// The helper's heap between bursts of work. Listing, searching or syncing a large vault allocates and frees many
// megabytes of small objects (decoded rows, items, archived replies) on many threads; the allocator keeps what was
// freed in each thread's arena, so without a trim the helper stays at its peak long after the work is done.
#pragma once

#include <functional>
#include <memory>

#include "Hearthcore/Core/Foundation/Clock.h"
#include "Hearthcore/Core/Foundation/Queue.h"

namespace quenlockhelper {

// Bounds the allocator's arenas. Called once at the start of the program, before its threads exist.
void configureHelperHeap();

// Gives the heap's free pages back to the system (every arena's).
void trimHeap();

// Trims once the helper has been quiet for a moment: every request restarts the wait, so a burst of calls
// costs one trim after its last one, and a trim never runs in the middle of the burst. Nothing runs once the
// object is gone.
class QuietHeapTrim {
public:
    static constexpr double kQuietSeconds = 1.0;

    explicit QuietHeapTrim(std::shared_ptr<hearthcore::Queue> queue = hearthcore::Queue::background(),
                           std::shared_ptr<hearthcore::Clock> clock = hearthcore::Clock::system(),
                           std::function<void()> trim = trimHeap, double quietSeconds = kQuietSeconds);
    QuietHeapTrim(const QuietHeapTrim &) = delete;
    QuietHeapTrim &operator=(const QuietHeapTrim &) = delete;

    // Work that may have freed much has just ended.
    void request();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace quenlockhelper
