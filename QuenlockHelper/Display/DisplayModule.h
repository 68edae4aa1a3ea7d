// The helper's display module: the part of the helper that needs Qt Gui and Widgets, built as a module of its
// own (QuenlockHelperDisplay.so beside the helper program) and loaded only where a display is named, so that a
// helper that runs without a window never maps the display libraries.
//
// The helper finds one entry point by name and checks the interface's version before it uses anything else: a
// module from another build is refused as a missing one is, and stays loaded (its libraries registered themselves
// with Qt Core as they loaded).
#pragma once

#include <memory>

class QCoreApplication;

namespace hearthcore {
class Pasteboard;
}

namespace quenlockhelper::display {

class BrowserWindows;
struct BrowserWindowsContext;

// Raised whenever the interface below changes in any way.
inline constexpr int kInterfaceVersion = 3;

struct Interface {
    int version;
    // The application object: a QApplication on the platform QT_QPA_PLATFORM names, or on xcb falling back to
    // offscreen when it names none; it lives on when its last window closes. `argc` and `argv` must outlive it.
    QCoreApplication *(*createApplication)(int &argc, char **argv);
    // Whether the running application shows windows the user will see: a Gui application on a platform other
    // than offscreen and minimal.
    bool (*hasDisplay)();
    // The windows over the browser (the popup, its dialogs), made on the main thread once the application exists.
    std::unique_ptr<BrowserWindows> (*makeBrowserWindows)(const BrowserWindowsContext &context);
    // The display's clipboard, for the clipboard service, made on the main thread once the application exists.
    std::shared_ptr<hearthcore::Pasteboard> (*makePasteboard)();
};

// The module's file, in the helper program's folder, and its entry point.
inline constexpr const char *kModuleFileName = "QuenlockHelperDisplay.so";
inline constexpr const char *kEntryPointName = "quenlockhelper_display_interface";

}  // namespace quenlockhelper::display

extern "C" {
using QuenlockHelperDisplayEntryPoint = const quenlockhelper::display::Interface *();
}
