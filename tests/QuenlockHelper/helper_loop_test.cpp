#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <QCoreApplication>
#include <atomic>
#include <thread>

#include "Hearthcore/Core/Foundation/Queue.h"
#include "MWHTTP/Types.h"
#include "QuenlockHelper/HelperLoop.h"

namespace quenlockhelper {
namespace {

// The loop runs on Qt's: the test program's one application object, made on first use.
void ensureApplication() {
    static int argc = 1;
    static char name[] = "test_helper";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

TEST(HelperLoop, RunsTheMainQueueAndTheHttpCompletionsOnTheMainThread) {
    HelperLoop::blockStopSignals();
    ensureApplication();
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
    ensureApplication();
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

TEST(HelperLoop, AStopEndsTheRunAfterTheRunningTaskAndAnEarlyStopEndsTheNextRunAtOnce) {
    HelperLoop::blockStopSignals();
    ensureApplication();
    HelperLoop loop;
    ASSERT_TRUE(loop.isReady());
    loop.attachMainQueue();
    // Windowless: the tests' application object has no display.
    EXPECT_FALSE(HelperLoop::hasDisplay());

    bool finished = false;
    hearthcore::Queue::main()->async([&] {
        loop.stop();
        finished = true;
    });
    EXPECT_EQ(loop.run(), 0);
    EXPECT_TRUE(finished);

    // A stop that comes before the run (a stop signal's task on another thread, say) is not lost.
    loop.stop();
    EXPECT_EQ(loop.run(), 0);
    // And the loop runs again afterwards, until the next stop.
    std::thread other([&] { hearthcore::Queue::main()->async([&] { loop.stop(); }); });
    EXPECT_EQ(loop.run(), 0);
    other.join();
}

}  // namespace
}  // namespace quenlockhelper
