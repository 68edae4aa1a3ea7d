// y-up geometry: the one conversion to Qt's y-down space, and the host window's anchored edge.
#include "Hearthcore/Desktop/Views/Geometry.h"

#include <gtest/gtest.h>

namespace geom = hearthcore::desktop::geom;

TEST(Geometry, FlippingBetweenYUpAndYDown) {
    struct Case {
        QRectF yUp;
        double height;
        QRectF yDown;
    } cases[] = {
        {{0, 0, 10, 10}, 100, {0, 90, 10, 10}},     // bottom-left corner
        {{5, 90, 20, 10}, 100, {5, 0, 20, 10}},     // touching the top
        {{0, 0, 50, 100}, 100, {0, 0, 50, 100}},    // full height
        {{0, -20, 10, 10}, 100, {0, 110, 10, 10}},  // below the space
    };
    for (const auto &c : cases) {
        EXPECT_EQ(geom::flipped(c.yUp, c.height), c.yDown);
        EXPECT_EQ(geom::flipped(c.yDown, c.height), c.yUp);
    }
    EXPECT_EQ(geom::flipped(QPointF(3, 0), 40), QPointF(3, 40));
    EXPECT_EQ(geom::flipped(QPointF(3, 30), 40), QPointF(3, 10));
}

TEST(Geometry, AnchorPointMovesKeepTheFrame) {
    // A 100 x 40 layer at (50, 20) with its anchor at the centre.
    EXPECT_EQ(geom::positionKeepingFrame({100, 40}, {50, 20}, {0.5, 0.5}, {0, 0}), QPointF(0, 0));
    EXPECT_EQ(geom::positionKeepingFrame({100, 40}, {0, 0}, {0, 0}, {0.5, 0.5}), QPointF(50, 20));
    EXPECT_EQ(geom::positionKeepingFrame({100, 40}, {50, 20}, {0.5, 0.5}, {1, 1}), QPointF(100, 40));
}

TEST(Geometry, HostWindowKeepsItsAnchoredEdge) {
    // Screen coordinates, y up; the visible area starts at 40 (the panel). The anchor is 20 high, the tallest
    // content 300.
    constexpr double floor = 40, anchor = 20, reach = 300;
    struct Case {
        const char *what;
        QRectF window;
        double newHeight;
        bool anchoredBottom;
        QRectF frame;
        bool nowBottom, changed;
    } cases[] = {
        {"held by the top, growing by 50 moves the bottom down",
         {100, 500, 200, 100},
         150,
         false,
         {100, 450, 200, 150},
         false,
         false},
        {"held by the top, shrinking moves the bottom up",
         {100, 500, 200, 100},
         60,
         false,
         {100, 540, 200, 60},
         false,
         false},
        {"held by the top too close to the floor swaps to the bottom, above the anchor",
         {100, 100, 200, 100},
         120,
         false,
         {100, 220, 200, 120},
         true,
         true},
        {"the reach just fits: top 340 less 300 is the floor, no swap",
         {100, 240, 200, 100},
         100,
         false,
         {100, 240, 200, 100},
         false,
         false},
        {"held by the bottom grows upwards", {100, 220, 200, 120}, 200, true, {100, 220, 200, 200}, true, false},
        {"held by the bottom with room below the anchor swaps back to the top",
         {100, 400, 200, 100},
         100,
         true,
         {100, 380, 200, 100},
         false,
         true},
        {"held by the bottom, room only up to the floor: stays",
         {100, 360, 200, 100},
         100,
         true,
         {100, 360, 200, 100},
         true,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QRectF proposed = c.window;
        proposed.setHeight(c.newHeight);
        const auto result = geom::keepAnchoredEdge(c.window, proposed, c.anchoredBottom, anchor, reach, floor);
        EXPECT_EQ(result.frame, c.frame);
        EXPECT_EQ(result.anchoredBottom, c.nowBottom);
        EXPECT_EQ(result.edgeChanged, c.changed);
    }
    EXPECT_TRUE(geom::liesWithin({10, 10, 20, 20}, {0, 0, 100, 100}));
    EXPECT_FALSE(geom::liesWithin({90, 10, 20, 20}, {0, 0, 100, 100}));
}
