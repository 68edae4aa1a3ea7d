// The queue that limits unfinished tasks: the limit measured while many tasks run, first-in-first-out starts,
// cancellation while waiting and while running, and one completion for every future.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Hearthcore/Core/WebService/MaxConcurrentTasksQueue.h"

using namespace hearthcore;

namespace {

// Polls a condition with a generous bound.
bool eventually(const std::function<bool()> &condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// Tasks whose futures the test completes by hand, recording the order in which they were called.
class Tasks {
public:
    std::function<Future<int>(const CancellationToken &)> make(int id) {
        return [this, id](const CancellationToken &token) {
            std::lock_guard lock(mutex_);
            const int now = ++running_;
            maxRunning_ = std::max(maxRunning_, now);
            order_.push_back(id);
            tokens_[id] = token;
            return promises_[id].future();
        };
    }
    void finish(int id, bool fail = false) {
        Promise<int> p;
        {
            std::lock_guard lock(mutex_);
            --running_;
            p = promises_[id];
        }
        fail ? p.failure(SharedError::generalError(std::string("failed"))) : p.success(id);
    }
    int running() {
        std::lock_guard lock(mutex_);
        return running_;
    }
    int maxRunning() {
        std::lock_guard lock(mutex_);
        return maxRunning_;
    }
    std::vector<int> order() {
        std::lock_guard lock(mutex_);
        return order_;
    }
    bool called(int id) {
        std::lock_guard lock(mutex_);
        return std::find(order_.begin(), order_.end(), id) != order_.end();
    }
    CancellationToken token(int id) {
        std::lock_guard lock(mutex_);
        return tokens_.at(id);
    }

private:
    std::mutex mutex_;
    int running_ = 0;
    int maxRunning_ = 0;
    std::vector<int> order_;
    std::map<int, Promise<int>> promises_;
    std::map<int, CancellationToken> tokens_;
};

TEST(MaxConcurrentTasksQueueTest, NeverMoreThanFourRunAndTheyStartInEnqueueOrder) {
    auto queue = MaxConcurrentTasksQueue::create(4);
    Tasks tasks;
    std::vector<Future<int>> futures;
    for (int i = 0; i < 20; ++i) futures.push_back(queue->enqueueFuture<int>(tasks.make(i)));
    ASSERT_TRUE(eventually([&] { return tasks.running() == 4; }));
    EXPECT_EQ(queue->runningCount(), 4u);
    // Finish them out of order, always one of the later running ones first.
    for (int round = 0; round < 5; ++round) {
        std::vector<int> now = tasks.order();
        std::vector<int> batch(now.end() - 4, now.end());
        for (auto it = batch.rbegin(); it != batch.rend(); ++it) tasks.finish(*it, *it % 3 == 0);
        if (round < 4) {
            ASSERT_TRUE(eventually([&] { return tasks.order().size() == size_t(4 * (round + 2)); }));
        }
    }
    for (int i = 0; i < 20; ++i) {
        auto r = futures[i].wait(std::chrono::seconds(30));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->isSuccess(), i % 3 != 0);
    }
    EXPECT_EQ(tasks.maxRunning(), 4);
    std::vector<int> expected(20);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(tasks.order(), expected);
}

TEST(MaxConcurrentTasksQueueTest, AFailedFutureFreesItsSlotAndEnqueueingNeverWaits) {
    auto queue = MaxConcurrentTasksQueue::create(1);
    Tasks tasks;
    auto first = queue->enqueueFuture<int>(tasks.make(1));
    auto second = queue->enqueueFuture<int>(tasks.make(2));  // returns although the only slot is taken
    ASSERT_TRUE(eventually([&] { return tasks.called(1); }));
    EXPECT_FALSE(tasks.called(2));
    tasks.finish(1, true);
    ASSERT_TRUE(eventually([&] { return tasks.called(2); }));
    EXPECT_TRUE(first.wait(std::chrono::seconds(30))->hasError());
    tasks.finish(2);
    EXPECT_EQ(second.wait(std::chrono::seconds(30))->value(), 2);
}

TEST(MaxConcurrentTasksQueueTest, CancellingAWaitingTaskCompletesItAtOnceAndItIsNeverCalled) {
    const auto twiceBefore = futureFaultCount(FutureFault::completedTwice);
    auto queue = MaxConcurrentTasksQueue::create(1);
    Tasks tasks;
    auto first = queue->enqueueFuture<int>(tasks.make(1));
    CancellationToken token;
    auto cancelled = queue->enqueueFuture<int>(tasks.make(2), token);
    auto third = queue->enqueueFuture<int>(tasks.make(3));
    ASSERT_TRUE(eventually([&] { return tasks.called(1); }));
    token.cancel();
    auto r = cancelled.result();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->error().errorCase(), SharedErrorCase::userCancelled);
    tasks.finish(1);
    ASSERT_TRUE(eventually([&] { return tasks.called(3); }));
    EXPECT_FALSE(tasks.called(2));
    tasks.finish(3);
    EXPECT_TRUE(third.wait(std::chrono::seconds(30))->isSuccess());
    EXPECT_EQ(futureFaultCount(FutureFault::completedTwice), twiceBefore);
}

TEST(MaxConcurrentTasksQueueTest, CancellingARunningTaskCompletesItsFutureButKeepsTheSlotUntilTheTaskEnds) {
    auto queue = MaxConcurrentTasksQueue::create(1);
    Tasks tasks;
    CancellationToken token;
    auto running = queue->enqueueFuture<int>(tasks.make(1), token);
    auto next = queue->enqueueFuture<int>(tasks.make(2));
    ASSERT_TRUE(eventually([&] { return tasks.called(1); }));
    token.cancel();
    EXPECT_TRUE(tasks.token(1).isCancelled());  // the task sees it and can end its request
    ASSERT_TRUE(running.result());
    EXPECT_EQ(running.result()->error().errorCase(), SharedErrorCase::userCancelled);
    EXPECT_FALSE(tasks.called(2));  // still one request in flight
    tasks.finish(1);                // its late result is dropped: the future already holds the cancellation
    ASSERT_TRUE(eventually([&] { return tasks.called(2); }));
    EXPECT_EQ(running.result()->error().errorCase(), SharedErrorCase::userCancelled);
    tasks.finish(2);
    EXPECT_EQ(next.wait(std::chrono::seconds(30))->value(), 2);
}

TEST(MaxConcurrentTasksQueueTest, AMaximumBelowOneIsRefused) {
    EXPECT_THROW(MaxConcurrentTasksQueue::create(0), std::invalid_argument);
}

}  // namespace
