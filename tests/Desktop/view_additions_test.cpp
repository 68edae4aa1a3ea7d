// Widget, image and path helpers: switching a tree's controls, tinting, swatches and the quadratic curve.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Desktop/Testing/TestApplication.h"
#include "Desktop/ViewAdditions.h"

using namespace hearthcore::desktop;

TEST(ViewAdditions, DisableInteractionSkipsScrollAreasAndHonoursTheFilter) {
    testApplication();
    QWidget root;
    auto *layout = new QVBoxLayout(&root);
    auto *button = new QPushButton("go");
    auto *field = new QLineEdit;
    auto *kept = new QLineEdit;
    kept->setObjectName("kept");
    auto *scroll = new QScrollArea;
    auto *inside = new QLineEdit;
    scroll->setWidget(inside);
    for (QWidget *w : std::initializer_list<QWidget *>{button, field, kept, scroll}) layout->addWidget(w);
    const auto filter = [](QWidget &w) { return w.objectName() != "kept"; };
    disableInteraction(root, true, filter);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(field->isEnabled());
    EXPECT_TRUE(kept->isEnabled());
    EXPECT_TRUE(inside->isEnabled());
    EXPECT_TRUE(root.isEnabled());  // no control itself
    disableInteraction(root, false, filter);
    EXPECT_TRUE(button->isEnabled() && field->isEnabled());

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
