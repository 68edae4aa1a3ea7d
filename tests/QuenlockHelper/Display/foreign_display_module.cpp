// A module with the display module's file name and entry point but another interface, as one left over from
// another build (it links Qt Widgets as such a module does): the helper must refuse it before it calls anything
// the interface offers, and keep it loaded.
#include <QApplication>

#include "Display/DisplayModule.h"

namespace {
// Kept so that the module needs Qt Widgets, whatever the linker drops.
[[maybe_unused]] __attribute__((used)) void (*const keepWidgets)(bool) = &QApplication::setQuitOnLastWindowClosed;
constexpr quenlockhelper::display::Interface kOtherInterface{quenlockhelper::display::kInterfaceVersion + 1, nullptr,
                                                             nullptr};
}  // namespace

extern "C" __attribute__((visibility("default"))) const quenlockhelper::display::Interface *
quenlockhelper_display_interface() {
    return &kOtherInterface;
}
