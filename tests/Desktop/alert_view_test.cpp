// The drop-down alert: where it starts and ends, its default texts, sliding away and being removed on close,
// and nothing shown without a window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>

#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Desktop/Windows/AlertView.h"

using namespace hearthcore::desktop;

namespace {

class Alerts : public ::testing::Test {
protected:
    Alerts() { testApplication(); }
    TestTime time;
};

TEST_F(Alerts, SlidesInFromTheTopEdgeAndAwayOnClose) {
    QWidget content;
    content.resize(800, 600);
    content.show();
    AlertView configured;
    QPointer<AlertView> banner = configured.show(&content);
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->size(), QSize(400, 80));
    EXPECT_EQ(banner->originY(), 600.0);
    EXPECT_EQ(banner->x(), 200);
    EXPECT_EQ(banner->y(), -80);  // just above the top edge
    time.advance(0.5);
    EXPECT_EQ(banner->originY(), 520.0);
    EXPECT_EQ(banner->y(), 0);
    EXPECT_EQ(banner->titleLabel().text(), "Something's Wrong!");
    EXPECT_EQ(banner->messageLabel().text(), "Uh oh! An error occurred.");
    EXPECT_EQ(banner->closeButton().title(), "OK");
    EXPECT_EQ(banner->closeButton().styledTitleColor(), QColor(Qt::white));

    QTest::mouseClick(&banner->closeButton(), Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(time.advanceUntil([&] { return banner->isHidden(); }, 1.0));
    EXPECT_EQ(banner->originY(), 600.0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(banner.isNull());
}

TEST_F(Alerts, ConfiguredTextsAndNoWindow) {
    AlertView configured;
    configured.title = "Sync failed";
    configured.message = "Check your connection.";
    configured.buttonTitle = "Dismiss";
    QWidget content;
    content.resize(500, 300);
    AlertView *first = configured.show(&content);
    AlertView *second = configured.show(&content);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(second->titleLabel().text(), "Sync failed");
    EXPECT_EQ(second->closeButton().title(), "Dismiss");
    if (!QApplication::activeWindow()) {
        EXPECT_EQ(configured.show(), nullptr);
    }
    EXPECT_EQ(configured.show(nullptr), nullptr);
}

}  // namespace
