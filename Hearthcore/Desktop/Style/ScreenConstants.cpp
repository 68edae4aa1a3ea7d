#include "Hearthcore/Desktop/Style/ScreenConstants.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>
#include <mutex>

#include "Hearthcore/Core/Encryption/QLEncryptionHelper.h"
#include "Hearthcore/Desktop/Style/Palette.h"

namespace hearthcore::desktop {
namespace {
bool mainApp = false;
bool extension = false;
bool darkMode = false;
double widgetMaxHeight = 432;
double extensionMaxHeight = 0;
}  // namespace

bool isMainApp() {
    return mainApp;
}
void setMainApp() {
    mainApp = true;
}
bool isExtension() {
    return extension;
}
void setExtension() {
    extension = true;
}

bool isDarkMode() {
    return darkMode;
}

void setDarkMode(bool dark) {
    darkMode = dark;
    applyKitPalette(dark);
    systemAppearanceChanged().raise(dark);
}

Event<bool> &systemAppearanceChanged() {
    static Event<bool> event;
    return event;
}

double widgetContentMaxHeight() {
    return widgetMaxHeight;
}
void setWidgetContentMaxHeight(double height) {
    widgetMaxHeight = height;
}

double extensionContentMaxHeightFor(double screenHeight) {
    return std::ceil(screenHeight * (23.0 / 42.0));
}

void updateExtensionContentMaxHeight() {
    const QScreen *screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
    extensionMaxHeight = screen ? extensionContentMaxHeightFor(screen->geometry().height()) : 0;
}

void setExtensionContentMaxHeight(double height) {
    extensionMaxHeight = height;
}

double extensionContentMaxHeight() {
    if (extensionMaxHeight == 0) updateExtensionContentMaxHeight();
    return extensionMaxHeight;
}

double value(QLLayoutMargin margin) {
    switch (margin) {
        case QLLayoutMargin::none:
            return 0;
        case QLLayoutMargin::small:
            return 4;
        case QLLayoutMargin::defaultMargin:
            return 8;
        case QLLayoutMargin::large:
            return 16;
    }
    return 0;
}

std::optional<QLLayoutMargin> layoutMarginFromValue(double value) {
    if (value == 0) return QLLayoutMargin::none;
    if (value == 4) return QLLayoutMargin::small;
    if (value == 8) return QLLayoutMargin::defaultMargin;
    if (value == 16) return QLLayoutMargin::large;
    return std::nullopt;
}

bool isValidEmail(const std::string &text) {
    static std::once_flag initialised;
    const QLEncryptionHelper core;
    std::call_once(initialised, [&core] { core.initialiseLibrary(); });
    const QLResult result = core.validateEmail(text);
    return result.body && *result.body == "\"Valid email\"";
}

}  // namespace hearthcore::desktop
