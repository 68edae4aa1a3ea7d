// The kit's sample screen through the factory: its outlets, its link, and its progress ring's animation.
#include <gtest/gtest.h>

#include <QTest>

#include "Hearthcore/Desktop/Testing/RecordingFakes.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Screens/Common/KitSampleScreen.h"

using namespace hearthcore;
using namespace hearthcore::desktop;
using screens::KitSampleScreen;

TEST(KitSampleScreen, BuildsThroughTheFactoryOpensItsLinkAndDrawsItsRing) {
    testApplication();
    TestTime time;
    ScreenFactory factory;
    RecordingUrlOpener urls;
    EXPECT_EQ(KitSampleScreen::make(factory, urls, "Quenlock://open"), nullptr);  // not registered yet
    KitSampleScreen::registerIn(factory);
    auto screen = KitSampleScreen::make(factory, urls, "Quenlock://open");
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->titleLabel(), nullptr);
    EXPECT_EQ(screen->titleLabel()->text(), "Interface kit");
    screen->view()->resize(280, 220);
    screen->view()->show();
    time.settle();

    QTest::mouseClick(screen->actionButton(), Qt::LeftButton);
    EXPECT_EQ(urls.opened, std::vector<std::string>{"Quenlock://open"});

    const Layer &stroke = *screen->ring()->layer().sublayers().front();
    screen->showProgress();
    time.advance(KitSampleScreen::kProgressDuration / 2);
    EXPECT_NEAR(stroke.presentation().strokeEnd, 0.5, 1e-6);  // ease in-out is half way at half time
    time.advance(KitSampleScreen::kProgressDuration);
    EXPECT_EQ(stroke.presentation().strokeEnd, 1.0);
    EXPECT_EQ(stroke.strokeEnd, 0.0);
    EXPECT_NE(stroke.animation(KitSampleScreen::kProgressKey), nullptr);

    screen->setDarkMode(true);
    EXPECT_EQ(screen->card()->layer().backgroundColor, QColor(0x2b, 0x2d, 0x31));
}
