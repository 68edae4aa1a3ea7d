// The base and decorative views: layer values written from their properties, the state image, the favicon
// slot, gradients, the frosted backdrop (the window's own drawing blurred) and its tint, the header row, and
// the letter tile with its seed colours.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "Hearthcore/Desktop/Animation/ConstraintAnimation.h"
#include "Hearthcore/Desktop/Animation/FrameAnimation.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Testing/RecordingFakes.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Desktop/Views/BaseViews.h"
#include "Hearthcore/Desktop/Views/Layer.h"

using namespace hearthcore::desktop;

namespace {

class Views : public ::testing::Test {
protected:
    Views() { testApplication(); }
    TestTime time;

    // Runs a paint so updateLayer writes the layer.
    static void display(QWidget &view) { view.grab(); }
};

TEST(MaterialSeed, KeepsTheRemainderSignOfTheAbsoluteHash) {
    struct Case {
        QString seed;
        std::int32_t hash;
        int index;
        QColor colour;
    };
    const Case cases[] = {
        {"", 5381, 5, QColor(0x03, 0xA9, 0xF4)},
        {"a", 177670, 6, QColor(0x16, 0x84, 0xDE)},
        {"abc", 193485963, 11, QColor(0x00, 0xC8, 0x53)},
        {"abcdef", -246887558, 6, QColor(0x16, 0x84, 0xDE)},                      // a floor modulo would give 10
        {QString::fromUcs4(U"\U0001F600"), 306085, 5, QColor(0x03, 0xA9, 0xF4)},  // one scalar, not two units
    };
    for (const auto &c : cases) {
        EXPECT_EQ(MaterialPalette::seedHash(c.seed), c.hash) << c.seed.toStdString();
        EXPECT_EQ(MaterialPalette::index(c.seed), c.index) << c.seed.toStdString();
        EXPECT_EQ(MaterialPalette::randomizeMaterialColor(c.seed), c.colour);
    }
}

TEST_F(Views, TheLetterTileTakesItsColourWhenTheLetterIsAssigned) {
    FaviconPlaceholder tile;
    tile.setLetter(QString("G"));
    EXPECT_EQ(tile.firstLetter()->text(), "G");
    EXPECT_EQ(tile.backgroundView()->backgroundColor(), FaviconPlaceholder::controlColor());

    tile.seed = "abc";
    EXPECT_EQ(tile.backgroundView()->backgroundColor(), FaviconPlaceholder::controlColor());  // not yet
    tile.setLetter(std::nullopt);
    EXPECT_EQ(tile.firstLetter()->text(), "G");
    EXPECT_EQ(tile.backgroundView()->backgroundColor(), QColor(0x00, 0xC8, 0x53));
    display(tile);
    EXPECT_EQ(tile.backgroundView()->layer().backgroundColor, QColor(0x00, 0xC8, 0x53));
}

TEST_F(Views, TheStyledViewWritesItsLayerAndLeavesAnEarlierShadowWithoutAColour) {
    StyledView view;
    view.resize(20, 20);
    view.setCornerRadius(4);
    view.setBorderWidth(2);
    view.setBorderColor(Qt::red);
    view.setBackgroundColor(Qt::blue);
    view.layer().shadowOpacity = 0.25;
    display(view);
    EXPECT_EQ(view.layer().cornerRadius, 4);
    EXPECT_EQ(view.layer().borderWidth, 2);
    EXPECT_EQ(view.layer().borderColor, QColor(Qt::red));
    EXPECT_EQ(view.layer().backgroundColor, QColor(Qt::blue));
    EXPECT_EQ(view.layer().shadowOpacity, 0.25);  // no shadow colour: untouched
    view.setShadowColor(QColor(Qt::black));
    view.setShadowOffset({1, -2});
    display(view);
    EXPECT_EQ(view.layer().shadowOpacity, 1.0);
    EXPECT_EQ(view.layer().shadowOffset, QPointF(1, -2));
    EXPECT_FALSE(view.layer().masksToBounds);
}

TEST_F(Views, AColouredViewAnimatesItsFillAndStoresItAtTheEnd) {
    ColoredView view;
    view.resize(10, 10);
    view.setBackgroundColor(QColor(Qt::black));
    display(view);
    view.setBackgroundColor(QColor(Qt::white), true, 0.4);
    time.advance(0.2);
    const QColor middle = view.layer().presentation().backgroundColor;
    EXPECT_GT(middle.red(), 0);
    EXPECT_LT(middle.red(), 255);
    EXPECT_EQ(view.backgroundColor(), QColor(Qt::black));
    time.advance(0.4);
    EXPECT_EQ(view.backgroundColor(), QColor(Qt::white));
    EXPECT_EQ(view.layer().animation("backgroundColor"), nullptr);
    display(view);
    EXPECT_EQ(view.layer().backgroundColor, QColor(Qt::white));
    EXPECT_EQ(view.layer().cornerRadius, 0);  // a negative radius leaves the layer's
}

TEST_F(Views, TheImageViewChoosesByStatePriority) {
    auto add = [](const char *name, QRgb rgb) {
        QImage image(1, 1, QImage::Format_ARGB32);
        image.setPixel(0, 0, rgb);
        ImageCatalogue::shared().add(name, image);
    };
    add("iv_base", 0xff000001);
    add("iv_hover", 0xff000002);
    add("iv_active", 0xff000003);
    add("iv_pressed", 0xff000004);
    add("iv_disabled", 0xff000005);
    ImageView view;
    auto shown = [&] { return view.image().isNull() ? 0 : static_cast<int>(view.image().pixel(0, 0) & 0xff); };
    view.setImagePath(QString("iv_base"));
    view.setHoverImagePath(QString("iv_hover"));
    view.setPressedImagePath(QString("iv_pressed"));
    view.setDisabledPath(QString("iv_disabled"));
    view.setActivePath(QString("iv_active"));
    EXPECT_EQ(shown(), 1);
    view.setHighlighted(true);
    EXPECT_EQ(shown(), 2);
    view.setActive(true);
    EXPECT_EQ(shown(), 3);
    view.setPressed(true);
    EXPECT_EQ(shown(), 4);
    view.setShowDisabled(true);
    EXPECT_EQ(shown(), 5);
    view.setImagePath(std::nullopt);  // only stores
    view.setShowDisabled(false);
    view.setPressed(false);
    view.setActive(false);
    view.setHighlighted(false);
    EXPECT_EQ(shown(), 1);
}

TEST_F(Views, DecorativeViews) {
    BorderedImageView bordered;
    display(bordered);
    EXPECT_EQ(bordered.layer().borderColor, colorFromHex("#DBDBDB"));
    EXPECT_EQ(bordered.layer().borderWidth, 1.0);
    EXPECT_TRUE(bordered.layer().masksToBounds);
    bordered.setHighlighted(true);
    bordered.setBorderWidth(2);
    bordered.setHighlighted(false);  // read only when a property is set
    display(bordered);
    EXPECT_EQ(bordered.layer().borderColor, colorFromHex("#CDCDCD"));

    const auto corners = TriangleView::corners({20, 10});
    EXPECT_EQ(corners[0], QPointF(0, 10));
    EXPECT_EQ(corners[1], QPointF(20, 10));
    EXPECT_EQ(corners[2], QPointF(10, 0));
    TriangleView triangle;
    triangle.resize(20, 10);
    triangle.shapeSize = {20, 10};
    triangle.shapeColor = QColor(Qt::red);
    const QImage drawn = triangle.grab().toImage();
    EXPECT_EQ(drawn.pixelColor(10, 1), QColor(Qt::red));  // near the base, at the top
    EXPECT_NE(drawn.pixelColor(1, 8), QColor(Qt::red));   // outside, by the apex

    FaviconItemImageView slot;
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(Qt::green);
    auto *tile = new FaviconPlaceholder;
    slot.setIcon(FaviconItemImageView::Icon(tile));
    EXPECT_EQ(slot.iconView(), tile);
    EXPECT_TRUE(slot.image().isNull());
    QPointer<FaviconPlaceholder> gone(tile);
    slot.setIcon(FaviconItemImageView::Icon(image));
    EXPECT_EQ(slot.iconView(), nullptr);
    EXPECT_TRUE(gone.isNull());
    EXPECT_FALSE(slot.image().isNull());
    slot.setIcon(std::nullopt);
    EXPECT_TRUE(slot.image().isNull());
}

TEST_F(Views, GradientsTakeBothColoursAtADisplayAndTheEditLookWins) {
    QLGradientView view;
    view.colorA = QColor(Qt::red);
    view.display();
    EXPECT_TRUE(view.gradientLayer().colors.empty());  // one colour is not enough
    view.colorB = QColor(Qt::blue);
    EXPECT_TRUE(view.gradientLayer().colors.empty());  // shown at the next display only
    view.display();
    EXPECT_EQ(view.gradientLayer().colors, (std::vector<QColor>{Qt::red, Qt::blue}));
    EXPECT_EQ(view.gradientLayer().startPoint, QPointF(0.5, 1.0));
    view.resize(20, 20);
    const QImage vertical = view.grab().toImage();
    EXPECT_GT(vertical.pixelColor(10, 1).red(), vertical.pixelColor(10, 18).red());  // A on top
    view.vertical = false;
    view.display();
    EXPECT_EQ(view.gradientLayer().startPoint, QPointF(0.0, 0.5));
    view.setGradientDirection(QLGradientView::GradientDirection::diagonal);
    view.display();
    EXPECT_EQ(view.gradientLayer().endPoint, QPointF(1.0, 1.0));

    GradientView edit;
    edit.colorA = QColor(Qt::red);
    edit.colorB = QColor(Qt::blue);
    edit.setEditMode(true);
    edit.display();
    EXPECT_EQ(edit.gradientLayer().colors, (std::vector<QColor>{QColor(Qt::transparent), QColor(Qt::transparent)}));
    EXPECT_TRUE(edit.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(Views, TheFrostedTintFollowsTheApplicationsActivity) {
    RecordingWindowSystem windows;
    windows.setApplicationActive(false);
    FrostedView view(&windows);
    view.show();
    EXPECT_EQ(view.tint(), view.inactiveFrostedColor);
    windows.setApplicationActive(true);
    EXPECT_EQ(view.tint(), view.activeFrostedColor);
    EXPECT_EQ(view.inactiveFrostedColor,
              catalogueColor("QLSideBarInactiveColor").value_or(colorFromHex("#AAAAAA", 0.65)));
    EXPECT_NE(view.activeFrostedColor, view.inactiveFrostedColor);
}

// A plain filled view.
QWidget *filled(QWidget *parent, const QColor &colour, const QRect &frame) {
    auto *view = new QWidget(parent);
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, colour);
    view->setPalette(palette);
    view->setGeometry(frame);
    return view;
}

TEST_F(Views, TheFrostedBackdropBlursWhatTheWindowDrawsBeneathItButNotItsOwnContent) {
    RecordingWindowSystem windows;
    QWidget window;
    window.resize(200, 100);
    filled(&window, QColor(255, 0, 0), QRect(0, 0, 100, 100));
    filled(&window, QColor(0, 0, 255), QRect(100, 0, 100, 100));
    auto *frosted = new FrostedView(&windows, &window);
    frosted->setGeometry(40, 10, 120, 80);
    frosted->activeFrostedColor = QColor(Qt::transparent);  // the backdrop alone
    frosted->windowGainedFocus();
    filled(frosted, QColor(0, 255, 0), QRect(50, 30, 20, 20));  // the view's own content, above its backdrop
    window.show();
    QApplication::processEvents();

    const QImage backdrop = frosted->effectView()->backdrop();
    ASSERT_EQ(backdrop.size(), QSize(120, 80));
    const QColor atEdge = backdrop.pixelColor(60, 40);  // over the red and blue boundary
    const QColor inRed = backdrop.pixelColor(2, 40), inBlue = backdrop.pixelColor(117, 40);
    EXPECT_GT(atEdge.red(), 60);
    EXPECT_GT(atEdge.blue(), 60);  // blurred across
    EXPECT_GT(inRed.red(), 150);
    EXPECT_LT(inRed.blue(), 100);
    EXPECT_GT(inBlue.blue(), 150);
    EXPECT_LT(atEdge.green(), 40);  // never the view's own green content
    // On screen the backdrop is under the tint and the view's content.
    const QImage shown = window.grab().toImage();
    EXPECT_EQ(shown.pixelColor(100, 50), QColor(0, 255, 0));
    EXPECT_GT(shown.pixelColor(100, 20).blue(), 60);
    EXPECT_GT(shown.pixelColor(100, 20).red(), 60);

    // A frosted view that is its own window has nothing beneath it: the tint alone.
    FrostedView alone(&windows);
    alone.resize(50, 50);
    EXPECT_TRUE(alone.effectView()->backdrop().isNull());
}

TEST_F(Views, TheHeaderRowStartsEmptyAndMovesItsLabel) {
    FloatingTableHeaderView row;
    row.resize(200, 30);
    row.show();
    time.settle();
    EXPECT_TRUE(row.headerLabel()->text().isEmpty());
    row.setText("Logins");
    EXPECT_EQ(row.headerLabel()->text(), "Logins");
    row.setTextAlignment(true);
    time.settle();
    EXPECT_EQ(row.headerLeftConstraint()->constant(), 24);
    EXPECT_EQ(row.headerLabel()->x(), 24);
    row.setTextAlignment(false);
    time.settle();
    EXPECT_EQ(row.headerLabel()->x(), 15);
    EXPECT_EQ(row.bottomDividerView()->height(), 1);
}

}  // namespace
