#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "Core/Foundation/Queue.h"
#include "HelperLoop.h"
#include "MWHTTP/Types.h"

namespace quenlockhelper {
namespace {

TEST(HelperLoop, RunsTheMainQueueAndTheHttpCompletionsOnTheMainThread) {
    HelperLoop::blockStopSignals();
    HelperLoop loop;
    ASSERT_TRUE(loop.isReady());
    loop.attachMainQueue();

    std::atomic<bool> taskOnMain{false}, completionOnMain{false};
    std::thread other([&] {
        hearthcore::Queue::main()->async([&] { taskOnMain = hearthcore::isMainThread(); });
        mwhttp::defaultDeliveryExecutor()([&] {
            completionOnMain = hearthcore::isMainThread();
            loop.stop();
        });
    });
    EXPECT_EQ(loop.run(), 0);
    other.join();
    EXPECT_TRUE(taskOnMain);
    EXPECT_TRUE(completionOnMain);
}

TEST(HelperLoop, EachStopSignalEndsTheRunWithItsNumber) {
    HelperLoop::blockStopSignals();
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        HelperLoop loop;
        ASSERT_TRUE(loop.isReady());
        // Sent to this thread, where it is blocked, so it waits for the loop instead of ending the test program
        // (other threads of the test program may not block it).
        ASSERT_EQ(::pthread_kill(::pthread_self(), signal), 0);
        EXPECT_EQ(loop.run(), signal);
    }
}

}  // namespace
}  // namespace quenlockhelper
