// The layer-backed view paints its presented layer tree with y-up geometry, flipped once at the widget edge.
#include "Hearthcore/Desktop/Views/QLView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include "Hearthcore/Desktop/Style/AppearanceProvider.h"
#include "Hearthcore/Desktop/Testing/RecordingFakes.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"

using namespace hearthcore::desktop;

namespace {
QColor pixel(QWidget &view, int x, int y) {
    return view.grab().toImage().pixelColor(x, y);
}
}  // namespace

TEST(QLView, PaintsSublayersYUpAndFollowsAnimations) {
    testApplication();
    TestTime time;
    QLView view;
    view.resize(40, 40);
    view.layer().backgroundColor = Qt::white;
    auto square = std::make_shared<Layer>();
    square->setFrame(QRectF(0, 0, 10, 10));  // the bottom-left corner, y up
    square->backgroundColor = Qt::red;
    view.layer().addSublayer(square);
    view.show();
    time.settle();
    EXPECT_EQ(view.layer().frame(), QRectF(0, 0, 40, 40));
    EXPECT_EQ(pixel(view, 5, 35), QColor(Qt::red));   // Qt's bottom-left
    EXPECT_EQ(pixel(view, 5, 5), QColor(Qt::white));  // Qt's top-left

    // Slide the square up by 30 over 0.3 s: half way it straddles the middle, at the end it holds the top.
    square->add(Animation::basic("position.y", std::nullopt, 35.0, 0.3, Curve::linear()).holdingEnd(), "slide");
    time.advance(0.15);
    EXPECT_NEAR(square->presentation().position.y(), 20.0, 1e-6);
    EXPECT_EQ(pixel(view, 5, 20), QColor(Qt::red));
    EXPECT_EQ(pixel(view, 5, 35), QColor(Qt::white));
    time.advance(0.2);
    EXPECT_EQ(pixel(view, 5, 5), QColor(Qt::red));
    EXPECT_EQ(square->position.y(), 5.0);  // the model never moved

    // A quarter turn about the anchor (the centre) of a 20 x 4 bar stands it upright; positive is counter-clockwise.
    auto bar = std::make_shared<Layer>();
    bar->setFrame(QRectF(10, 18, 20, 4));
    bar->backgroundColor = Qt::blue;
    bar->transform.rotation = 1.5707963267948966;
    view.layer().addSublayer(bar);
    time.settle();
    EXPECT_EQ(pixel(view, 20, 12), QColor(Qt::blue));
    EXPECT_NE(pixel(view, 12, 20), QColor(Qt::blue));
}

TEST(Appearance, PortalSchemesAndPaletteLightness) {
    EXPECT_EQ(DesktopAppearanceProvider::darkFromColorScheme(1), true);
    EXPECT_EQ(DesktopAppearanceProvider::darkFromColorScheme(2), false);
    EXPECT_EQ(DesktopAppearanceProvider::darkFromColorScheme(0), std::nullopt);
    EXPECT_EQ(DesktopAppearanceProvider::darkFromColorScheme(7), std::nullopt);
    QPalette dark, light;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x24));
    light.setColor(QPalette::Window, QColor(0xef, 0xef, 0xef));
    EXPECT_TRUE(DesktopAppearanceProvider::isDarkPalette(dark));
    EXPECT_FALSE(DesktopAppearanceProvider::isDarkPalette(light));

    RecordingAppearanceProvider fake;
    int changes = 0;
    auto target = std::make_shared<int>(0);
    auto token = fake.darkModeChanged.addHandler(target, [&](int &, const bool &) { ++changes; });
    fake.setDarkMode(true);
    fake.setDarkMode(true);
    fake.setDarkMode(false);
    EXPECT_EQ(changes, 2);
}
