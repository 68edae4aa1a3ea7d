// The app's small buttons and views offscreen: a link button opens only a well-formed address and never acts
// otherwise, the image button's width from its content and its look unchanged while pressed, the navigation
// button's image and title places and its fill while held, the import row's selection fill, the white panel's
// corners, and the composition operators running the left function first.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <string>
#include <vector>

#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Testing/RecordingFakes.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Quenlock/Screens/Common/AppButtons.h"
#include "Quenlock/Screens/Common/Composition.h"
#include "Quenlock/Screens/Common/SmallViews.h"

namespace {

using namespace quenlock;
namespace palette = hearthcore::desktop::palette;

class AppButtonsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { hearthcore::desktop::testApplication(); }
};

QImage drawn(QWidget &widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, {}, {}, QWidget::DrawChildren);  // the view alone, not a window background
    return image;
}

QIcon square() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::darkGreen);
    return QIcon(pixmap);
}

TEST_F(AppButtonsTest, ALinkButtonOpensOnlyAWellFormedAddressAndTakesEveryClickAsHandled) {
    hearthcore::desktop::RecordingUrlOpener opener;
    struct Case {
        const char *url;
        std::vector<std::string> opened;
    } cases[] = {
        {"", {}},
        {"not a link at all", {}},
        {"https://exa mple.com/", {}},
        {"https://help.quenlock.com/article?id=7", {"https://help.quenlock.com/article?id=7"}},
        {"mailto:support@quenlock.com", {"mailto:support@quenlock.com"}},
    };
    for (const auto &c : cases) {
        opener.opened.clear();
        LinkButton button("Learn more", QString::fromUtf8(c.url));
        button.setUrlOpener(&opener);
        EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
        EXPECT_TRUE(button.sendAction()) << c.url;
        EXPECT_EQ(opener.opened, c.opened) << c.url;
    }
    // A real click opens once.
    LinkButton button("Learn more", "https://quenlock.com/");
    button.setUrlOpener(&opener);
    button.resize(button.sizeHint());
    opener.opened.clear();
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(opener.opened, std::vector<std::string>{"https://quenlock.com/"});
}

TEST_F(AppButtonsTest, AnImageButtonIsAsWideAsItsContentAndLooksTheSamePressed) {
    ImageButton plain("Import passwords");
    const double title = QFontMetricsF(plain.font()).horizontalAdvance("Import passwords");
    EXPECT_EQ(plain.font().pixelSize(), 13);
    EXPECT_EQ(plain.preferredWidth(), int(std::ceil(title + 4 + 1)));
    ImageButton imaged("Import passwords", square());
    EXPECT_EQ(imaged.preferredWidth(), int(std::ceil(title + 4 + 1 + 16 + 6)));
    EXPECT_EQ(imaged.sizeHint(), QSize(imaged.preferredWidth(), 28));

    imaged.resize(imaged.sizeHint());
    const QImage normal = drawn(imaged);
    imaged.setDown(true);
    EXPECT_EQ(drawn(imaged), normal);
    // The title is drawn in the secondary text colour, right of the image.
    bool titleInk = false;
    const QColor ink = palette::qlSecondaryTextColor();
    for (int x = 24; x < normal.width() && !titleInk; ++x)
        for (int y = 0; y < normal.height() && !titleInk; ++y) titleInk = QColor(normal.pixel(x, y)).rgb() == ink.rgb();
    EXPECT_TRUE(titleInk);
}

TEST_F(AppButtonsTest, TheNavigationButtonPlacesImageAndTitleAtFixedEdgesAndFillsItselfWhileHeld) {
    ChrevonButton withImage("Import from a browser", square());
    ChrevonButton without("Import from a file");
    // Only x changes, whatever the frame's own: the width AppKit-style layout computed stays.
    const QRect frame(57, 4, 120, 20);
    EXPECT_EQ(withImage.imageRect(frame), QRect(13, 4, 120, 20));
    EXPECT_EQ(withImage.titleRect(frame), QRect(41, 4, 120, 20));
    EXPECT_EQ(without.titleRect(frame), QRect(16, 4, 120, 20));
    EXPECT_EQ(without.font().pixelSize(), 15);

    withImage.resize(withImage.sizeHint());
    EXPECT_GE(withImage.sizeHint().width(),
              41 + QFontMetrics(withImage.font()).horizontalAdvance("Import from a browser"));
    EXPECT_EQ(withImage.backgroundColor(), palette::qlNavigationButtonBackgroundColor());
    const QImage normal = drawn(withImage);
    QSignalSpy clicked(&withImage, &QPushButton::clicked);
    QTest::mousePress(&withImage, Qt::LeftButton, {}, QPoint(60, 10));
    EXPECT_EQ(withImage.backgroundColor(), palette::qlNavigationButtonPressedColor());
    EXPECT_NE(drawn(withImage), normal);  // the held button's bezel
    QTest::mouseRelease(&withImage, Qt::LeftButton, {}, QPoint(60, 10));
    EXPECT_EQ(withImage.backgroundColor(), palette::qlNavigationButtonBackgroundColor());
    EXPECT_EQ(drawn(withImage), normal);
    EXPECT_EQ(clicked.count(), 1);
    // The image's ink starts at x = 13.
    const QImage image = drawn(withImage);
    const int middle = image.height() / 2;
    int first = -1;
    for (int x = 0; x < image.width() && first < 0; ++x)
        if (QColor(image.pixel(x, middle)).rgb() == QColor(Qt::darkGreen).rgb()) first = x;
    EXPECT_EQ(first, 13);
}

TEST_F(AppButtonsTest, AnImportRowFillsItsWholeRowWhenSelectedUnlessItsSelectionIsNotDrawn) {
    HighlightTableCellView row;
    row.resize(200, 24);
    const QImage empty = drawn(row);
    row.setSelected(true);
    EXPECT_EQ(row.selectionFill(), palette::qlImportCellHighlightColor());
    const QImage selected = drawn(row);
    EXPECT_EQ(QColor(selected.pixel(0, 0)).rgb(), palette::qlImportCellHighlightColor().rgb());
    EXPECT_EQ(QColor(selected.pixel(199, 23)).rgb(), palette::qlImportCellHighlightColor().rgb());
    row.setSelectionHighlightStyle(HighlightTableCellView::SelectionHighlightStyle::none);
    EXPECT_FALSE(row.selectionFill().isValid());
    EXPECT_EQ(drawn(row), empty);
}

TEST_F(AppButtonsTest, TheWhitePanelIsRoundedWithAGreyHairline) {
    WhiteShadowView panel;
    panel.resize(100, 60);
    const QImage image = drawn(panel);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);  // the corner is cut off
    EXPECT_EQ(QColor(image.pixel(50, 30)), QColor(Qt::white));
    const QColor edge(image.pixel(50, 0));
    EXPECT_NEAR(edge.red(), 227, 16);
    FlippedContentView flipped;
    EXPECT_TRUE(flipped.isFlipped());
}

TEST(Composition, TheLeftFunctionRunsFirst) {
    using namespace quenlock::composition;
    std::vector<std::string> order;
    auto addOne = [&](int x) {
        order.push_back("addOne");
        return x + 1;
    };
    auto twice = [&](int x) {
        order.push_back("twice");
        return x * 2;
    };
    EXPECT_EQ(3 | addOne, 4);
    order.clear();
    EXPECT_EQ((addOne >> twice)(3), 8);
    EXPECT_EQ((twice >> addOne)(3), 7);
    EXPECT_EQ(order, (std::vector<std::string>{"addOne", "twice", "twice", "addOne"}));
    EXPECT_EQ(3 | (addOne >> twice), 8);

    const std::function<std::string(std::string)> trim = [](std::string s) { return s.substr(0, s.find(' ')); };
    const std::function<std::string(std::string)> shout = [](std::string s) { return s + "!"; };
    EXPECT_EQ((trim + shout)("hello world"), "hello!");
    EXPECT_EQ((shout + trim)("hello world"), "hello");

    const std::function<void(std::vector<int> &)> push1 = [](std::vector<int> &v) { v.push_back(1); };
    const std::function<void(std::vector<int> &)> push2 = [](std::vector<int> &v) { v.push_back(2); };
    std::vector<int> values;
    (push1 + push2)(values);
    EXPECT_EQ(values, (std::vector<int>{1, 2}));
    // Streams and numbers keep their own operators.
    EXPECT_EQ(16 >> 2, 4);
    EXPECT_EQ(1 | 2, 3);
}

}  // namespace
