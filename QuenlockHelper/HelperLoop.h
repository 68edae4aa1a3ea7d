// The helper's main loop: Qt's event loop on the main thread, which runs the main queue's tasks (and, where a
// display exists, the helper's windows over the browser), and turns the stop signals into one orderly stop.
//
// SIGTERM (systemd stopping the unit, the session's end, a kill), SIGINT (Ctrl-C) and SIGHUP (the terminal of
// a foreground run went away) are blocked in every thread and read through a signalfd that a QSocketNotifier
// watches, so no handler ever runs inside other code. blockStopSignals() must run before the program starts its
// first thread, and so before the application object exists.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "QuenlockHelper/Display/BrowserWindows.h"

class QCoreApplication;

namespace hearthcore {
class Pasteboard;
}

namespace quenlockhelper {

class HelperLoop {
public:
    // Blocks the stop signals in the calling thread and in every thread it starts afterwards.
    static void blockStopSignals();

    // The application object: a QApplication when a display is named (DISPLAY, WAYLAND_DISPLAY or
    // QT_QPA_PLATFORM), falling back to no windows when it cannot be reached; a QCoreApplication, windowless,
    // when none is. The QApplication comes from the display module beside the helper program (the only part of
    // the helper that links Qt Gui and Widgets); when that cannot be loaded, a warning is logged and the helper
    // runs windowless. `argc` and `argv` must outlive it.
    static std::unique_ptr<QCoreApplication> createApplication(int &argc, char **argv);
    // Whether the helper can show a window the user will see: false without a display and on the offscreen
    // platform. What would wait on the user's answer in a window refuses at once instead.
    static bool hasDisplay();
    // Why createApplication() ran windowless although a display was named (its module could not be loaded);
    // empty otherwise.
    static const std::string &displayModuleProblem();
    // What makes the windows over the browser: the display module's where hasDisplay(); empty otherwise (what
    // would need a window is refused at once).
    static std::function<std::unique_ptr<display::BrowserWindows>(const display::BrowserWindowsContext &)>
    browserWindowsMaker();
    // The display's clipboard where hasDisplay() (the helper owns what it copies, so a paste works after the app
    // has quit); null otherwise, and the clipboard service then refuses every copy.
    static std::shared_ptr<hearthcore::Pasteboard> pasteboard();

    // Opens the loop's descriptors; false from isReady() when the system refused them or no application object
    // exists.
    HelperLoop();
    ~HelperLoop();
    HelperLoop(const HelperLoop &) = delete;
    HelperLoop &operator=(const HelperLoop &) = delete;

    bool isReady() const;
    // Makes this loop run the main queue, and the HTTP library deliver its completions there.
    void attachMainQueue();
    // Runs until a stop signal arrives or stop() is called; the signal's number, or 0 after stop().
    int run();
    // Ends run() after the task it is running (any thread; before run() too).
    void stop();

private:
    struct State;
    int signals_ = -1;
    std::shared_ptr<State> state_;
};

}  // namespace quenlockhelper
