// The outline over the camera picture: frame points mapped onto the view the frame covers, mirroring, the
// corner-bracket dashes, the shade's hole, and the camera view's layers on the test time.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Quenlock/Screens/Camera/QRCodeCameraView.h"
#include "Quenlock/Screens/Camera/QRCodeOutline.h"

namespace quenlock {
namespace {

using namespace qr_outline;
using Points = std::vector<QPointF>;

TEST(QRCodeOutline, FramePointsLandWhereTheCoveringPictureShowsThem) {
    struct Case {
        const char *what;
        Points points;
        QSizeF source, view;
        Points expected;
    };
    const Case cases[] = {
        {"the searching square in a wider view: s = 0.5, y − 5",
         kSearchingSquare,
         kSearchingSourceSize,
         {400, 300},
         {{118, 227}, {282, 227}, {282, 63}, {118, 63}}},
        {"a 1280 × 720 frame in a narrower view: its middle is the view's",
         {{640, 360}, {0, 0}},
         {1280, 720},
         {400, 300},
         {{200, 150}, {-67, 0}}},
        {"the same proportions: scaled alone", {{100, 50}}, {800, 600}, {400, 300}, {{50, 25}}},
        {"halves round away from zero", {{1, 1}, {3, 3}}, {2, 2}, {1, 1}, {{1, 1}, {2, 2}}},
    };
    for (const auto &c : cases) EXPECT_EQ(viewPoints(c.points, c.source, c.view), c.expected) << c.what;
    EXPECT_TRUE(viewPoints({{1, 1}}, {0, 0}, {10, 10}).empty()) << "an empty frame maps nothing";
}

TEST(QRCodeOutline, MirroringKeepsTheSquareAndFlipsACorner) {
    EXPECT_EQ(mirroredPoints({{100, 20}}, 1280), Points({{1180, 20}}));
    const auto byPlace = [](QPointF a, QPointF b) { return std::pair(a.x(), a.y()) < std::pair(b.x(), b.y()); };
    Points square = mirroredPoints(kSearchingSquare, kSearchingSourceSize.width());
    std::sort(square.begin(), square.end(), byPlace);
    Points original = kSearchingSquare;
    std::sort(original.begin(), original.end(), byPlace);
    EXPECT_EQ(square, original);
}

TEST(QRCodeOutline, EverySideShowsItsTwoEndsAndTheClosingSideRepeatsThePattern) {
    const Outline outline = outlineThrough({{0, 0}, {100, 0}, {100, 50}, {0, 50}});
    const std::vector<double> expected{27, 46, 27, 0, 13.5, 23, 13.5, 0, 27, 46, 27, 0};
    ASSERT_EQ(outline.dashes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(outline.dashes[i], expected[i], 1e-9) << i;
    EXPECT_EQ(outline.path.currentPosition(), QPointF(0, 0));
    EXPECT_TRUE(outline.path.contains(QPointF(50, 25)));

    // A corner on the first one starts again there: no side, no dashes.
    const Outline repeated = outlineThrough({{0, 0}, {10, 0}, {0, 0}, {0, 10}});
    EXPECT_EQ(repeated.dashes.size(), 8u);
    EXPECT_TRUE(outlineThrough({}).path.isEmpty());
}

TEST(QRCodeOutline, TheShadeCoversAllButTheHole) {
    const Outline outline = outlineThrough({{10, 10}, {30, 10}, {30, 30}, {10, 30}});
    const QPainterPath shade = shadeArea(outline.path, QRectF(0, 0, 100, 100));
    EXPECT_TRUE(shade.contains(QPointF(5, 5)));
    EXPECT_TRUE(shade.contains(QPointF(90, 50)));
    EXPECT_FALSE(shade.contains(QPointF(20, 20)));
}

class QRCodeCameraViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { hearthcore::desktop::testApplication(); }
    void SetUp() override {
        view.resize(400, 300);
        view.show();
    }

    QPointF start(const hearthcore::desktop::Layer &layer) { return layer.presentation().path.elementAt(0); }

    hearthcore::desktop::TestTime time;
    QRCodeCameraView view;
};

TEST_F(QRCodeCameraViewTest, AFoundCodeGlidesYellowAndResettingBringsBackTheBlueSquare) {
    EXPECT_EQ(view.highlightLayer(), nullptr);
    bool done = false;
    view.setHighlightPoints(kSearchingSquare, true, kSearchingSourceSize, [&] { done = true; });
    EXPECT_TRUE(done) << "without an outline the completion runs at once";

    view.resetHighlight();
    auto *highlight = view.highlightLayer();
    ASSERT_NE(highlight, nullptr);
    EXPECT_EQ(start(*highlight), QPointF(282, 227)) << "the square, mirrored";
    EXPECT_EQ(highlight->presentation().strokeColor, QRCodeCameraView::blueColor());
    EXPECT_FALSE(view.shadeLayer()->hidden);

    // A code in the frame's lower left (y up), mirrored to the right.
    done = false;
    view.setHighlightPoints({{80, 80}, {240, 80}, {240, 240}, {80, 240}}, true, {800, 600}, [&] { done = true; });
    EXPECT_FALSE(done);
    EXPECT_FALSE(view.shadeLayer()->presentation().path.contains(QPointF(300, 50)))
        << "the shade's hole is at the code at once";
    time.advance(QRCodeCameraView::kAnimationDuration / 2);
    EXPECT_FALSE(done);
    EXPECT_NE(highlight->presentation().strokeColor, QRCodeCameraView::yellowColor());
    time.advance(QRCodeCameraView::kAnimationDuration);
    EXPECT_TRUE(done);
    EXPECT_EQ(start(*highlight), QPointF(360, 40));
    EXPECT_EQ(highlight->presentation().strokeColor, QRCodeCameraView::yellowColor());

    // A new size keeps the outline on the same corners of the picture.
    view.resize(800, 600);
    time.settle();
    EXPECT_EQ(start(*highlight), QPointF(720, 80));
    view.resize(800, 600);
    EXPECT_EQ(start(*highlight), QPointF(720, 80));

    view.resetHighlight();
    EXPECT_EQ(highlight->presentation().strokeColor, QRCodeCameraView::blueColor());
    EXPECT_EQ(start(*highlight), QPointF(564, 454));
}

TEST_F(QRCodeCameraViewTest, TheOutlineIsDrawnAsFourCornerBrackets) {
    view.setHorizontallyFlipped(false);
    view.resetHighlight();
    // A square from (100, 50) to (300, 250), y up: y down it spans rows 50 to 250 too.
    view.setHighlightPoints({{100, 50}, {300, 50}, {300, 250}, {100, 250}}, false, {400, 300}, {});
    const QImage drawn = view.grab().toImage();
    const auto stroked = [&](int x, int y) {
        const QColor c = drawn.pixelColor(x, drawn.height() - 1 - y);
        return c.blue() > 150 && c.red() < 150;
    };
    struct Spot {
        int x, y;
        bool stroked;
    };
    const Spot spots[] = {
        {100, 60, true},   {110, 50, true},   {300, 60, true},   {290, 50, true},  {300, 240, true},
        {290, 250, true},  {100, 240, true},  {110, 250, true},  {200, 50, false}, {300, 150, false},
        {200, 250, false}, {100, 150, false}, {200, 150, false},
    };
    for (const auto &spot : spots) EXPECT_EQ(stroked(spot.x, spot.y), spot.stroked) << spot.x << ", " << spot.y;
}

TEST_F(QRCodeCameraViewTest, UnflippedPointsAreDrawnAsGiven) {
    view.setHorizontallyFlipped(false);
    view.resetHighlight();
    view.setHighlightPoints({{100, 20}, {200, 20}, {200, 120}, {100, 120}}, false, {400, 300}, {});
    EXPECT_EQ(start(*view.highlightLayer()), QPointF(100, 20));
    EXPECT_EQ(view.currentPoints()->front(), QPointF(100, 20));
    view.clear();
    EXPECT_EQ(view.highlightLayer(), nullptr);
    EXPECT_EQ(view.shadeLayer(), nullptr);
}

}  // namespace
}  // namespace quenlock
