// The helper's main loop: it runs the main queue's tasks on the main thread and turns the stop signals into
// one orderly stop.
//
// SIGTERM (systemd stopping the unit, the session's end, a kill), SIGINT (Ctrl-C) and SIGHUP (the terminal of
// a foreground run went away) are blocked in every thread and read through a signalfd, so no handler ever runs
// inside other code. blockStopSignals() must run before the program starts its first thread.
#pragma once

#include <atomic>

namespace quenlockhelper {

class HelperLoop {
public:
    // Blocks the stop signals in the calling thread and in every thread it starts afterwards.
    static void blockStopSignals();

    // Opens the loop's descriptors; false from isReady() when the system refused them.
    HelperLoop();
    ~HelperLoop();
    HelperLoop(const HelperLoop &) = delete;
    HelperLoop &operator=(const HelperLoop &) = delete;

    bool isReady() const { return wake_ >= 0 && signals_ >= 0; }
    // Makes this loop run the main queue, and the HTTP library deliver its completions there.
    void attachMainQueue();
    // Runs until a stop signal arrives or stop() is called; the signal's number, or 0 after stop().
    int run();
    // Ends run() after the task it is running (any thread).
    void stop();

private:
    void wake();

    int wake_ = -1;
    int signals_ = -1;
    std::atomic<bool> stopRequested_{false};
};

}  // namespace quenlockhelper
