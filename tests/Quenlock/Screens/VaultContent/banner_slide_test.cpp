// A banner slides in from the hidden offset over a quarter of a second, and is left alone when it is in view,
// sliding already, or has no constraint; collapsing puts it out of view at once.
#include <gtest/gtest.h>

#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Quenlock/Screens/VaultContent/BannerSlide.h"

using namespace quenlock;
using hearthcore::desktop::LayoutConstraint;
using hearthcore::desktop::TestTime;

TEST(BannerSlide, SlidesInFromTheHiddenOffsetOnceAndLeavesAShownBannerAlone) {
    hearthcore::desktop::testApplication();
    TestTime time;
    QWidget superview;
    auto *banner = new QWidget(&superview);
    auto trailing = LayoutConstraint::pin("kClippyTrailCsrt2", 0.0);
    hearthcore::desktop::installConstraint(superview, trailing);

    showBanner(*banner, trailing, true);
    EXPECT_EQ(trailing->constant(), kBannerHiddenOffset);
    EXPECT_TRUE(isBannerAnimating(*banner));
    // A second call while it slides does not restart it.
    time.advance(0.1);
    const double halfway = trailing->constant();
    EXPECT_GT(halfway, kBannerHiddenOffset);
    EXPECT_LT(halfway, kBannerShownOffset);
    showBanner(*banner, trailing, true);
    EXPECT_GE(trailing->constant(), halfway);
    time.advance(0.3);
    EXPECT_EQ(trailing->constant(), kBannerShownOffset);
    EXPECT_FALSE(isBannerAnimating(*banner));

    // In view: nothing moves.
    showBanner(*banner, trailing, true);
    EXPECT_FALSE(isBannerAnimating(*banner));
    EXPECT_EQ(trailing->constant(), kBannerShownOffset);

    collapseBannerConstraint(trailing, *banner);
    EXPECT_EQ(trailing->constant(), kBannerHiddenOffset);
    showBanner(*banner, trailing, false);
    EXPECT_EQ(trailing->constant(), kBannerShownOffset);

    // No constraint, or no superview when collapsing: nothing breaks.
    QWidget alone;
    showBanner(alone, nullptr, true);
    auto loose = LayoutConstraint::pin("loose", 5.0);
    collapseBannerConstraint(loose, alone);
    EXPECT_EQ(loose->constant(), kBannerHiddenOffset);
}
