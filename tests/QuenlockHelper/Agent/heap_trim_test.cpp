// The helper's heap trim after work: one trim a quiet period after the last of a burst of requests, none in the
// middle of the burst, and none once its owner is gone.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "QuenlockHelper/Agent/HeapTrim.h"

namespace quenlockhelper {
namespace {

using namespace std::chrono_literals;

struct TrimBench {
    std::shared_ptr<hearthcore::ManualClock> clock = std::make_shared<hearthcore::ManualClock>();
    std::shared_ptr<hearthcore::MainQueue> queue = std::make_shared<hearthcore::MainQueue>();
    int trims = 0;
    std::unique_ptr<QuietHeapTrim> trim = std::make_unique<QuietHeapTrim>(
        queue, clock, [this] { ++trims; }, 1.0);

    int after(hearthcore::Clock::Duration d) {
        clock->advance(d);
        queue->runUntilIdle();
        return trims;
    }
};

TEST(QuietHeapTrim, ABurstOfRequestsTrimsOnceAQuietPeriodAfterItsLastOne) {
    TrimBench bench;
    bench.trim->request();
    EXPECT_EQ(bench.after(600ms), 0);
    bench.trim->request();
    EXPECT_EQ(bench.after(600ms), 0) << "the second request restarted the wait";
    bench.trim->request();
    EXPECT_EQ(bench.after(999ms), 0);
    EXPECT_EQ(bench.after(1ms), 1);
    EXPECT_EQ(bench.after(10s), 1) << "a burst costs one trim";
    bench.trim->request();
    EXPECT_EQ(bench.after(1s), 2) << "later work trims again";
}

TEST(QuietHeapTrim, NothingRunsOnceItsOwnerIsGone) {
    TrimBench bench;
    bench.trim->request();
    bench.trim.reset();
    EXPECT_EQ(bench.after(5s), 0);
}

}  // namespace
}  // namespace quenlockhelper
