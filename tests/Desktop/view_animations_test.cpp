// Fades, slides, line counts and the note's character-limit warning.
#include <gtest/gtest.h>

#include <QApplication>

#include "Hearthcore/Desktop/Animation/ViewAnimations.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Desktop/Views/Layer.h"
#include "Hearthcore/Desktop/Views/QLView.h"

using namespace hearthcore::desktop;

namespace {

class ViewMotion : public ::testing::Test {
protected:
    ViewMotion() { testApplication(); }
    TestTime time;
};

TEST_F(ViewMotion, FadingOutToNothingHidesThenCompletesAndAHalfFadeStaysShown) {
    for (const double to : {0.0, 0.5}) {
        QLView view;
        view.show();
        std::vector<bool> visibleAtCompletion;
        fadeOut(view, 0.3, to, [&] { visibleAtCompletion.push_back(view.isVisible()); });
        time.advance(0.15);
        EXPECT_LT(view.layer().presentation().opacity, 1.0);
        EXPECT_GT(view.layer().presentation().opacity, to);
        EXPECT_TRUE(view.isVisible());
        time.advance(0.3);
        ASSERT_EQ(visibleAtCompletion.size(), 1U);
        EXPECT_EQ(visibleAtCompletion[0], to > 0.0);
        EXPECT_NEAR(view.layer().presentation().opacity, to, 1e-6);
        EXPECT_EQ(view.layer().opacity, 1.0);  // the end is held by the animation
    }
}

TEST_F(ViewMotion, FadingInShowsFirstAndAPlainWidgetIsOnlyShown) {
    QLView view;
    view.layer().opacity = 0.0;
    fadeIn(view, 0.2);
    EXPECT_TRUE(view.isVisible());
    time.advance(0.3);
    EXPECT_NEAR(view.layer().presentation().opacity, 1.0, 1e-6);

    QWidget plain;
    fadeIn(plain, 0.2);
    EXPECT_TRUE(plain.isVisible());
}

TEST_F(ViewMotion, SlidesMoveFromAndToTheSideWhileFading) {
    Layer layer;
    layer.anchorPoint = {0, 0};
    layer.bounds = QRectF(0, 0, 100, 20);
    layer.setFrame(QRectF(20, 40, 100, 20));
    animateIn(layer, SlideDirection::left, 0.3F);
    EXPECT_EQ(layer.frame().topLeft(), QPointF(-80, 40));
    EXPECT_EQ(layer.presentation().position, QPointF(-80, 40));
    EXPECT_NEAR(layer.presentation().opacity, 0.0, 1e-6);
    time.advance(0.4);
    EXPECT_EQ(layer.presentation().position, QPointF(20, 40));
    EXPECT_NEAR(layer.presentation().opacity, 1.0, 1e-6);

    Layer out;
    out.anchorPoint = {0, 0};
    out.bounds = QRectF(0, 0, 100, 20);
    out.setFrame(QRectF(20, 40, 100, 20));
    animateOut(out, SlideDirection::top, 0.3F);
    time.advance(0.4);
    EXPECT_EQ(out.presentation().position, QPointF(20, 60));
    EXPECT_EQ(out.frame().topLeft(), QPointF(20, 40));
    EXPECT_EQ(out.opacity, 0.0);

    EXPECT_EQ(slideDirectionFromRaw(3), SlideDirection::bottom);
    EXPECT_EQ(slideDirectionFromRaw(4), std::nullopt);
    EXPECT_EQ(slidePoint(SlideDirection::right, QRectF(20, 40, 100, 20)), QPointF(120, 40));
}

TEST_F(ViewMotion, LineCountsFollowTheWidth) {
    EXPECT_EQ(numberOfLines("", {200, 10}), 0);
    EXPECT_EQ(numberOfLines("word", {400, 10}), 1);
    EXPECT_EQ(numberOfLines("one\ntwo", {400, 10}), 2);
    const QString long_ = QString("many words in a row ").repeated(10);
    EXPECT_GT(numberOfLines(long_, {60, 10}), numberOfLines(long_, {600, 10}));
}

TEST(NoteLimit, WarnsNearTheLimitAndPastItInOneUnit) {
    testApplication();
    struct Case {
        int length;
        bool shown;
        QString text;
        QColor colour;
    };
    const Case cases[] = {
        {4950, true, "Approaching character limit (50 remaining)", CharacterLimitLabel::remainColor()},
        {5000, true, "Approaching character limit (0 remaining)", CharacterLimitLabel::remainColor()},
        {5010, true, "Character limit reached (10 over)", CharacterLimitLabel::overflowColor()},
        {4000, false, {}, {}},
        {4900, false, {}, {}},
    };
    for (const auto &c : cases) {
        CharacterLimitLabel label;
        label.showCharacterLimitWarningIfNeeded(QString(c.length, QLatin1Char('x')));
        EXPECT_EQ(!label.isHidden(), c.shown) << c.length;
        if (!c.shown) continue;
        EXPECT_EQ(label.text(), c.text);
        EXPECT_EQ(label.textColor(), c.colour);
    }
    // Characters outside the basic plane count as their two UTF-16 units in both counts.
    const QString face = QString::fromUcs4(U"\U0001F600");
    const QString near = face.repeated(2495);  // 4990 units
    EXPECT_EQ(NoteCharacterLimit::numOfCharsRemain(near), 10);
    EXPECT_EQ(NoteCharacterLimit::numOfCharsOverflown(near), 0);
    const QString past = face.repeated(2501);  // 5002 units
    EXPECT_EQ(NoteCharacterLimit::numOfCharsRemain(past), -1);
    EXPECT_EQ(NoteCharacterLimit::numOfCharsOverflown(past), 2);
}

}  // namespace
