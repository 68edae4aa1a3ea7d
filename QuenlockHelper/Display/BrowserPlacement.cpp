#include "QuenlockHelper/Display/BrowserPlacement.h"

#include <algorithm>
#include <cmath>

namespace quenlockhelper::display {

using hearthcore::Browser;
using hearthcore::ScreenPoint;
using hearthcore::ScreenRect;
using hearthcore::ScreenSize;

namespace {

double maxX(const ScreenRect &rect) {
    return rect.origin.x + rect.size.width;
}

}  // namespace

double BrowserPlacement::defaultHeight(Browser browser) {
    return browser == Browser::safari ? 38 : 74;
}

std::optional<ScreenPoint> BrowserPlacement::convertToScreenPoint(Browser browser, double x, double y) const {
    if (!screens_.mainScreen) return std::nullopt;
    const auto reference = std::find_if(screens_.screens.begin(), screens_.screens.end(),
                                        [](const ScreenRect &screen) { return screen.origin.x == 0; });
    if (reference == screens_.screens.end()) return std::nullopt;
    if (browser == Browser::safari) return ScreenPoint{x, screens_.mainScreen->size.height - y};
    return ScreenPoint{x, reference->size.height - y};
}

ScreenPoint BrowserPlacement::dialogOrigin(Browser browser, ScreenSize dialog, ScreenRect browserWindow) const {
    const auto point = convertToScreenPoint(browser, browserWindow.origin.x, browserWindow.origin.y);
    if (browser != Browser::safari && point) {
        return ScreenPoint{point->x + browserWindow.size.width * 0.5 - dialog.width * 0.5,
                           point->y - dialog.height - screens_.menuBarHeight - kDialogTopGap};
    }
    if (!screens_.mainScreen) return ScreenPoint{0, 0};
    const ScreenRect &screen = *screens_.mainScreen;
    return ScreenPoint{screen.origin.x + screen.size.width * 0.5 - dialog.width * 0.5,
                       screen.size.height - dialog.height * 0.5};
}

ScreenPoint BrowserPlacement::popupTopLeft(const hearthcore::ExtensionOpenArgs &args, bool ignorePosition,
                                           ScreenRect contentFrame) const {
    const ScreenPoint mouse = args.mouseLocation.value_or(screens_.mouse);
    const double allowance = args.browser == Browser::safari ? 20 : contentFrame.size.width;
    const double proposedX = mouse.x - allowance;
    if (args.window.size.width == 0 || args.window.size.height == 0) return ScreenPoint{proposedX, mouse.y};

    const bool positionCounts =
        !ignorePosition && args.position && !(args.position->origin.x == 0 && args.position->origin.y == 0);
    const ScreenPoint source =
        positionCounts && args.browser != Browser::firefox ? args.position->origin : args.window.origin;
    const auto point = convertToScreenPoint(args.browser, source.x, source.y);
    if (!point) return ScreenPoint{proposedX, mouse.y};
    if (positionCounts && args.browser != Browser::firefox) {
        return ScreenPoint{point->x - (kPaddingX + contentFrame.size.width), point->y};
    }
    return popupOrigin(args.browser, args.menuBarHeight, *point, proposedX, args.window.size.width,
                       contentFrame.size.width);
}

ScreenPoint BrowserPlacement::popupOrigin(Browser browser, std::optional<double> menuBarHeight,
                                          ScreenPoint windowOrigin, double proposedX, double windowWidth,
                                          double popupWidth) const {
    const double reach = kPaddingX + popupWidth;
    const double toolbar =
        menuBarHeight && *menuBarHeight <= kMaxDefaultHeight ? *menuBarHeight : defaultHeight(browser);
    double low, high;
    if (browser == Browser::safari) {
        low = windowOrigin.x;
        high = windowOrigin.x + std::abs(reach - windowWidth / 3);
    } else {
        low = windowOrigin.x + windowWidth - reach;
        high = low + windowWidth - std::abs(windowWidth - reach);
    }
    double x = proposedX;
    if (proposedX < low || proposedX > high) x = browser == Browser::safari ? high : high - reach;
    return ScreenPoint{x, windowOrigin.y - toolbar + kPaddingBottomY};
}

ScreenPoint BrowserPlacement::widgetTopLeft(const hearthcore::WidgetOpenArgs &args, ScreenPoint defaultPoint,
                                            ScreenRect contentFrame) const {
    const ScreenPoint base = args.mouseLocation.value_or(defaultPoint);
    const double width = contentFrame.size.width;
    if (args.position && args.window.size.width != 0 && args.window.size.height != 0) {
        const double toolbar = args.menuBarHeight.value_or(defaultHeight(args.browser));
        const ScreenRect &field = *args.position;
        const auto point = convertToScreenPoint(args.browser, field.size.width + field.origin.x + args.window.origin.x,
                                                field.size.height + field.origin.y + args.window.origin.y);
        if (point) return clampToScreen(point->x, point->y, width, toolbar);
    }
    return ScreenPoint{base.x - width + 15, base.y - 20};
}

ScreenPoint BrowserPlacement::clampToScreen(double x, double y, double width, double height) const {
    const auto screen = std::find_if(screens_.screens.begin(), screens_.screens.end(),
                                     [x](const ScreenRect &s) { return s.origin.x <= x && x <= maxX(s); });
    if (screen == screens_.screens.end()) return ScreenPoint{x, y};
    return ScreenPoint{std::max(x - width, screen->origin.x), y - height};
}

}  // namespace quenlockhelper::display
