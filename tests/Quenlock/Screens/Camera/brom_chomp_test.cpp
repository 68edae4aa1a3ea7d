// The mascot's bite on the test time: the timeline of its steps, the mouth's numbers along it, when the two
// closures run, and the mouth's opening.
#include <gtest/gtest.h>

#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Quenlock/Screens/Camera/BromChompView.h"

namespace quenlock {
namespace {

TEST(ChompTimeline, TheBiteAndFourWobblesInAMouth200High) {
    struct Row {
        double start, duration, top, bottom;
    };
    const Row expected[] = {
        {0.0, 0.4, 8, -8}, {0.4, 0.05, -6, 6}, {0.45, 0.05, 4, -4}, {0.5, 0.05, -2, 2}, {0.55, 0.05, 0, 0}};
    const auto steps = chompTimeline(200);
    ASSERT_EQ(steps.size(), std::size(expected));
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(steps[i].start, expected[i].start, 1e-9);
        EXPECT_NEAR(steps[i].duration, expected[i].duration, 1e-9);
        EXPECT_DOUBLE_EQ(steps[i].topHeight, expected[i].top);
        EXPECT_DOUBLE_EQ(steps[i].bottomHeight, expected[i].bottom);
        EXPECT_EQ(steps[i].curve,
                  i == 0 ? hearthcore::desktop::Curve::easeIn() : hearthcore::desktop::Curve::easeInEaseOut());
    }
}

class BromChompViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { hearthcore::desktop::testApplication(); }
    void SetUp() override {
        mouth.resize(300, 200);
        mouth.open(false);
    }
    hearthcore::desktop::TestTime time;
    BromChompView mouth;
};

TEST_F(BromChompViewTest, TheMouthClosesAtTheBiteWobblesAndCompletesASecondAfterTheStart) {
    // Open: each half out of the picture by its own height and its teeth's.
    EXPECT_DOUBLE_EQ(mouth.mouthTopY().value(), -100);
    EXPECT_DOUBLE_EQ(mouth.mouthBottomY().value(), -100);
    EXPECT_LE(mouth.teethTopImage()->geometry().bottom(), 0);
    EXPECT_GE(mouth.teethBottomImage()->geometry().top(), 200);

    double chompedAt = -1, completedAt = -1;
    mouth.chomp([&] { chompedAt = time.elapsed(); }, [&] { completedAt = time.elapsed(); });
    time.advance(0.2);
    EXPECT_LT(mouth.mouthTopY().presented(), 0);
    EXPECT_GT(mouth.mouthTopY().presented(), -100);
    ASSERT_TRUE(time.advanceUntil([&] { return chompedAt >= 0; }, 2));
    EXPECT_NEAR(chompedAt, 0.4, 0.04);
    EXPECT_DOUBLE_EQ(mouth.mouthTopY().presented(), 0);
    EXPECT_DOUBLE_EQ(mouth.mouthTopHeight().presented(), 8);
    EXPECT_DOUBLE_EQ(mouth.mouthBottomHeight().presented(), -8);
    // Closed: the two rows of teeth meet in the middle (shifted by the wobble).
    EXPECT_EQ(mouth.teethTopImage()->geometry().bottom() + 1, 108);
    EXPECT_EQ(mouth.teethBottomImage()->geometry().top(), 108);

    ASSERT_TRUE(time.advanceUntil([&] { return completedAt >= 0; }, 3));
    EXPECT_NEAR(completedAt, 1.0, 0.05);
    EXPECT_DOUBLE_EQ(mouth.mouthTopHeight().presented(), 0);
    EXPECT_DOUBLE_EQ(mouth.mouthBottomHeight().presented(), 0);
    EXPECT_DOUBLE_EQ(mouth.mouthTopY().presented(), 0) << "the mouth stays closed after the bite";

    bool opened = false;
    mouth.open(true, [&] { opened = true; });
    ASSERT_TRUE(time.advanceUntil([&] { return opened; }, 2));
    EXPECT_DOUBLE_EQ(mouth.mouthTopY().presented(), -100);
    EXPECT_DOUBLE_EQ(mouth.mouthBottomY().presented(), -100);
}

TEST_F(BromChompViewTest, OnlyTheMouthPartsStayShownWhileTheNextScreenIsUncovered) {
    auto *label = new QWidget(&mouth);
    auto *alreadyHidden = new QWidget(&mouth);
    alreadyHidden->hide();
    const auto hidden = mouth.hideNonMouthSubviews();
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_EQ(hidden.front(), label);
    EXPECT_TRUE(label->isHidden());
    EXPECT_FALSE(mouth.mouthTopImage()->isHidden());
}

}  // namespace
}  // namespace quenlock
