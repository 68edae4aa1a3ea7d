// The sidebar's row and dot offscreen on the test time: the row's background through every selection and focus
// change, the title's colour with it, and the dot's two discs, its redraw on a new colour and its pop-in and
// shrink-away (a hidden dot starts nothing; a pop-in after a shrink keeps the dot shown).
#include <gtest/gtest.h>

#include <QLabel>

#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Quenlock/Shell/MenuTableCellView.h"

using namespace quenlock;
using State = QLMenuBackgroundViewState;

namespace {

class SidebarRowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { hearthcore::desktop::testApplication(); }
    hearthcore::desktop::TestTime time;
};

TEST_F(SidebarRowTest, TheBackgroundFollowsSelectionThenFocus) {
    struct Step {
        std::optional<bool> select;  // set didSelect and update the selection look
        std::optional<bool> focus;   // then tell the row whether the sidebar has the keyboard
        State expected;
    };
    // One row through a sequence of the sidebar's calls.
    const Step steps[] = {
        {false, std::nullopt, State::none},
        {std::nullopt, true, State::none},  // a row that is not selected never changes with the focus
        {std::nullopt, false, State::none},
        {true, std::nullopt, State::highlighted},  // newly selected: the focused look first
        {std::nullopt, false, State::selected},    // then the unfocused one
        {std::nullopt, false, State::selected},
        {std::nullopt, true, State::highlighted},
        {true, false, State::selected},  // configured while the sidebar has no focus
        {false, std::nullopt, State::none},
        {true, true, State::highlighted},
    };
    MenuTableCellView row;
    row.titleLabel()->setText("Logins");
    int index = 0;
    for (const Step &step : steps) {
        if (step.select) {
            row.didSelect = *step.select;
            row.updateSelectionAppearance();
        }
        if (step.focus) row.updateFocusAppearance(*step.focus);
        EXPECT_EQ(row.backgroundView()->state, step.expected) << "step " << index;
        const QColor title = row.titleLabel()->palette().color(row.titleLabel()->foregroundRole());
        EXPECT_EQ(title, step.expected == State::none ? MenuTableCellView::menuTextColor() : QColor(Qt::white))
            << "step " << index;
        ++index;
    }
    EXPECT_FALSE(QLMenuBackgroundView::colorOf(State::none).isValid());
    EXPECT_EQ(QLMenuBackgroundView::colorOf(State::selected), QColor::fromRgbF(1, 1, 1, 0.14));
    EXPECT_EQ(QLMenuBackgroundView::colorOf(State::highlighted).alpha(), 255);
}

TEST_F(SidebarRowTest, TheDotIsTwoDiscsRedrawnOnEachNewColourOrRing) {
    QLBadgeView badge;
    badge.resize(10, 10);
    badge.show();
    time.advance(0.05);
    // Plain: a red disc over a red disc of the same size.
    EXPECT_EQ(badge.innerLayer().fillColor, hearthcore::desktop::palette::qlAlertNotificationBadgeColor());
    EXPECT_EQ(badge.innerLayer().path.boundingRect(), QRectF(0, 0, 10, 10));
    badge.setBorderWidth(2);
    badge.setBorderColor(Qt::white);
    badge.setBadgeColor(Qt::blue);
    badge.repaint();
    EXPECT_EQ(badge.baseLayer().path.boundingRect(), QRectF(0, 0, 10, 10));
    EXPECT_EQ(badge.baseLayer().fillColor, QColor(Qt::white));
    EXPECT_EQ(badge.innerLayer().path.boundingRect(), QRectF(2, 2, 6, 6));  // a ring 2 wide around a 6-point disc
    EXPECT_EQ(badge.innerLayer().fillColor, QColor(Qt::blue));
}

TEST_F(SidebarRowTest, TheDotPopsInShrinksAwayAndAPopInAfterAShrinkKeepsItShown) {
    QWidget holder;
    auto *badge = new QLBadgeView(&holder);
    badge->resize(10, 10);
    holder.show();
    badge->hide();
    badge->shrinkAway();  // already hidden: nothing starts
    time.settle();
    EXPECT_TRUE(badge->layer().animationKeys().empty());
    EXPECT_TRUE(badge->isHidden());

    badge->popIn();
    EXPECT_FALSE(badge->isHidden());  // shown at once, animated after
    time.settle();
    const auto *pop = badge->layer().animation(QLBadgeView::kAnimationKey);
    ASSERT_NE(pop, nullptr);
    EXPECT_TRUE(pop->autoreverses);
    time.advance(0.4);  // 0.15 s out and back
    EXPECT_EQ(badge->layer().animation(QLBadgeView::kAnimationKey), nullptr);

    badge->shrinkAway();
    time.settle();
    ASSERT_NE(badge->layer().animation(QLBadgeView::kAnimationKey), nullptr);
    EXPECT_FALSE(badge->isHidden());  // hidden only once it has shrunk
    ASSERT_TRUE(time.advanceUntil([&] { return badge->isHidden(); }, 1.0));
    EXPECT_NE(badge->layer().animation(QLBadgeView::kAnimationKey), nullptr) << "the shrunken look is kept";

    badge->popIn();
    time.settle();
    const auto *again = badge->layer().animation(QLBadgeView::kAnimationKey);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->autoreverses);  // the pop-in replaced the kept shrink

    // A shrink overtaken by a pop-in does not hide the dot when the shrink's completion runs.
    badge->shrinkAway();
    time.advance(0.05);
    badge->popIn();
    time.advance(0.6);
    EXPECT_FALSE(badge->isHidden());
}

}  // namespace
