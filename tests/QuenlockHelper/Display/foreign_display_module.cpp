// A module with the display module's file name and entry point but another interface, as one left over from
// another build: the helper must refuse it before it calls anything in it.
#include "Display/DisplayModule.h"

namespace {
constexpr quenlockhelper::display::Interface kOtherInterface{quenlockhelper::display::kInterfaceVersion + 1, nullptr,
                                                             nullptr};
}  // namespace

extern "C" __attribute__((visibility("default"))) const quenlockhelper::display::Interface *
quenlockhelper_display_interface() {
    return &kOtherInterface;
}
