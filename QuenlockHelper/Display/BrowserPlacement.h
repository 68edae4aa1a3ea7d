// Where the helper's windows go over the browser that asked for them: the browser's points turned into screen
// points, and the top-left corners of the extension popup and the field's list and the origin of a dialog.
//
// The extensions report geometry in the browser's coordinates (origin at the top-left of the primary screen, y
// growing downwards); the results are screen points in y-up coordinates (origin at the bottom-left of the
// primary screen, y growing upwards), as the kit places windows. Pure functions of the screens they are given.
#pragma once

#include <optional>
#include <vector>

#include "Hearthcore/Core/Catalogue/BrowserAgent.h"

namespace quenlockhelper::display {

// The screens as placement sees them, y up.
struct PlacementScreens {
    // Every screen's frame, in the system's order of screens (the primary first).
    std::vector<hearthcore::ScreenRect> screens;
    // The main screen's frame; none without a screen.
    std::optional<hearthcore::ScreenRect> mainScreen;
    // The pointer's location now.
    hearthcore::ScreenPoint mouse;
    // The height of the desktop's panel along the top of the primary screen.
    double menuBarHeight = 0;
};

class BrowserPlacement {
public:
    // The horizontal gap between the popup and the browser window's edge or the position.
    static constexpr double kPaddingX = 4;
    // The popup's vertical allowance below the browser's toolbar.
    static constexpr double kPaddingBottomY = 12;
    // The dialog's gap below the browser window's top, beside the panel's height.
    static constexpr double kDialogTopGap = 40;
    // The height of each browser's toolbar above the page: Chrome 74, Firefox 74, Safari 38.
    static double defaultHeight(hearthcore::Browser browser);
    // The tallest of them; a reported toolbar height above it is not believed.
    static constexpr double kMaxDefaultHeight = 74;

    explicit BrowserPlacement(PlacementScreens screens) : screens_(std::move(screens)) {}
    const PlacementScreens &screens() const { return screens_; }

    // A browser point on the screen; none without a main screen, or (Chrome, Firefox) without a screen whose x
    // origin is exactly 0, whose height the point is flipped in. Safari's points are flipped in the main screen.
    std::optional<hearthcore::ScreenPoint> convertToScreenPoint(hearthcore::Browser browser, double x, double y) const;

    // The origin (bottom-left) of a dialog of `dialog`'s size over the browser window: centred on the window,
    // below its top; for Safari, or when the window's point has no screen, centred on the main screen.
    hearthcore::ScreenPoint dialogOrigin(hearthcore::Browser browser, hearthcore::ScreenSize dialog,
                                         hearthcore::ScreenRect browserWindow) const;

    // The top-left corner of the extension popup showing content of `contentFrame`'s size: beside the position
    // the extension reported unless `ignorePosition`, else below the browser's toolbar near the pointer.
    hearthcore::ScreenPoint popupTopLeft(const hearthcore::ExtensionOpenArgs &args, bool ignorePosition,
                                         hearthcore::ScreenRect contentFrame) const;

    // The top-left corner of the field's list: below the field's bottom-right corner, kept on its screen; else near
    // the pointer (the args' own, or `defaultPoint`).
    hearthcore::ScreenPoint widgetTopLeft(const hearthcore::WidgetOpenArgs &args, hearthcore::ScreenPoint defaultPoint,
                                          hearthcore::ScreenRect contentFrame) const;

    // (x − width, y − height), no further left than the first screen that spans x; (x, y) when none does.
    hearthcore::ScreenPoint clampToScreen(double x, double y, double width, double height) const;

    // The popup's corner below the toolbar of the browser window at `windowOrigin`: the proposed x when it lies
    // within the window's allowed part, else that part's end.
    hearthcore::ScreenPoint popupOrigin(hearthcore::Browser browser, std::optional<double> menuBarHeight,
                                        hearthcore::ScreenPoint windowOrigin, double proposedX, double windowWidth,
                                        double popupWidth) const;

private:
    PlacementScreens screens_;
};

}  // namespace quenlockhelper::display
