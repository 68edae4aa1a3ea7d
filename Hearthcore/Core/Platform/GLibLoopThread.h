// A thread of its own that runs a GLib main context, for the D-Bus clients of the platform layer.
#pragma once

#include <functional>
#include <thread>

#include "Hearthcore/Core/Foundation/Export.h"

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace hearthcore {

class HEARTHCORE_EXPORT GLibLoopThread {
public:
    // Starts the thread with a new context as its thread default, runs `setup` there and returns once it has run;
    // the loop then runs until stop(). `teardown` runs on the thread after the loop, before the context's
    // remaining work (cancelled calls, unsubscriptions) is run to its end.
    GLibLoopThread(std::function<void()> setup, std::function<void()> teardown);
    // Stops the loop (also one that has not started yet) and waits for the thread.
    ~GLibLoopThread();
    GLibLoopThread(const GLibLoopThread &) = delete;
    GLibLoopThread &operator=(const GLibLoopThread &) = delete;

    // Runs task on the thread; a task handed over after the loop ended is dropped.
    void run(std::function<void()> task) const;

private:
    GMainContext *context_;
    GMainLoop *loop_;
    std::thread thread_;
};

}  // namespace hearthcore
