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
// A fixed trim threshold. Left to itself it rises after each large mapped block is freed (up to twice 32 MiB),
// and the free top of a heap beside the main one goes back to the system only while it exceeds that threshold:
// the quiet trim returns the free pages inside a heap and the main heap's top, never the other heaps' tops, so
// after a large listing those kept megabytes each. A top beyond 1 MiB now goes back as soon as a large block
// below it is freed: measured against 16 MiB, that gave a helper about 2-3 MB smaller once the app has
// disconnected and after the lock, for a first search over 100,000 items about 0.05-0.1 s slower (well inside
// its second). Fixing it also keeps blocks from 128 KiB up mapped on their own: measured against a fixed 8 MiB
// mapping threshold, that gave a helper about 8 MB smaller after a listing and a search over 100,000 items about
// 10 MB smaller, for a few more page faults on broad queries.
constexpr int kTrimTopBeyond = 1024 * 1024;
}  // namespace

void configureHelperHeap() {
    ::mallopt(M_ARENA_MAX, kArenas);
    ::mallopt(M_TRIM_THRESHOLD, kTrimTopBeyond);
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
        queue->asyncLater(
            std::chrono::duration<double>(d).count(), [weak = weak_from_this()] { wake(weak); }, clock);
    }
};

QuietHeapTrim::QuietHeapTrim(std::shared_ptr<hearthcore::Queue> queue, std::shared_ptr<hearthcore::Clock> clock,
                             std::function<void()> trim, double quietSeconds)
    : state_(std::make_shared<State>()) {
    state_->queue = std::move(queue);
    state_->clock = std::move(clock);
    state_->trim = std::move(trim);
    state_->quiet =
        std::chrono::duration_cast<hearthcore::Clock::Duration>(std::chrono::duration<double>(quietSeconds));
}

void QuietHeapTrim::request() {
    std::lock_guard lock(state_->mutex);
    state_->last = state_->clock->now();
    if (state_->waiting) return;
    state_->waiting = true;
    state_->waitFor(state_->quiet);
}

}  // namespace quenlockhelper
