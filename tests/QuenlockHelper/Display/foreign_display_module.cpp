// A module with the display module's file name and entry point but another interface, as one left over from
// another build (it links Qt Widgets as such a module does): the helper must refuse it before it calls anything
// the interface offers, and keep it loaded.
#include <QApplication>

#include "QuenlockHelper/Display/DisplayModule.h"

namespace {
// Kept so that the module needs Qt Widgets, whatever the linker drops: a function of Qt Widgets itself (one that
// QApplication only inherits lives in Qt Gui, and a link that leaves out libraries nothing uses, as a build
// without the sanitizers does, would leave Qt Widgets out).
[[maybe_unused]] __attribute__((used)) QStyle *(*const keepWidgets)() = &QApplication::style;
constexpr quenlockhelper::display::Interface kOtherInterface{quenlockhelper::display::kInterfaceVersion + 1, nullptr,
                                                             nullptr};
}  // namespace

extern "C" __attribute__((visibility("default"))) const quenlockhelper::display::Interface *
quenlockhelper_display_interface() {
    return &kOtherInterface;
}
