// The arrowed panes: the generator popup's outline and the options pane's, point by point against known
// rectangles, the options pane's body meeting its arrow whatever the arrow's height, the layer drawn from the
// outline, and key presses stopping at the popup view.
#include "Hearthcore/Desktop/Views/Panes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <vector>

#include "Hearthcore/Desktop/Testing/TestApplication.h"

using namespace hearthcore::desktop;

namespace {

// Every point of each subpath (control points included), in order.
std::vector<std::vector<QPointF>> subpaths(const QPainterPath &path) {
    std::vector<std::vector<QPointF>> result;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo() || result.empty()) result.emplace_back();
        result.back().emplace_back(e.x, e.y);
    }
    return result;
}

QRectF boundsOf(const std::vector<QPointF> &points) {
    QPainterPath outline;
    outline.moveTo(points.front());
    for (const QPointF &p : points) outline.lineTo(p);
    return outline.boundingRect();
}

void expectPoints(const std::vector<QPointF> &actual, const std::vector<QPointF> &expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i].x(), expected[i].x(), 1e-9) << "point " << i;
        EXPECT_NEAR(actual[i].y(), expected[i].y(), 1e-9) << "point " << i;
    }
}

struct Keys final : PopupViewDelegate {
    std::vector<std::uint16_t> codes;
    void popupViewDidPressKey(PopupView &, std::uint16_t code) override { codes.push_back(code); }
};

class Panes : public ::testing::Test {
protected:
    Panes() { testApplication(); }
};

TEST_F(Panes, PopupViewOutlineIsTheInsetBodyAndTheRoundedArrow) {
    struct Case {
        double height;
        double base;  // the arrow's base line: the height rounded, less the arrow
    };
    for (const Case c : {Case{200, 192}, Case{200.4, 192}, Case{200.6, 193}}) {
        SCOPED_TRACE(c.height);
        PopupView view;
        view.setCornerRadius(4);
        const auto parts = subpaths(view.getPath(QRectF(0, 0, 320, c.height), 1));
        ASSERT_EQ(parts.size(), 2u);
        const QRectF body = boundsOf(parts[0]);
        EXPECT_NEAR(body.x(), 1, 1e-9);
        EXPECT_NEAR(body.y(), 1, 1e-9);
        EXPECT_NEAR(body.width(), 318, 1e-9);
        EXPECT_NEAR(body.height(), c.height - 10, 1e-9);
        const double b = c.base, h = c.height;
        expectPoints(parts[1], {{295, b},
                                {297, b},
                                {297, b + 2},
                                {303, h},
                                {302, h - 1},
                                {304, h - 1},
                                {303, h},
                                {309, b + 2},
                                {309, b},
                                {311, b}});
    }
}

TEST_F(Panes, OptionsPaneBodyEndsWhereItsArrowBegins) {
    QLOptionsPane pane;
    pane.arrowCenter = {30, 99};
    pane.arrowSize = {10, 6};
    const auto parts = subpaths(pane.getPath(QRectF(0, 0, 100, 50), 7));
    ASSERT_EQ(parts.size(), 2u);
    // The body reaches up to the arrow's base (50 − 6), leaving no gap under a low arrow.
    EXPECT_EQ(boundsOf(parts[0]), QRectF(0, 0, 100, 44));
    expectPoints(parts[1],
                 {{25, 44}, {27, 44}, {27, 46}, {30, 50}, {29, 49}, {31, 49}, {30, 50}, {33, 46}, {33, 44}, {35, 44}});

    // With the default arrow both panes agree but for the inset and the rounding of the base line.
    QLOptionsPane plain;
    plain.arrowCenter = {303, 0};
    PopupView popup;
    const auto a = subpaths(plain.getPath(QRectF(0, 0, 320, 200)));
    const auto b = subpaths(popup.getPath(QRectF(0, 0, 320, 200), 0));
    expectPoints(a[1], b[1]);
    EXPECT_EQ(boundsOf(a[0]), boundsOf(b[0]));
}

TEST_F(Panes, TheLayerIsFilledWithTheOutline) {
    QLOptionsPane pane;
    pane.resize(100, 50);
    pane.arrowCenter = {50, 0};
    pane.setBackgroundColor(Qt::white);
    pane.setBorderColor(Qt::gray);
    pane.setBorderWidth(1);
    (void)pane.grab();
    EXPECT_EQ(pane.layer().path, pane.getPath(QRectF(0, 0, 100, 50)));
    EXPECT_EQ(pane.layer().fillColor, QColor(Qt::white));
    EXPECT_EQ(pane.layer().strokeColor, QColor(Qt::gray));
    EXPECT_FALSE(pane.layer().backgroundColor.isValid());
    EXPECT_EQ(pane.layer().borderWidth, 0);
}

TEST_F(Panes, PopupViewHandsKeysToItsDelegateAndStopsThem) {
    QWidget window;
    PopupView *view = new PopupView(&window);
    int reachedWindow = 0;
    struct Filter final : QObject {
        int *count;
        explicit Filter(int *c) : count(c) {}
        bool eventFilter(QObject *, QEvent *event) override {
            if (event->type() == QEvent::KeyPress) ++*count;
            return false;
        }
    } filter(&reachedWindow);
    window.installEventFilter(&filter);

    QTest::keyClick(view, Qt::Key_Escape);  // no delegate: nothing, and the key goes no further
    auto keys = std::make_shared<Keys>();
    view->setDelegate(keys);
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_A);
    EXPECT_EQ(keys->codes, (std::vector<std::uint16_t>{36, 125, PopupView::kNoKeyCode}));
    EXPECT_EQ(reachedWindow, 0);

    keys.reset();  // held weakly: a gone delegate is not called
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(reachedWindow, 0);
}

}  // namespace
