#include "QuenlockHelper/Agent/HeapTrim.h"

#include <malloc.h>

#include <chrono>
#include <mutex>

namespace quenlockhelper {

namespace {
// Four arenas keep the store's parallel row decoding from queueing on one lock, while the work of the helper's
// many short-lived threads (the decoders, the link's readers, the web calls) lands in a few heaps instead of one
// heap per thread, each holding its own freed pages.
constexpr int kArenas = 4;
// The mapping and trim thresholds stay the allocator's own: a fixed low mapping threshold maps (and faults in
// again) every large block a broad search allocates for its results, and a low trim threshold gives back and takes
// again the heap's top on every query. The pages freed work leaves behind go back with the quiet trim instead.
}  // namespace

void configureHelperHeap() {
    ::mallopt(M_ARENA_MAX, kArenas);
}

void trimHeap() {
    ::malloc_trim(0);
}

struct QuietHeapTrim::State : std::enable_shared_from_this<State> {
    std::shared_ptr<hearthcore::Queue> queue;
    std::shared_ptr<hearthcore::Clock> clock;
    std::function<void()> trim;
    hearthcore::Clock::Duration quiet;
    std::mutex mutex;
    hearthcore::Clock::TimePoint last{};
    bool waiting = false;

    // Runs the trim when the last request lies a quiet period back, else waits out the rest of it.
    static void wake(const std::weak_ptr<State> &weak) {
        const auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->mutex);
            const auto since = self->clock->now() - self->last;
            if (since < self->quiet) {
                self->waitFor(self->quiet - since);
                return;
            }
            self->waiting = false;
        }
        self->trim();
    }
    void waitFor(hearthcore::Clock::Duration d) {
        queue->asyncLater(std::chrono::duration<double>(d).count(), [weak = weak_from_this()] { wake(weak); }, clock);
    }
};

QuietHeapTrim::QuietHeapTrim(std::shared_ptr<hearthcore::Queue> queue, std::shared_ptr<hearthcore::Clock> clock,
                             std::function<void()> trim, double quietSeconds)
    : state_(std::make_shared<State>()) {
    state_->queue = std::move(queue);
    state_->clock = std::move(clock);
    state_->trim = std::move(trim);
    state_->quiet = std::chrono::duration_cast<hearthcore::Clock::Duration>(std::chrono::duration<double>(quietSeconds));
}

void QuietHeapTrim::request() {
    std::lock_guard lock(state_->mutex);
    state_->last = state_->clock->now();
    if (state_->waiting) return;
    state_->waiting = true;
    state_->waitFor(state_->quiet);
}

}  // namespace quenlockhelper
