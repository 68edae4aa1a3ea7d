// The auto-sizing text view: clamping order, growing with its text up to the maximum, and Tab moving the
// focus or doing nothing, never inserting a tab.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Text/TextView.h"

using namespace hearthcore::desktop;

namespace {

TEST(TextViewSize, ClampsToTheMinimumThenTheMaximum) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        QSizeF size, minimum, maximum, expected;
    };
    const Case cases[] = {
        {{90, 22}, {0, 0}, {inf, inf}, {90, 22}},
        {{90, 22}, {100, 30}, {inf, inf}, {100, 30}},
        {{90, 22}, {0, 0}, {50, 20}, {50, 20}},
        {{90, 22}, {120, 40}, {100, 30}, {100, 30}},  // the maximum wins over a larger minimum
    };
    for (const Case &c : cases) EXPECT_EQ(QLTextView::clampSize(c.size, c.minimum, c.maximum), c.expected);
}

TEST(TextViewSize, GrowsWithItsTextUpToTheMaximum) {
    testApplication();
    QLTextView view;
    view.maxScrollSize = {200, 60};
    view.setTextInset({5, 3});
    view.setPlainText("short");
    const QSizeF small = view.intrinsicSize();
    EXPECT_GT(small.width(), 10);
    EXPECT_LT(small.width(), 200);
    EXPECT_EQ(view.size(), view.sizeHint());
    view.setPlainText("one\ntwo\nthree\nfour\nfive\nsix\nseven");
    EXPECT_EQ(view.intrinsicSize().height(), 60);
    EXPECT_EQ(view.height(), 60);
    view.setPlainText(QString("word ").repeated(80));
    EXPECT_LE(view.intrinsicSize().width(), 200);
    EXPECT_GT(view.intrinsicSize().width(), 150);  // wrapped at the maximum width, less the insets
    view.clear();
    view.minScrollSize = {40, 40};
    view.setPlainText("");
    EXPECT_EQ(view.intrinsicSize(), QSizeF(40, 40));
}

TEST(TextViewSize, UnboundedViewMeasuresItsTextUnwrapped) {
    testApplication();
    QLTextView view;
    view.setPlainText("Front door: 4711\nGarage: 0815");
    const QFontMetricsF metrics(view.font());
    EXPECT_NEAR(view.intrinsicSize().width(), metrics.horizontalAdvance("Front door: 4711"), 2.0);
    EXPECT_GE(view.intrinsicSize().height(), 2 * metrics.height());
    EXPECT_EQ(view.size(), view.sizeHint());
}

TEST(TextViewKeys, TabMovesTheFocusOrDoesNothing) {
    testApplication();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *view = new QLTextView;
    auto *next = new QLineEdit;
    layout->addWidget(view);
    layout->addWidget(next);
    window.show();
    view->setFocus();
    QApplication::processEvents();
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_EQ(view->toPlainText(), "");
    EXPECT_TRUE(view->hasFocus());
    view->respondToTabs = true;
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_EQ(view->toPlainText(), "");
    EXPECT_TRUE(next->hasFocus());
}

}  // namespace
