#include "QuenlockHelper/Display/DisplayModule.h"

#include <QApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <type_traits>

#include "Hearthcore/Desktop/System/QtPasteboard.h"
#include "QuenlockHelper/Display/BrowserWindows.h"
#include "QuenlockHelper/Display/PopupWindows.h"

namespace {

using quenlockhelper::display::Interface;

QCoreApplication *createApplication(int &argc, char **argv) {
    // A display that has gone (a session that ended, a stale variable) leaves the helper running without
    // windows instead of ending it.
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    if (platform == nullptr || *platform == 0) ::setenv("QT_QPA_PLATFORM", "xcb;offscreen", 1);
    auto *app = new QApplication(argc, argv);
    // The helper lives on when its last window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    return app;
}

bool hasDisplay() {
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

std::unique_ptr<quenlockhelper::display::BrowserWindows> makeBrowserWindows(
    const quenlockhelper::display::BrowserWindowsContext &context) {
    return quenlockhelper::display::makeDisplayBrowserWindows(context);
}

std::shared_ptr<hearthcore::Pasteboard> makePasteboard() {
    return std::make_shared<hearthcore::desktop::QtPasteboard>();
}

constexpr Interface kInterface{quenlockhelper::display::kInterfaceVersion, &createApplication, &hasDisplay,
                               &makeBrowserWindows, &makePasteboard};

}  // namespace

extern "C" __attribute__((visibility("default"))) const Interface *quenlockhelper_display_interface() {
    return &kInterface;
}

static_assert(std::is_same_v<decltype(quenlockhelper_display_interface), QuenlockHelperDisplayEntryPoint>,
              "the entry point has the type the helper looks it up as");
