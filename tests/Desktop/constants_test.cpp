// Shared constants: the popup's height limit, margins, the appearance change and the e-mail check.
#include <gtest/gtest.h>

#include <memory>

#include "Hearthcore/Desktop/Style/ScreenConstants.h"

using namespace hearthcore::desktop;

TEST(Constants, PopupHeightAndMargins) {
    EXPECT_EQ(extensionContentMaxHeightFor(900), 493);
    EXPECT_EQ(extensionContentMaxHeightFor(1080), 592);  // 591.43 rounded up
    EXPECT_EQ(widgetContentMaxHeight(), 432);
    EXPECT_EQ(layoutMarginFromValue(8), QLLayoutMargin::defaultMargin);
    EXPECT_EQ(layoutMarginFromValue(16), QLLayoutMargin::large);
    EXPECT_FALSE(layoutMarginFromValue(12));
    EXPECT_EQ(value(QLLayoutMargin::small), 4);
}

TEST(Constants, EveryAppearanceAssignmentAnnouncesOnce) {
    struct Counter {
        std::vector<bool> seen;
    };
    auto counter = std::make_shared<Counter>();
    auto subscription =
        systemAppearanceChanged().addHandler(counter, [](Counter &c, bool dark) { c.seen.push_back(dark); });
    const bool was = isDarkMode();
    setDarkMode(true);
    setDarkMode(true);  // unchanged, still announced
    setDarkMode(false);
    EXPECT_EQ(counter->seen, (std::vector<bool>{true, true, false}));
    EXPECT_FALSE(isDarkMode());
    setDarkMode(was);
    subscription->dispose();
}

TEST(Constants, EmailCheckAsksTheCoreEachTime) {
    EXPECT_TRUE(isValidEmail("someone@example.com"));
    EXPECT_FALSE(isValidEmail("not an address"));
    EXPECT_FALSE(isValidEmail(""));
    EXPECT_TRUE(isValidEmail("someone.else@example.org"));  // later checks run without initialising again
}
