// The placement of the helper's windows over the browser: browser points (y down) turned into screen points
// (y up) and the corners of the popup, the field's list and the dialogs, on fixed screen arrangements.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "QuenlockHelper/Display/BrowserPlacement.h"

using namespace hearthcore;
using quenlockhelper::display::BrowserPlacement;
using quenlockhelper::display::PlacementScreens;

namespace {

constexpr ScreenRect kPrimary{{0, 0}, {1920, 1080}};
// A screen left of the primary one and taller, and one above it.
constexpr ScreenRect kLeft{{-1280, 0}, {1280, 1440}};
constexpr ScreenRect kAbove{{0, 1080}, {1920, 1200}};

BrowserPlacement placement(std::vector<ScreenRect> screens, std::optional<ScreenRect> main = kPrimary,
                           ScreenPoint mouse = {500, 700}, double menuBar = 0) {
    return BrowserPlacement(PlacementScreens{std::move(screens), main, mouse, menuBar});
}

ExtensionOpenArgs openArgs(Browser browser, ScreenRect window, std::optional<ScreenRect> position = std::nullopt,
                           std::optional<ScreenPoint> mouse = std::nullopt,
                           std::optional<double> toolbar = std::nullopt) {
    return ExtensionOpenArgs(std::nullopt, browser, position, std::nullopt, 0, window, mouse, std::nullopt, toolbar);
}

WidgetOpenArgs widgetArgs(Browser browser, ScreenRect window, std::optional<ScreenRect> position,
                          std::optional<ScreenPoint> mouse = std::nullopt,
                          std::optional<double> toolbar = std::nullopt) {
    return WidgetOpenArgs("", FieldType::username, window, position, std::nullopt, browser, toolbar, mouse);
}

}  // namespace

TEST(BrowserPlacement, BrowserPointsFlipInTheScreenAtXZero) {
    struct Case {
        std::string name;
        std::vector<ScreenRect> screens;
        std::optional<ScreenRect> main;
        Browser browser;
        std::optional<ScreenPoint> expected;
    };
    const std::vector<Case> cases{
        {"one screen", {kPrimary}, kPrimary, Browser::chrome, ScreenPoint{100, 880}},
        {"a taller screen to the left changes nothing",
         {kLeft, kPrimary},
         kPrimary,
         Browser::firefox,
         ScreenPoint{100, 880}},
        {"nor one above", {kPrimary, kAbove}, kPrimary, Browser::chrome, ScreenPoint{100, 880}},
        // Of two at x 0, the first in the system's order.
        {"the first at x 0", {kAbove, kPrimary}, kPrimary, Browser::chrome, ScreenPoint{100, 1000}},
        {"Safari flips in the main screen", {kAbove, kPrimary}, kPrimary, Browser::safari, ScreenPoint{100, 880}},
        {"no screen at x 0", {kLeft, ScreenRect{{10, 0}, {800, 600}}}, kPrimary, Browser::chrome, std::nullopt},
        {"no screen at x 0, Safari too", {kLeft}, kPrimary, Browser::safari, std::nullopt},
        {"no main screen", {kPrimary}, std::nullopt, Browser::chrome, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(placement(c.screens, c.main).convertToScreenPoint(c.browser, 100, 200), c.expected) << c.name;
    }
}

TEST(BrowserPlacement, PopupCorners) {
    const ScreenRect window{{100, 50}, {1200, 800}};  // y up from the browser's top: 1030 on the primary screen
    const ScreenRect content{{0, 0}, {360, 500}};
    struct Case {
        std::string name;
        ExtensionOpenArgs args;
        bool ignorePosition;
        std::vector<ScreenRect> screens;
        ScreenPoint expected;
    };
    const ScreenPoint mouse{1350, 1000};
    const std::vector<Case> cases{
        // Within the window's right part (936 .. 1300): the proposed x (mouse x − width); below a 74-point toolbar.
        {"Chrome near its right edge",
         openArgs(Browser::chrome, window, std::nullopt, mouse),
         false,
         {kPrimary},
         {990, 1030 - 74 + 12}},
        // Left of the right part: the window's right edge minus the popup's width and 4.
        {"Chrome far left",
         openArgs(Browser::chrome, window, std::nullopt, ScreenPoint{300, 1000}),
         false,
         {kPrimary},
         {1300 - 364, 968}},
        {"a reported toolbar of 60 is used",
         openArgs(Browser::chrome, window, std::nullopt, mouse, 60.0),
         false,
         {kPrimary},
         {990, 1030 - 60 + 12}},
        {"one of 80 is not believed",
         openArgs(Browser::chrome, window, std::nullopt, mouse, 80.0),
         false,
         {kPrimary},
         {990, 968}},
        // The position counts for Chrome: beside its origin.
        {"Chrome beside the position",
         openArgs(Browser::chrome, window, ScreenRect{{900, 60}, {20, 20}}, mouse),
         false,
         {kPrimary},
         {900 - 364, 1020}},
        {"the position ignored",
         openArgs(Browser::chrome, window, ScreenRect{{900, 60}, {20, 20}}, mouse),
         true,
         {kPrimary},
         {990, 968}},
        {"a position at (0, 0) does not count",
         openArgs(Browser::chrome, window, ScreenRect{{0, 0}, {20, 20}}, mouse),
         false,
         {kPrimary},
         {990, 968}},
        // Firefox places by the window whatever the position.
        {"Firefox ignores the position",
         openArgs(Browser::firefox, window, ScreenRect{{900, 60}, {20, 20}}, mouse),
         false,
         {kPrimary},
         {990, 968}},
        // Safari: an allowance of 20, its own range (x .. x + |364 − 400|) and a 38-point toolbar.
        {"Safari within its range",
         openArgs(Browser::safari, window, std::nullopt, ScreenPoint{130, 1000}),
         false,
         {kPrimary},
         {110, 1030 - 38 + 12}},
        {"Safari beyond it", openArgs(Browser::safari, window, std::nullopt, mouse), false, {kPrimary}, {136, 1004}},
        // Fallbacks to the mouse rule: the args' mouse, else the pointer now.
        {"a window of no width",
         openArgs(Browser::chrome, ScreenRect{{100, 50}, {0, 800}}, std::nullopt, mouse),
         false,
         {kPrimary},
         {990, 1000}},
        {"no mouse in the args",
         openArgs(Browser::chrome, ScreenRect{{100, 50}, {1200, 0}}),
         false,
         {kPrimary},
         {500 - 360, 700}},
        {"no screen at x 0", openArgs(Browser::chrome, window, std::nullopt, mouse), false, {kLeft}, {990, 1000}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(placement(c.screens).popupTopLeft(c.args, c.ignorePosition, content), c.expected) << c.name;
    }
}

TEST(BrowserPlacement, FieldListCorners) {
    const ScreenRect window{{100, 50}, {1200, 800}};
    const ScreenRect content{{0, 0}, {300, 200}};
    struct Case {
        std::string name;
        WidgetOpenArgs args;
        std::vector<ScreenRect> screens;
        ScreenPoint expected;
    };
    const std::vector<Case> cases{
        // The field's bottom-right corner (100 + 400 + 250, 50 + 300 + 30) = (750, 380) → y up 700.
        {"below the field's corner",
         widgetArgs(Browser::chrome, window, ScreenRect{{400, 300}, {250, 30}}),
         {kPrimary},
         {450, 700 - 74}},
        {"with the reported toolbar",
         widgetArgs(Browser::chrome, window, ScreenRect{{400, 300}, {250, 30}}, std::nullopt, 90.0),
         {kPrimary},
         {450, 610}},
        // A field at (0, 0) still counts.
        {"a field at (0, 0)",
         widgetArgs(Browser::firefox, window, ScreenRect{{0, 0}, {400, 20}}),
         {kPrimary},
         {200, 1080 - 70 - 74}},
        // Kept on the screen: no further left than its edge.
        {"kept on its screen",
         widgetArgs(Browser::chrome, ScreenRect{{0, 50}, {1200, 800}}, ScreenRect{{0, 300}, {100, 30}}),
         {kPrimary},
         {0, 700 - 74}},
        {"beyond every screen",
         widgetArgs(Browser::chrome, ScreenRect{{2000, 50}, {1200, 800}}, ScreenRect{{0, 300}, {100, 30}}),
         {kPrimary},
         {2100, 700}},
        // The mouse rules: the args' mouse, else the caller's point.
        {"no position",
         widgetArgs(Browser::chrome, window, std::nullopt, ScreenPoint{800, 600}),
         {kPrimary},
         {800 - 300 + 15, 580}},
        {"a window of no height",
         widgetArgs(Browser::chrome, ScreenRect{{100, 50}, {1200, 0}}, ScreenRect{{400, 300}, {250, 30}}),
         {kPrimary},
         {40 - 300 + 15, 20}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(placement(c.screens).widgetTopLeft(c.args, ScreenPoint{40, 40}, content), c.expected) << c.name;
    }
}

TEST(BrowserPlacement, ClampingTakesTheFirstScreenThatSpansX) {
    const auto p = placement({kLeft, kPrimary});
    EXPECT_EQ(p.clampToScreen(-1280, 500, 100, 10), (ScreenPoint{-1280, 490})) << "left edge included";
    EXPECT_EQ(p.clampToScreen(0, 500, 100, 10), (ScreenPoint{-100, 490})) << "0 is in the left screen first";
    EXPECT_EQ(p.clampToScreen(50, 500, 100, 10), (ScreenPoint{0, 490}));
    EXPECT_EQ(p.clampToScreen(1920, 500, 100, 10), (ScreenPoint{1820, 490})) << "right edge included";
    EXPECT_EQ(p.clampToScreen(1921, 500, 100, 10), (ScreenPoint{1921, 500}));
}

TEST(BrowserPlacement, DialogsCentreOnTheBrowserBelowItsTop) {
    const ScreenSize dialog{400, 300};
    const ScreenRect window{{100, 50}, {1200, 800}};
    // Centred on the window (700 − 200), below its top (1030) by the dialog, the panel and 40.
    EXPECT_EQ(placement({kPrimary}, kPrimary, {}, 27).dialogOrigin(Browser::chrome, dialog, window),
              (ScreenPoint{500, 1030 - 300 - 27 - 40}));
    // Safari, or a window point without a screen: the middle of the main screen's width, its height less half
    // the dialog's.
    EXPECT_EQ(placement({kPrimary}).dialogOrigin(Browser::safari, dialog, window), (ScreenPoint{760, 930}));
    EXPECT_EQ(placement({kLeft}, kAbove).dialogOrigin(Browser::firefox, dialog, window), (ScreenPoint{760, 1050}));
    EXPECT_EQ(placement({kLeft}, std::nullopt).dialogOrigin(Browser::firefox, dialog, window), (ScreenPoint{0, 0}));
}
