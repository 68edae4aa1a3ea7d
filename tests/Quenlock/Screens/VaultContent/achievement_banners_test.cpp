// The share and tip banners: each closes by its own trailing pin only, sliding it to the hidden offset (and
// staying there when closed again); a banner without a superview, or whose superview lacks its pin, ignores the
// close control; the submit control runs its action when there is one; the pin places the banner inside the
// trailing edge when shown and past it when hidden.
#include <gtest/gtest.h>

#include <QTest>
#include <memory>

#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Quenlock/Screens/VaultContent/AchievementBanners.h"
#include "Quenlock/Screens/VaultContent/BannerSlide.h"

using namespace quenlock;
using hearthcore::desktop::LayoutConstraint;
using hearthcore::desktop::TestTime;

namespace {

std::unique_ptr<BannerView> makeBanner(bool share) {
    if (share) return std::make_unique<QLShareAchievementsBanner>();
    return std::make_unique<QLInAppMessageBannerView>();
}

TEST(AchievementBanners, CloseSlidesOnlyTheBannersOwnPinOut) {
    hearthcore::desktop::testApplication();
    enum class Place { ownPin, otherBannersPin, noSuperview };
    struct Case {
        const char *what;
        bool share;
        Place place;
        bool slides;
    };
    const Case cases[] = {
        {"share banner on its pin", true, Place::ownPin, true},
        {"tip banner on its pin", false, Place::ownPin, true},
        {"share banner beside the tip banner's pin", true, Place::otherBannersPin, false},
        {"tip banner beside the share banner's pin", false, Place::otherBannersPin, false},
        {"share banner without a superview", true, Place::noSuperview, false},
        {"tip banner without a superview", false, Place::noSuperview, false},
    };
    for (const auto &c : cases) {
        TestTime time;
        QWidget superview;
        superview.resize(800, 100);
        auto banner = makeBanner(c.share);
        std::shared_ptr<LayoutConstraint> pin;
        if (c.place != Place::noSuperview) {
            const QString own = banner->trailingIdentifier();
            const QString other = c.share ? kTipBannerTrailingIdentifier : kShareBannerTrailingIdentifier;
            pin = placeBanner(*banner, superview, c.place == Place::ownPin ? own : other);
            ASSERT_TRUE(pin) << c.what;
            showBanner(*banner, pin, false);
            ASSERT_EQ(pin->constant(), kBannerShownOffset) << c.what;
        }
        EXPECT_EQ(banner->trailingConstraint() == pin && pin, c.slides) << c.what;

        banner->closeButtonTapped();
        EXPECT_EQ(banner->isClosing(), c.slides) << c.what;
        time.advance(0.1);
        if (c.slides) {
            EXPECT_LT(pin->constant(), kBannerShownOffset) << c.what;
            EXPECT_GT(pin->constant(), kBannerHiddenOffset) << c.what;
        }
        // Closing again while it slides, and once more after, leaves it hidden.
        banner->closeButtonTapped();
        time.advance(0.3);
        banner->closeButtonTapped();
        time.advance(0.3);
        if (pin) {
            EXPECT_EQ(pin->constant(), c.slides ? kBannerHiddenOffset : kBannerShownOffset) << c.what;
        }
        EXPECT_FALSE(banner->isClosing()) << c.what;
        if (c.place != Place::noSuperview) {
            EXPECT_EQ(banner->parentWidget(), &superview) << c.what;
        }
        banner.reset();
    }
}

TEST(AchievementBanners, ThePinPlacesTheBannerInsideOrPastTheTrailingEdge) {
    hearthcore::desktop::testApplication();
    TestTime time;
    QWidget superview;
    superview.resize(800, 100);
    QLShareAchievementsBanner banner;
    auto pin = placeBanner(banner, superview, kShareBannerTrailingIdentifier);
    superview.show();
    time.advance(0.05);
    EXPECT_GE(banner.geometry().left(), 800) << "hidden past the edge";
    showBanner(banner, pin, true);
    time.advance(0.4);
    EXPECT_EQ(banner.geometry().right() + 1, 800 - 20);
    EXPECT_EQ(banner.width(), kBannerWidth);
    EXPECT_EQ(banner.height(), 100);
}

TEST(AchievementBanners, SubmitRunsTheActionWhenThereIsOne) {
    hearthcore::desktop::testApplication();
    for (bool share : {true, false}) {
        auto banner = makeBanner(share);
        QTest::mouseClick(banner->submitButton(), Qt::LeftButton);  // no action: nothing happens
        int runs = 0;
        banner->submitAction = [&runs] { ++runs; };
        QTest::mouseClick(banner->submitButton(), Qt::LeftButton);
        EXPECT_EQ(runs, 1);
        EXPECT_FALSE(banner->closeButton()->accessibleName().isEmpty());
    }
}

}  // namespace
