// Dispatch queues: serial queues, a concurrent background pool and the main queue.
//
// Every queue is owned through std::shared_ptr (create() / main() / background()). Tasks run in the order they
// were submitted on a serial queue and on the main queue; the background pool runs them on several threads at
// once. Delayed work goes through a Clock, so tests decide when time passes.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Hearthcore/Core/Foundation/Clock.h"
#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore {

class MainQueue;

// True on the process's main thread (the thread the program started on).
HEARTHCORE_EXPORT bool isMainThread();

class HEARTHCORE_EXPORT Queue : public std::enable_shared_from_this<Queue> {
public:
    Queue(const Queue &) = delete;
    Queue &operator=(const Queue &) = delete;
    virtual ~Queue();

    // Runs task on this queue, later; never inside the call.
    virtual void async(Task task) = 0;
    // Runs task on this queue once `seconds` have passed on `clock` from now; fractions count. A delay of 0 or
    // less still runs the task asynchronously. The queue stays alive until the task has run.
    void asyncLater(double seconds, Task task, const std::shared_ptr<Clock> &clock = Clock::system());

    const std::string &label() const { return label_; }
    // True while the calling thread runs a task of this queue.
    bool isCurrent() const;

    static const std::shared_ptr<MainQueue> &main();
    // The process-wide concurrent pool.
    static const std::shared_ptr<Queue> &background();

protected:
    explicit Queue(std::string label) : label_(std::move(label)) {}
    // Marks the calling thread as running tasks of `queue` until the scope ends.
    struct CurrentScope {
        explicit CurrentScope(const Queue *queue);
        ~CurrentScope();
        const Queue *previous;
    };

private:
    std::string label_;
};

// Tasks run one at a time, in submission order, on one thread of the queue's own. The thread starts with the
// queue; destroying the queue lets it finish the tasks already submitted.
class HEARTHCORE_EXPORT SerialQueue final : public Queue {
public:
    static std::shared_ptr<SerialQueue> create(std::string label);
    ~SerialQueue() override;
    void async(Task task) override;

    struct Worker;

private:
    explicit SerialQueue(std::string label);
    std::shared_ptr<Worker> worker_;
    std::thread thread_;
};

// Tasks run on a fixed set of threads, several at once, started in submission order.
class HEARTHCORE_EXPORT ConcurrentQueue final : public Queue {
public:
    static std::shared_ptr<ConcurrentQueue> create(std::string label, unsigned threads);
    ~ConcurrentQueue() override;
    void async(Task task) override;

    struct Pool;

private:
    ConcurrentQueue(std::string label, unsigned threads);
    std::shared_ptr<Pool> pool_;
    std::vector<std::thread> threads_;
};

// The queue of the main thread. The core does not run an event loop: the program installs a poster that makes
// its own loop call runPending() on the main thread, and tests call runPending()/runUntilIdle() by hand.
class HEARTHCORE_EXPORT MainQueue final : public Queue {
public:
    // Called (on any thread) when tasks arrive and no run has been asked for since the last runPending().
    using Poster = std::function<void()>;

    MainQueue();
    void setPoster(Poster poster);
    void async(Task task) override;
    // Runs the tasks that are queued at the moment of the call, in order; returns how many ran.
    std::size_t runPending();
    // Runs tasks, including those that running tasks queue, until none is left; returns how many ran.
    std::size_t runUntilIdle();
    std::size_t pendingCount() const;

private:
    mutable std::mutex mutex_;
    std::deque<Task> tasks_;
    Poster poster_;
    bool posted_ = false;
};

// A one-shot or repeating timer whose task runs on a queue. Destroying or cancelling the timer stops it; a task
// already handed to the queue when cancel() is called does not run.
class HEARTHCORE_EXPORT Timer {
public:
    explicit Timer(std::shared_ptr<Queue> queue, std::shared_ptr<Clock> clock = Clock::system());
    ~Timer();
    Timer(const Timer &) = delete;
    Timer &operator=(const Timer &) = delete;

    // (Re)starts the timer: task runs `seconds` from now and, when repeating, every `seconds` after that.
    void start(double seconds, bool repeats, Task task);
    void cancel();
    bool isActive() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace hearthcore
