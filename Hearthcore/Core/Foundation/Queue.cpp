#include "Hearthcore/Core/Foundation/Queue.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace hearthcore {
namespace {

thread_local const Queue *tlsCurrentQueue = nullptr;

Clock::Duration durationFromSeconds(double seconds) {
    // Clamp to a century so a huge or infinite delay cannot overflow the time point.
    constexpr double kMax = 100.0 * 365 * 24 * 3600;
    if (!(seconds > 0)) return Clock::Duration::zero();
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(std::min(seconds, kMax)));
}

void runBatch(std::deque<Task> &batch) {
    while (!batch.empty()) {
        Task task = std::move(batch.front());
        batch.pop_front();
        task();
    }
}

}  // namespace

bool isMainThread() {
    // On Linux the main thread's id is the process id.
    thread_local const bool isMain = ::gettid() == ::getpid();
    return isMain;
}

// ---- Queue

Queue::~Queue() = default;

Queue::CurrentScope::CurrentScope(const Queue *queue) : previous(tlsCurrentQueue) {
    tlsCurrentQueue = queue;
}
Queue::CurrentScope::~CurrentScope() {
    tlsCurrentQueue = previous;
}

bool Queue::isCurrent() const {
    return tlsCurrentQueue == this;
}

void Queue::asyncLater(double seconds, Task task, const std::shared_ptr<Clock> &clock) {
    const Clock::Duration delay = durationFromSeconds(seconds);
    if (delay == Clock::Duration::zero()) {
        async(std::move(task));
        return;
    }
    clock->callAt(clock->now() + delay,
                  [self = shared_from_this(), task = std::move(task)]() mutable { self->async(std::move(task)); });
}

const std::shared_ptr<MainQueue> &Queue::main() {
    // Never destroyed: tasks may still be queued to it while the process exits.
    static auto *queue = new std::shared_ptr<MainQueue>(std::make_shared<MainQueue>());
    return *queue;
}

const std::shared_ptr<Queue> &Queue::background() {
    static auto *queue = new std::shared_ptr<Queue>(
        ConcurrentQueue::create("background", std::max(4u, std::thread::hardware_concurrency())));
    return *queue;
}

// ---- SerialQueue

struct SerialQueue::Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> tasks;
    bool sleeping = false;
    bool closing = false;
};

std::shared_ptr<SerialQueue> SerialQueue::create(std::string label) {
    return std::shared_ptr<SerialQueue>(new SerialQueue(std::move(label)));
}

SerialQueue::SerialQueue(std::string label) : Queue(std::move(label)), worker_(std::make_shared<Worker>()) {
    thread_ = std::thread([w = worker_, self = static_cast<const Queue *>(this)] {
        std::deque<Task> batch;
        for (;;) {
            {
                std::unique_lock lock(w->mutex);
                while (w->tasks.empty() && !w->closing) {
                    w->sleeping = true;
                    w->wake.wait(lock);
                    w->sleeping = false;
                }
                if (w->tasks.empty()) return;
                batch.swap(w->tasks);
            }
            CurrentScope scope(self);
            runBatch(batch);
        }
    });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(worker_->mutex);
        worker_->closing = true;
    }
    worker_->wake.notify_one();
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();  // the last owner let go from inside a task: the thread ends after its current batch
    } else {
        thread_.join();
    }
}

void SerialQueue::async(Task task) {
    std::unique_lock lock(worker_->mutex);
    worker_->tasks.push_back(std::move(task));
    const bool wake = worker_->sleeping;
    lock.unlock();
    if (wake) worker_->wake.notify_one();
}

// ---- ConcurrentQueue

struct ConcurrentQueue::Pool {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> tasks;
    unsigned sleeping = 0;
    bool closing = false;
};

std::shared_ptr<ConcurrentQueue> ConcurrentQueue::create(std::string label, unsigned threads) {
    return std::shared_ptr<ConcurrentQueue>(new ConcurrentQueue(std::move(label), threads));
}

ConcurrentQueue::ConcurrentQueue(std::string label, unsigned threads)
    : Queue(std::move(label)), pool_(std::make_shared<Pool>()) {
    threads = std::max(1u, threads);
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) {
        threads_.emplace_back([p = pool_, self = static_cast<const Queue *>(this)] {
            CurrentScope scope(self);
            for (;;) {
                Task task;
                {
                    std::unique_lock lock(p->mutex);
                    while (p->tasks.empty() && !p->closing) {
                        ++p->sleeping;
                        p->wake.wait(lock);
                        --p->sleeping;
                    }
                    if (p->tasks.empty()) return;
                    task = std::move(p->tasks.front());
                    p->tasks.pop_front();
                }
                task();
            }
        });
    }
}

ConcurrentQueue::~ConcurrentQueue() {
    {
        std::lock_guard lock(pool_->mutex);
        pool_->closing = true;
    }
    pool_->wake.notify_all();
    for (auto &t : threads_) {
        if (t.get_id() == std::this_thread::get_id()) {
            t.detach();
        } else {
            t.join();
        }
    }
}

void ConcurrentQueue::async(Task task) {
    std::unique_lock lock(pool_->mutex);
    pool_->tasks.push_back(std::move(task));
    const bool wake = pool_->sleeping > 0;
    lock.unlock();
    if (wake) pool_->wake.notify_one();
}

// ---- MainQueue

MainQueue::MainQueue() : Queue("main") {}

void MainQueue::setPoster(Poster poster) {
    std::unique_lock lock(mutex_);
    poster_ = std::move(poster);
    posted_ = false;
    const bool post = poster_ && !tasks_.empty();
    if (post) posted_ = true;
    Poster copy = post ? poster_ : Poster{};
    lock.unlock();
    if (copy) copy();
}

void MainQueue::async(Task task) {
    std::unique_lock lock(mutex_);
    tasks_.push_back(std::move(task));
    if (posted_ || !poster_) return;
    posted_ = true;
    Poster copy = poster_;
    lock.unlock();
    copy();
}

std::size_t MainQueue::runPending() {
    std::deque<Task> batch;
    {
        std::lock_guard lock(mutex_);
        posted_ = false;
        batch.swap(tasks_);
    }
    const std::size_t count = batch.size();
    CurrentScope scope(this);
    runBatch(batch);
    return count;
}

std::size_t MainQueue::runUntilIdle() {
    std::size_t total = 0;
    while (std::size_t ran = runPending()) total += ran;
    return total;
}

std::size_t MainQueue::pendingCount() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

// ---- Timer

struct Timer::State {
    std::mutex mutex;
    std::condition_variable finished;      // a run of the task has ended
    std::vector<std::thread::id> runners;  // threads running the task right now
    std::shared_ptr<Queue> queue;
    std::shared_ptr<Clock> clock;
    Task task;
    Clock::Duration interval{};
    Clock::TimePoint deadline{};
    std::uint64_t generation = 0;
    bool repeats = false;
    bool active = false;
};

namespace {

void scheduleTimer(const std::shared_ptr<Timer::State> &state, std::uint64_t generation, Clock::TimePoint deadline);

void fireTimer(const std::weak_ptr<Timer::State> &weak, std::uint64_t generation) {
    auto state = weak.lock();
    if (!state) return;
    std::unique_lock lock(state->mutex);
    if (!state->active || state->generation != generation) return;
    Task task = state->task;
    std::optional<Clock::TimePoint> next;
    if (state->repeats) {
        const auto now = state->clock->now();
        state->deadline += state->interval;
        if (state->deadline <= now) state->deadline = now + state->interval;  // fell behind: skip, do not burst
        next = state->deadline;
    } else {
        state->active = false;
    }
    state->runners.push_back(std::this_thread::get_id());
    lock.unlock();
    if (next) scheduleTimer(state, generation, *next);
    struct Finish {
        Timer::State &state;
        ~Finish() {
            std::lock_guard finishing(state.mutex);
            auto &runners = state.runners;
            runners.erase(std::find(runners.begin(), runners.end(), std::this_thread::get_id()));
            state.finished.notify_all();
        }
    } finish{*state};
    task();
}

void scheduleTimer(const std::shared_ptr<Timer::State> &state, std::uint64_t generation, Clock::TimePoint deadline) {
    std::weak_ptr<Timer::State> weak = state;
    state->clock->callAt(deadline, [weak, generation, queue = state->queue] {
        queue->async([weak, generation] { fireTimer(weak, generation); });
    });
}

}  // namespace

Timer::Timer(std::shared_ptr<Queue> queue, std::shared_ptr<Clock> clock) : state_(std::make_shared<State>()) {
    state_->queue = std::move(queue);
    state_->clock = std::move(clock);
}

// A task that is running when the timer goes waits to the end of its run, so that nothing it uses is destroyed
// under it; a task that destroys its own timer does not wait for itself.
Timer::~Timer() {
    cancel();
    std::unique_lock lock(state_->mutex);
    const std::thread::id self = std::this_thread::get_id();
    state_->finished.wait(lock, [&] {
        const auto &runners = state_->runners;
        return std::all_of(runners.begin(), runners.end(), [&](std::thread::id id) { return id == self; });
    });
}

void Timer::start(double seconds, bool repeats, Task task) {
    // A repeating timer needs a positive period, or it would fire without end.
    const Clock::Duration interval =
        std::max<Clock::Duration>(durationFromSeconds(seconds), std::chrono::milliseconds(1));
    std::unique_lock lock(state_->mutex);
    const std::uint64_t generation = ++state_->generation;
    state_->task = std::move(task);
    state_->interval = interval;
    state_->repeats = repeats;
    state_->active = true;
    state_->deadline = state_->clock->now() + (repeats ? interval : durationFromSeconds(seconds));
    const auto deadline = state_->deadline;
    lock.unlock();
    scheduleTimer(state_, generation, deadline);
}

void Timer::cancel() {
    std::lock_guard lock(state_->mutex);
    state_->active = false;
    ++state_->generation;
    state_->task = nullptr;
}

bool Timer::isActive() const {
    std::lock_guard lock(state_->mutex);
    return state_->active;
}

}  // namespace hearthcore
