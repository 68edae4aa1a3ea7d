#include "Hearthcore/Core/Foundation/Future.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace hearthcore {
namespace {

using namespace std::chrono_literals;

class FutureTest : public ::testing::Test {
protected:
    void SetUp() override {
        Queue::main()->runUntilIdle();
        dropped = futureFaultCount(FutureFault::promiseDropped);
        twice = futureFaultCount(FutureFault::completedTwice);
    }
    void TearDown() override { Queue::main()->runUntilIdle(); }
    std::uint64_t newDrops() const { return futureFaultCount(FutureFault::promiseDropped) - dropped; }
    std::uint64_t newDoubles() const { return futureFaultCount(FutureFault::completedTwice) - twice; }
    static std::size_t runMain() { return Queue::main()->runUntilIdle(); }

    std::uint64_t dropped = 0;
    std::uint64_t twice = 0;
};

const auto kImmediate = ExecutionContext::immediate();

TEST_F(FutureTest, CompletesExactlyOnce) {
    Promise<int> promise;
    auto future = promise.future();
    int calls = 0;
    future.onComplete(kImmediate, [&](const Result<int> &r) {
        calls++;
        EXPECT_EQ(r.value(), 1);
    });
    EXPECT_FALSE(future.isCompleted());
    EXPECT_TRUE(promise.trySuccess(1));
    EXPECT_FALSE(promise.trySuccess(2));
    EXPECT_FALSE(promise.tryFailure(SharedError::expectedError()));
    EXPECT_EQ(newDoubles(), 0u);
    promise.success(3);  // the strict form reports the second completion
    EXPECT_EQ(newDoubles(), 1u);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(future.result()->value(), 1);

    // A callback attached after completion runs once too.
    future.onSuccess(kImmediate, [&](int v) { calls += v; });
    EXPECT_EQ(calls, 2);
}

TEST_F(FutureTest, ConcurrentCompletionHasOneWinner) {
    for (int round = 0; round < 50; ++round) {
        Promise<int> promise;
        std::atomic<int> winners{0};
        std::atomic<int> calls{0};
        promise.future().onComplete(kImmediate, [&](const Result<int> &) { calls++; });
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, promise, t]() mutable {
                if (promise.trySuccess(t)) winners++;
            });
        }
        for (auto &t : threads) t.join();
        EXPECT_EQ(winners, 1);
        EXPECT_EQ(calls, 1);
    }
}

TEST_F(FutureTest, DroppedPromiseFailsItsFutureAndIsReported) {
    std::vector<FutureFault> seen;
    setFutureFaultHandler([&](FutureFault f) { seen.push_back(f); });
    std::optional<Future<int>> future;
    {
        Promise<int> promise;
        Promise<int> copy = promise;  // copies share the promise: only the last one to go counts
        future = promise.future();
        { Promise<int> moved = std::move(copy); }
        EXPECT_FALSE(future->isCompleted());
    }
    setFutureFaultHandler(nullptr);
    ASSERT_TRUE(future->isCompleted());
    EXPECT_TRUE(future->result()->hasError());
    EXPECT_EQ(future->result()->error().errorCase(), SharedErrorCase::generalError);
    EXPECT_EQ(newDrops(), 1u);
    EXPECT_EQ(seen, std::vector<FutureFault>{FutureFault::promiseDropped});

    {
        Promise<int> completed;
        completed.success(1);
    }
    EXPECT_EQ(newDrops(), 1u);
}

TEST_F(FutureTest, CallbacksWithoutContextRunOnTheMainQueueWhenAttachedOnTheMainThread) {
    ASSERT_TRUE(isMainThread());
    Promise<int> promise;
    bool ran = false;
    promise.future().onSuccess([&](int) {
        EXPECT_TRUE(Queue::main()->isCurrent());
        ran = true;
    });
    // Completed on another thread, still delivered to the main queue.
    std::thread([promise]() mutable { promise.success(1); }).join();
    EXPECT_FALSE(ran);
    EXPECT_EQ(runMain(), 1u);
    EXPECT_TRUE(ran);

    // Already complete: still later, on the main queue, never inside the call.
    bool late = false;
    Future<int>::succeeded(2).onSuccess([&](int) { late = true; });
    EXPECT_FALSE(late);
    runMain();
    EXPECT_TRUE(late);
}

TEST_F(FutureTest, CallbacksWithoutContextRunInTheBackgroundWhenAttachedElsewhere) {
    Promise<int> promise;
    std::promise<bool> where;
    std::thread([&] {
        promise.future().onSuccess([&](int) { where.set_value(Queue::background()->isCurrent()); });
    }).join();
    promise.success(1);
    auto f = where.get_future();
    ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(f.get());
    EXPECT_EQ(Queue::main()->pendingCount(), 0u);
}

TEST_F(FutureTest, CallbacksOnAQueueRunThereInAttachOrder) {
    auto queue = SerialQueue::create("test.futures");
    Promise<std::string> promise;
    std::vector<int> order;
    auto future = promise.future();
    for (int i = 0; i < 5; ++i) {
        future.onComplete(queue, [&, i, queue = queue.get()](const Result<std::string> &) {
            EXPECT_TRUE(queue->isCurrent());
            order.push_back(i);
        });
    }
    promise.success("x");
    auto last = future.map(queue, [](const std::string &s) { return s; }).wait(5s);
    ASSERT_TRUE(last);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(FutureTest, MapAndFlatMapChainValuesAndPassFailuresThrough) {
    Promise<int> promise;
    int mapCalls = 0;
    auto chained = promise.future()
                       .map(kImmediate,
                            [&](int v) {
                                mapCalls++;
                                return v * 2;
                            })
                       .flatMap(kImmediate, [](int v) { return Future<std::string>::succeeded(std::to_string(v)); })
                       .map(kImmediate, [](const std::string &s) { return s + "!"; });
    promise.success(21);
    EXPECT_EQ(chained.result()->value(), "42!");

    Promise<int> failing;
    auto failed = failing.future()
                      .map(kImmediate,
                           [&](int v) {
                               mapCalls++;
                               return v;
                           })
                      .flatMap(kImmediate, [](int) { return Future<int>::succeeded(1); });
    failing.failure(SharedError::syncError(SyncError::inProgress));
    EXPECT_TRUE(failed.result()->error().isExactly(SharedError::syncError(SyncError::inProgress)));
    EXPECT_EQ(mapCalls, 1);

    // flatMap into a future that fails later.
    Promise<int> inner;
    auto outer = Future<int>::succeeded(1).flatMap(kImmediate, [inner](int) { return inner.future(); });
    EXPECT_FALSE(outer.isCompleted());
    inner.failure(SharedError::expectedError());
    EXPECT_EQ(outer.result()->error(), SharedError::expectedError());
    EXPECT_EQ(newDrops(), 0u);
}

TEST_F(FutureTest, MapErrorToSuccessNeverFails) {
    auto fromError =
        Future<int>::failed(SharedError::apiError(ApiError::other)).mapErrorToSuccess([](const SharedError &e) {
            return e == SharedError::apiError(ApiError::forbidden) ? -1 : 0;
        });
    auto fromValue = Future<int>::succeeded(7).mapErrorToSuccess([](const SharedError &) { return 0; });
    EXPECT_FALSE(fromError.isCompleted());  // the default context: the main queue
    runMain();
    EXPECT_EQ(fromError.result()->value(), -1);
    EXPECT_EQ(fromValue.result()->value(), 7);
}

TEST_F(FutureTest, SequenceKeepsOrderAndFailsWithTheFirstFailure) {
    std::vector<Promise<int>> promises(3);
    std::vector<Future<int>> futures;
    for (auto &p : promises) futures.push_back(p.future());
    auto all = sequence(futures);
    promises[2].success(3);
    promises[0].success(1);
    EXPECT_FALSE(all.isCompleted());
    promises[1].success(2);
    EXPECT_EQ(all.result()->value(), (std::vector<int>{1, 2, 3}));

    // The failure that comes first in time wins, whatever its position; the others are ignored.
    std::vector<Promise<int>> more(3);
    std::vector<Future<int>> moreFutures;
    for (auto &p : more) moreFutures.push_back(p.future());
    auto failed = sequence(moreFutures);
    more[2].failure(SharedError::vaultError(VaultError::sqlQuery));
    EXPECT_TRUE(failed.isCompleted());  // without waiting for the others
    more[0].failure(SharedError::syncError(SyncError::other));
    more[1].success(2);
    EXPECT_TRUE(failed.result()->error().isExactly(SharedError::vaultError(VaultError::sqlQuery)));

    EXPECT_TRUE(sequence(std::vector<Future<int>>{}).result()->value().empty());

    Promise<std::string> b;
    auto pair = zip(Future<int>::succeeded(1), b.future());
    b.success("b");
    EXPECT_EQ(pair.result()->value(), (std::pair<int, std::string>(1, "b")));
    Promise<int> never;
    auto zipFailed = zip(never.future(), Future<int>::failed(SharedError::userCancelled()));
    EXPECT_EQ(zipFailed.result()->error(), SharedError::userCancelled());
    never.success(0);
    EXPECT_EQ(newDrops(), 0u);
}

TEST_F(FutureTest, CancelledTokenSkipsCallbacksAndCancelsMaps) {
    CancellationToken token;
    Promise<int> promise;
    int calls = 0;
    auto context = ExecutionContext(Queue::main()).cancellable(token);
    promise.future().onSuccess(context, [&](int) { calls++; });
    auto mapped = promise.future().map(context, [&](int v) {
        calls++;
        return v;
    });
    int cancelHandlers = 0;
    token.onCancel([&] { cancelHandlers++; });

    promise.success(1);  // the callbacks are queued on the main queue ...
    token.cancel();      // ... and cancelled before their turn
    token.cancel();
    runMain();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(cancelHandlers, 1);
    ASSERT_TRUE(mapped.isCompleted());
    EXPECT_EQ(mapped.result()->error(), SharedError::userCancelled());
    token.onCancel([&] { cancelHandlers++; });  // already cancelled: at once
    EXPECT_EQ(cancelHandlers, 2);

    // A live token changes nothing; an immediate context checks it too.
    CancellationToken live;
    Future<int>::succeeded(1).onSuccess(kImmediate.cancellable(live), [&](int) { calls++; });
    EXPECT_EQ(calls, 1);
    Future<int>::succeeded(1).onSuccess(kImmediate.cancellable(token), [&](int) { calls++; });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(newDrops(), 0u);
}

TEST_F(FutureTest, WaitReturnsTheResultOrTimesOut) {
    Promise<Unit> promise;
    EXPECT_FALSE(promise.future().wait(1ms));
    std::thread t([promise]() mutable { promise.success(Unit{}); });
    auto result = promise.future().wait(5s);
    t.join();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isSuccess());
}

TEST(Result, ValueOrError) {
    Result<int> ok = 5;
    Result<int> bad = SharedError::expectedError();
    EXPECT_FALSE(ok.hasError());
    EXPECT_EQ(ok.possibleValue(), 5);
    EXPECT_TRUE(bad.hasError());
    EXPECT_EQ(bad.possibleValue(), std::nullopt);
    EXPECT_EQ(bad.error(), SharedError::expectedError());
}

}  // namespace
}  // namespace hearthcore
