// Edge pins: the snap helpers' constants, their identifiers, and frames following changed constants.
#include <gtest/gtest.h>

#include <QVBoxLayout>
#include <QWidget>

#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Views/PinLayout.h"

using namespace hearthcore::desktop;

TEST(PinLayout, SnapsWithInsetsAndFollowsChangedConstants) {
    testApplication();
    QWidget container;
    auto *child = new QWidget(&container);
    child->setObjectName("content");
    ASSERT_TRUE(snapAll(*child, container, {10, 20, 30, 40}));  // top, left, bottom, right
    auto *layout = pinLayoutOf(container);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->pin(*child, PinEdge::top)->constant, 10);
    EXPECT_EQ(layout->pin(*child, PinEdge::bottom)->constant, -30);
    EXPECT_EQ(layout->pin(*child, PinEdge::left)->constant, 20);
    EXPECT_EQ(layout->pin(*child, PinEdge::right)->constant, -40);
    EXPECT_EQ(layout->pin(*child, PinEdge::left)->identifier, "content+left");

    container.resize(200, 100);
    layout->setGeometry(container.rect());
    EXPECT_EQ(child->geometry(), QRect(20, 10, 140, 60));
    ASSERT_TRUE(layout->setConstant("content+top", 0));
    EXPECT_EQ(child->geometry(), QRect(20, 0, 140, 70));
    EXPECT_FALSE(layout->setConstant("content+middle", 5));

    // Snapping again replaces the pins instead of adding more.
    snapAllToSuperview(*child);
    EXPECT_EQ(layout->pins(*child).size(), 4u);
    layout->setGeometry(container.rect());
    EXPECT_EQ(child->geometry(), QRect(0, 0, 200, 100));

    auto *added = new QWidget;
    added->setObjectName("added");
    ASSERT_TRUE(addAndConstrainSubview(container, *added));
    EXPECT_EQ(added->parentWidget(), &container);
    EXPECT_TRUE(layout->pin("added+bottom"));
    removeSubview(container, *added);
    EXPECT_FALSE(layout->pin("added+bottom"));
    EXPECT_EQ(layout->count(), 1);

    // A container with a layout of another kind is refused.
    QWidget boxed;
    new QVBoxLayout(&boxed);
    QWidget other;
    EXPECT_FALSE(snapAll(other, boxed));
}
