#include "Hearthcore/Core/Foundation/Queue.h"

#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace hearthcore {
namespace {

using namespace std::chrono_literals;

// The main queue is process-wide; each test starts and ends with it empty.
class QueueTest : public ::testing::Test {
protected:
    void SetUp() override { Queue::main()->runUntilIdle(); }
    void TearDown() override {
        Queue::main()->setPoster(nullptr);
        Queue::main()->runUntilIdle();
    }
};

// Waits (briefly) until `queue` has run everything submitted so far.
void drain(Queue &queue) {
    std::promise<void> done;
    queue.async([&] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
}

TEST_F(QueueTest, SerialQueueRunsInOrderOneAtATime) {
    auto queue = SerialQueue::create("test.serial");
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> producers;
    // Four producers; each one's tasks must keep their relative order.
    for (int p = 0; p < 4; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < 500; ++i) {
                queue->async([&, p, i] {
                    if (running.fetch_add(1) != 0) overlapped = true;
                    order.push_back(p * 1000 + i);
                    running.fetch_sub(1);
                });
            }
        });
    }
    for (auto &t : producers) t.join();
    drain(*queue);
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 2000u);
    std::vector<int> last(4, -1);
    for (int v : order) {
        EXPECT_GT(v % 1000, last[v / 1000]);
        last[v / 1000] = v % 1000;
    }
}

TEST_F(QueueTest, SerialQueueFinishesSubmittedTasksWhenDestroyed) {
    std::atomic<int> ran{0};
    {
        auto queue = SerialQueue::create("test.serial");
        for (int i = 0; i < 100; ++i) queue->async([&] { ran++; });
    }
    EXPECT_EQ(ran, 100);
}

TEST_F(QueueTest, SerialQueueMayBeReleasedFromItsOwnTask) {
    auto queue = SerialQueue::create("test.serial");
    std::promise<void> released;
    std::promise<void> done;
    queue->async([q = queue, &released, &done]() mutable {
        released.get_future().wait();
        EXPECT_TRUE(q->isCurrent());
        q.reset();  // the last reference: the queue ends from inside its own task without a deadlock
        done.set_value();
    });
    queue.reset();
    released.set_value();
    EXPECT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
}

TEST_F(QueueTest, ConcurrentQueueRunsOnSeveralThreads) {
    auto queue = ConcurrentQueue::create("test.pool", 3);
    std::mutex m;
    std::set<std::thread::id> threads;
    std::atomic<int> arrived{0};
    const Queue *raw = queue.get();
    for (int i = 0; i < 3; ++i) {
        queue->async([&, raw] {
            arrived++;
            // Each task waits until all three have started: only possible on three threads.
            auto deadline = std::chrono::steady_clock::now() + 5s;
            while (arrived < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
            std::lock_guard lock(m);
            threads.insert(std::this_thread::get_id());
            EXPECT_TRUE(raw->isCurrent());
        });
    }
    queue.reset();  // joins after the tasks
    EXPECT_EQ(threads.size(), 3u);
}

TEST_F(QueueTest, MainQueueRunsByHandInOrder) {
    auto &main = *Queue::main();
    std::vector<int> order;
    main.async([&] {
        order.push_back(1);
        main.async([&] { order.push_back(3); });  // queued while running: not part of this run
    });
    main.async([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());  // nothing runs inside async
    EXPECT_EQ(main.pendingCount(), 2u);
    EXPECT_EQ(main.runPending(), 2u);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(main.runUntilIdle(), 1u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(main.runUntilIdle(), 0u);
}

TEST_F(QueueTest, MainQueuePostsOncePerRunFromAnyThread) {
    auto &main = *Queue::main();
    std::atomic<int> posts{0};
    main.setPoster([&] { posts++; });
    std::thread t([&] {
        for (int i = 0; i < 10; ++i) main.async([] {});
    });
    t.join();
    EXPECT_EQ(posts, 1);  // one wake-up until the loop runs the queue
    EXPECT_EQ(main.runPending(), 10u);
    main.async([] {});
    EXPECT_EQ(posts, 2);
    EXPECT_TRUE(isMainThread());
    bool onMain = true;
    std::thread([&] { onMain = isMainThread(); }).join();
    EXPECT_FALSE(onMain);
}

TEST_F(QueueTest, AsyncLaterWaitsForTheClock) {
    auto clock = std::make_shared<ManualClock>();
    auto &main = *Queue::main();
    std::vector<int> order;
    main.asyncLater(
        0.25, [&] { order.push_back(250); }, clock);
    main.asyncLater(
        0.1, [&] { order.push_back(100); }, clock);
    main.asyncLater(
        0, [&] { order.push_back(0); }, clock);
    EXPECT_TRUE(order.empty());  // even a delay of 0 runs later
    main.runUntilIdle();
    EXPECT_EQ(order, (std::vector<int>{0}));
    clock->advance(240ms);
    main.runUntilIdle();
    EXPECT_EQ(order, (std::vector<int>{0, 100}));
    clock->advance(10ms);
    main.runUntilIdle();
    EXPECT_EQ(order, (std::vector<int>{0, 100, 250}));
    EXPECT_EQ(clock->pendingCount(), 0u);
}

TEST_F(QueueTest, AsyncLaterOnTheSystemClock) {
    auto queue = SerialQueue::create("test.later");
    std::promise<std::chrono::steady_clock::duration> ran;
    const auto start = std::chrono::steady_clock::now();
    queue->asyncLater(0.005, [&] {
        EXPECT_TRUE(queue->isCurrent());
        ran.set_value(std::chrono::steady_clock::now() - start);
    });
    auto f = ran.get_future();
    ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
    EXPECT_GE(f.get(), 5ms);
}

TEST_F(QueueTest, TimerRepeatsUntilCancelled) {
    auto clock = std::make_shared<ManualClock>();
    auto &main = *Queue::main();
    int fired = 0;
    Timer timer(Queue::main(), clock);
    timer.start(180, true, [&] { fired++; });
    clock->advance(179s);
    main.runUntilIdle();
    EXPECT_EQ(fired, 0);
    clock->advance(1s);
    main.runUntilIdle();
    EXPECT_EQ(fired, 1);
    clock->advance(360s);  // two periods at once: fires once, then keeps its rhythm
    main.runUntilIdle();
    EXPECT_EQ(fired, 2);
    clock->advance(180s);
    EXPECT_TRUE(timer.isActive());
    timer.cancel();  // the tick already handed to the queue does not run
    main.runUntilIdle();
    EXPECT_EQ(fired, 2);
    EXPECT_FALSE(timer.isActive());

    timer.start(1, false, [&] { fired += 10; });
    clock->advance(1s);
    main.runUntilIdle();
    clock->advance(10s);
    main.runUntilIdle();
    EXPECT_EQ(fired, 12);
    EXPECT_FALSE(timer.isActive());
}

TEST_F(QueueTest, DestroyedTimerNeverFires) {
    auto clock = std::make_shared<ManualClock>();
    int fired = 0;
    {
        Timer timer(Queue::main(), clock);
        timer.start(1, true, [&] { fired++; });
    }
    clock->advance(5s);
    Queue::main()->runUntilIdle();
    EXPECT_EQ(fired, 0);
}

// The boot clock reads CLOCK_BOOTTIME (which goes on counting while the machine is suspended) and fires its
// deadlines like the system clock.
TEST_F(QueueTest, BootClockCountsTheTimeSinceBoot) {
    const auto boottime = [] {
        timespec ts{};
        ::clock_gettime(CLOCK_BOOTTIME, &ts);
        return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    };
    const auto before = boottime();
    const auto read = Clock::boot()->now().time_since_epoch();
    const auto after = boottime();
    EXPECT_LE(before, read);
    EXPECT_LE(read, after);

    std::promise<void> fired;
    Clock::boot()->callAt(Clock::boot()->now() + 20ms, [&] { fired.set_value(); });
    EXPECT_EQ(fired.get_future().wait_for(10s), std::future_status::ready);
}

// Destroying a timer whose task is running on another thread returns only after that run has ended, so the task
// never outlives what its owner tears down after the timer; a task may destroy its own timer.
TEST_F(QueueTest, DestroyingATimerWaitsForItsRunningTask) {
    auto clock = std::make_shared<ManualClock>();
    auto queue = SerialQueue::create("test.timer");
    std::promise<void> started, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> taskEnded{false};
    auto timer = std::make_unique<Timer>(queue, clock);
    timer->start(1, false, [&] {
        started.set_value();
        released.wait();
        std::this_thread::sleep_for(20ms);  // the end of the run is still in the future when release arrives
        taskEnded = true;
    });
    clock->advance(1s);
    ASSERT_EQ(started.get_future().wait_for(10s), std::future_status::ready);
    auto destroyed = std::async(std::launch::async, [&] {
        timer.reset();
        return taskEnded.load();
    });
    EXPECT_EQ(destroyed.wait_for(50ms), std::future_status::timeout);
    release.set_value();
    ASSERT_EQ(destroyed.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(destroyed.get());

    std::promise<void> selfDestroyed;
    auto own = std::make_shared<std::unique_ptr<Timer>>(std::make_unique<Timer>(queue, clock));
    (*own)->start(1, false, [own, &selfDestroyed] {
        own->reset();
        selfDestroyed.set_value();
    });
    clock->advance(1s);
    EXPECT_EQ(selfDestroyed.get_future().wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace hearthcore
