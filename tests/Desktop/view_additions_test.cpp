// Widget, image and path helpers: the border and background any view carries, the view laid out from the top,
// switching a tree's controls, a button's one target, the image-only button, tinting, swatches and the
// quadratic curve.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <memory>

#include "Hearthcore/Desktop/Animation/FrameAnimation.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Views/BaseViews.h"
#include "Hearthcore/Desktop/Views/Layer.h"
#include "Hearthcore/Desktop/Views/ViewAdditions.h"

using namespace hearthcore::desktop;

TEST(ViewAdditions, BordersOfAnyViewLiveInItsLayerAndAViewWithoutOneTakesNone) {
    testApplication();
    QLView layered;
    QLButton button;
    QWidget plain;
    for (QWidget *view : std::initializer_list<QWidget *>{&layered, &button}) {
        setCornerRadius(*view, 6);
        setBorderWidth(*view, 1.5);
        setBorderColor(*view, QColor(Qt::red));
        EXPECT_EQ(cornerRadius(*view), 6);
        EXPECT_EQ(borderWidth(*view), 1.5);
        EXPECT_EQ(borderColor(*view), QColor(Qt::red));
        EXPECT_EQ(layerOf(*view)->cornerRadius, 6);
        setBorderColor(*view, std::nullopt);
        EXPECT_EQ(borderColor(*view), std::nullopt);
    }
    setCornerRadius(plain, 6);
    setBorderWidth(plain, 2);
    setBorderColor(plain, QColor(Qt::red));
    EXPECT_EQ(layerOf(plain), nullptr);
    EXPECT_EQ(cornerRadius(plain), 0);
    EXPECT_EQ(borderWidth(plain), 0);
    EXPECT_EQ(borderColor(plain), std::nullopt);
}

// A styled view that does not bring its layer up to date before painting.
class NoLayerUpdates final : public StyledView {
public:
    bool wantsUpdateLayer() const override { return false; }
};

TEST(ViewAdditions, AStyledViewCarriesItsOwnValuesAndABackgroundNeedsLayerUpdates) {
    testApplication();
    StyledView view;
    view.layer().cornerRadius = 9;  // written past the view: its own value wins at the next update
    view.setCornerRadius(4);
    view.setBorderWidth(2);
    view.setBorderColor(QColor(Qt::blue));
    view.setBackgroundColor(QColor(Qt::green));
    view.updateBorderStyle();
    view.updateBackgroundStyle();
    EXPECT_EQ(view.layer().cornerRadius, 4);
    EXPECT_EQ(view.layer().borderWidth, 2);
    EXPECT_EQ(view.layer().borderColor, QColor(Qt::blue));
    EXPECT_EQ(view.layer().backgroundColor, QColor(Qt::green));

    NoLayerUpdates refusing;
    refusing.layer().backgroundColor = QColor(Qt::yellow);
    refusing.setBackgroundColor(QColor(Qt::green));
    ::testing::internal::CaptureStdout();
    refusing.updateBackgroundStyle();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Warning: BackgroundColor needs wantsUpdateLayer == true\n");
    EXPECT_EQ(refusing.layer().backgroundColor, QColor(Qt::yellow));
}

TEST(ViewAdditions, AFlippedViewLaysItsLayersOutFromTheTop) {
    testApplication();
    const auto square = [] {
        auto layer = std::make_shared<Layer>();
        layer->bounds = QRectF(0, 0, 10, 10);
        layer->anchorPoint = {0, 0};
        layer->position = {0, 0};
        layer->backgroundColor = QColor(Qt::red);
        return layer;
    };
    QLView upward;
    QLFlippedView downward;
    EXPECT_FALSE(upward.isFlipped());
    EXPECT_TRUE(downward.isFlipped());
    for (QLView *view : {&upward, static_cast<QLView *>(&downward)}) {
        view->resize(40, 40);
        view->layer().addSublayer(square());
    }
    const QImage up = upward.grab().toImage(), down = downward.grab().toImage();
    EXPECT_EQ(up.pixelColor(2, 37), QColor(Qt::red));
    EXPECT_NE(up.pixelColor(2, 2), QColor(Qt::red));
    EXPECT_EQ(down.pixelColor(2, 2), QColor(Qt::red));
    EXPECT_NE(down.pixelColor(2, 37), QColor(Qt::red));
}

TEST(ViewAdditions, AButtonHasOneTargetAndActionAtATime) {
    testApplication();
    QPushButton button;
    std::vector<std::string> runs;
    auto target = std::make_unique<QObject>();
    addTarget(button, target.get(), [&] { runs.push_back("first"); });
    addTarget(button, target.get(), [&] { runs.push_back("second"); });  // replaces the first
    button.click();
    EXPECT_EQ(runs, std::vector<std::string>({"second"}));
    target.reset();
    button.click();  // its target is gone
    EXPECT_EQ(runs.size(), 1u);
    addTarget(button, nullptr, [&] { runs.push_back("untargeted"); });
    button.click();
    removeTarget(button);
    button.click();
    EXPECT_EQ(runs, std::vector<std::string>({"second", "untargeted"}));
}

TEST(ViewAdditions, TheImageOnlyButtonShowsItsNamedImageAndNoTitle) {
    testApplication();
    QImage dot(12, 12, QImage::Format_ARGB32_Premultiplied);
    dot.fill(Qt::darkCyan);
    ImageCatalogue::shared().add("view-additions-dot", dot);
    std::unique_ptr<QPushButton> fromBundle(
        buttonWithOnlyImage("view-additions-dot", "Dot", &ImageCatalogue::shared()));
    EXPECT_FALSE(fromBundle->icon().isNull());
    EXPECT_EQ(fromBundle->iconSize(), QSize(12, 12));
    EXPECT_TRUE(fromBundle->text().isEmpty());
    EXPECT_TRUE(fromBundle->isFlat());
    EXPECT_EQ(fromBundle->accessibleName(), "Dot");
    std::unique_ptr<QPushButton> named(buttonWithOnlyImage("view-additions-dot", "Dot"));
    EXPECT_FALSE(named->icon().isNull());
    std::unique_ptr<QPushButton> missing(buttonWithOnlyImage("no-such-image", "Nothing"));
    EXPECT_TRUE(missing->icon().isNull());
}

TEST(ViewAdditions, DisableInteractionSkipsScrollAreasAndHonoursTheFilter) {
    testApplication();
    QWidget root;
    auto *layout = new QVBoxLayout(&root);
    auto *button = new QPushButton("go");
    auto *off = new QPushButton("Import 0 Items");  // disabled by its screen
    off->setEnabled(false);
    auto *field = new QLineEdit;
    auto *kept = new QLineEdit;
    kept->setObjectName("kept");
    auto *scroll = new QScrollArea;
    auto *inside = new QLineEdit;
    scroll->setWidget(inside);
    for (QWidget *w : std::initializer_list<QWidget *>{button, off, field, kept, scroll}) layout->addWidget(w);
    const auto filter = [](QWidget &w) { return w.objectName() != "kept"; };
    disableInteraction(root, true, filter);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(field->isEnabled());
    EXPECT_TRUE(kept->isEnabled());
    EXPECT_TRUE(inside->isEnabled());
    EXPECT_TRUE(root.isEnabled());  // no control itself
    disableInteraction(root, false, filter);
    EXPECT_TRUE(button->isEnabled() && field->isEnabled());
    EXPECT_FALSE(off->isEnabled());

    removeSubviews(root);
    EXPECT_TRUE(root.findChildren<QWidget *>().isEmpty());
    QWidget plain;
    plain.resize(30, 20);
    ASSERT_TRUE(snapshot(plain));
    EXPECT_EQ(snapshot(plain)->size(), QSize(30, 20));
    plain.resize(0, 0);
    EXPECT_FALSE(snapshot(plain));
}

TEST(ViewAdditions, TintSwatchAndQuadraticCurve) {
    QImage image(4, 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setPixelColor(0, 0, QColor(0, 0, 0));
    image.setPixelColor(1, 0, QColor(10, 20, 30));
    const QImage tinted = withTint(image, QColor(255, 0, 0));
    EXPECT_EQ(tinted.pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(tinted.pixelColor(1, 0), QColor(255, 0, 0));
    EXPECT_EQ(tinted.pixelColor(2, 0).alpha(), 0);

    const QImage swatch = imageWithColor(QColor(0, 128, 0), 6);
    EXPECT_EQ(swatch.size(), QSize(10, 6));
    EXPECT_EQ(swatch.pixelColor(9, 5), QColor(0, 128, 0));

    QPainterPath path(QPointF(0, 0));
    addQuadCurveToPoint(path, {30, 0}, {15, 30});
    ASSERT_EQ(path.elementCount(), 4);
    EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(10, 20));  // current + 2/3 (control - current)
    EXPECT_EQ(QPointF(path.elementAt(2)), QPointF(20, 20));  // end + 2/3 (control - end)
    EXPECT_EQ(QPointF(path.elementAt(3)), QPointF(30, 0));
}
