// Runs future-returning tasks, first in first out, with at most a fixed number unfinished at once. A task is
// unfinished from the moment it is called until the future it returned completes, so a cancelled task that is
// still running keeps its slot until its own future ends: the limit counts what is really in flight.
//
// Each enqueued task gets a future of its own that completes exactly once: with the task's result, or with
// SharedError::userCancelled() when its token is cancelled first (while it waits: the task is never called;
// while it runs: the task sees the cancelled token and should end its work).
#pragma once

#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Foundation/Queue.h"

namespace hearthcore {

class HEARTHCORE_EXPORT MaxConcurrentTasksQueue : public std::enable_shared_from_this<MaxConcurrentTasksQueue> {
public:
    // The maximum must be at least 1 (std::invalid_argument otherwise). Tasks are called one after the other, in
    // their order, on a serial queue of the queue's own (tasks only start their work and return its future).
    static std::shared_ptr<MaxConcurrentTasksQueue> create(int maxConcurrency) {
        if (maxConcurrency < 1) throw std::invalid_argument("MaxConcurrentTasksQueue needs a maximum of at least 1");
        auto callQueue = SerialQueue::create("com.marrowind.quenlock.serial");
        return std::shared_ptr<MaxConcurrentTasksQueue>(
            new MaxConcurrentTasksQueue(static_cast<std::size_t>(maxConcurrency), std::move(callQueue)));
    }

    // Returns at once; the task is called later, on the call queue, never on the caller's thread.
    template <class T>
    Future<T> enqueueFuture(std::function<Future<T>(const CancellationToken &)> task,
                            CancellationToken token = CancellationToken()) {
        Promise<T> promise;
        Future<T> out = promise.future();
        token.onCancel([promise]() mutable { promise.tryFailure(SharedError::userCancelled()); });
        auto entry = std::make_shared<Entry>();
        entry->token = token;
        entry->start = [task = std::move(task), promise, token](std::function<void()> finished) mutable {
            if (token.isCancelled()) {  // cancelled between leaving the line and its turn on the call queue
                finished();
                return;
            }
            // A task that throws still gives its slot back and fails its future, never leaves it waiting.
            std::optional<Future<T>> started;
            try {
                started.emplace(task(token));
            } catch (const std::exception &e) {
                promise.tryFailure(SharedError::generalError(std::string("task failed: ") + e.what()));
            } catch (...) {
                promise.tryFailure(SharedError::generalError(std::string("task failed")));
            }
            if (!started) {
                finished();
                return;
            }
            Future<T> running = *started;
            running.onComplete(ExecutionContext::immediate(),
                               [promise, finished = std::move(finished)](const Result<T> &r) mutable {
                                   promise.tryComplete(r);
                                   finished();
                               });
        };
        {
            std::lock_guard lock(mutex_);
            waiting_.push_back(std::move(entry));
        }
        pump();
        return out;
    }

    std::size_t maxConcurrency() const { return max_; }
    // Tasks called whose futures have not completed yet.
    std::size_t runningCount() const {
        std::lock_guard lock(mutex_);
        return running_;
    }

private:
    struct Entry {
        CancellationToken token;
        std::function<void(std::function<void()>)> start;
    };

    MaxConcurrentTasksQueue(std::size_t max, std::shared_ptr<Queue> callQueue)
        : max_(max), callQueue_(std::move(callQueue)) {}

    void pump() {
        for (;;) {
            std::shared_ptr<Entry> next;
            {
                std::lock_guard lock(mutex_);
                while (!waiting_.empty() && waiting_.front()->token.isCancelled()) waiting_.pop_front();
                if (waiting_.empty() || running_ >= max_) return;
                next = std::move(waiting_.front());
                waiting_.pop_front();
                ++running_;
            }
            callQueue_->async([self = shared_from_this(), next] {
                next->start([self] {
                    {
                        std::lock_guard lock(self->mutex_);
                        --self->running_;
                    }
                    self->pump();
                });
            });
        }
    }

    const std::size_t max_;
    std::shared_ptr<Queue> callQueue_;
    mutable std::mutex mutex_;
    std::deque<std::shared_ptr<Entry>> waiting_;
    std::size_t running_ = 0;
};

}  // namespace hearthcore
