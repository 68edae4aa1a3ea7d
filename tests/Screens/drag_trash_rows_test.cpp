// The drag-to-trash rows: when a drag starts and what it carries, and which drops the trash row takes.
#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>

#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Screens/List/DragTrashRows.h"

using namespace hearthcore::screens;

namespace {

class ItemRow final : public VaultItemDragDeleteTableViewRow {
public:
    QString uuid() const override { return "item-7"; }
};

class Recorder final : public VaultItemDragDeleteTableViewRowDelegate, public VaultItemDropTableViewRowDelegate {
public:
    std::vector<std::string> events;
    void dragDeleteTableViewRowDidBeginDrag(VaultItemDragDeleteTableViewRow &) override { events.push_back("begin"); }
    void dragDeleteTableViewRowDidClick(VaultItemDragDeleteTableViewRow &) override { events.push_back("click"); }
    void dragDeleteTableViewRowDidRightClick(VaultItemDragDeleteTableViewRow &) override { events.push_back("right"); }
    void dropTableViewRowDidReceiveItem(VaultItemDropTableViewRow &, const QString &text) override {
        events.push_back("drop " + text.toStdString());
    }
};

class DragTrashRowsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { hearthcore::desktop::testApplication(); }
    DragTrashRowsTest() {
        row.resize(200, 54);
        row.dragDropDelegate = &recorder;
        row.runDrag = [this](QDrag &drag) {
            carried.push_back(QString::fromUtf8(drag.mimeData()->data(ItemRow::type())));
        };
    }
    void moveTo(QPointF point) {
        QMouseEvent move(QEvent::MouseMove, point, point, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&row, &move);
    }
    void pressAt(QPointF point, Qt::MouseButton button = Qt::LeftButton) {
        QMouseEvent press(QEvent::MouseButtonPress, point, point, button, button, Qt::NoModifier);
        QCoreApplication::sendEvent(&row, &press);
    }
    ItemRow row;
    Recorder recorder;
    std::vector<QString> carried;
};

TEST_F(DragTrashRowsTest, ADragStartsOnlyBeyondFivePointsAndOnceAtATime) {
    pressAt({10, 10});
    moveTo({40, 10});
    EXPECT_TRUE(carried.empty());  // dragging is off by default

    row.enableDragging = true;
    moveTo({15, 10});  // exactly 5 points
    EXPECT_TRUE(carried.empty());
    moveTo({15, 10.5});
    ASSERT_EQ(carried.size(), 1u);
    EXPECT_EQ(carried.front(), "item-7");
    EXPECT_TRUE(row.isDragging());
    moveTo({60, 30});
    EXPECT_EQ(carried.size(), 1u);  // not again until the session has ended
    row.draggingSessionEnded();
    moveTo({60, 31});
    EXPECT_EQ(carried.size(), 2u);
    EXPECT_EQ(recorder.events, std::vector<std::string>({"begin", "begin"}));

    pressAt({5, 5}, Qt::RightButton);
    EXPECT_EQ(recorder.events.back(), "right");
}

TEST_F(DragTrashRowsTest, TheTrashRowTakesOnlyTextOfTheItemType) {
    VaultItemDropTableViewRow trash;
    trash.resize(200, 42);
    trash.delegate = &recorder;
    QMimeData item;
    item.setData(ItemRow::type(), "item-7");
    QMimeData plain;
    plain.setText("item-7");

    auto enter = [&trash](const QMimeData &data) {
        QDragEnterEvent event(QPoint(10, 10), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&trash, &event);
        return event.isAccepted();
    };
    // A drop reaches the row that took the drag's entry.
    auto drop = [&trash, &enter](const QMimeData &data) {
        enter(data);
        QDropEvent event(QPointF(10, 10), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&trash, &event);
        return event.isAccepted();
    };

    EXPECT_FALSE(enter(item));  // not set up as a destination yet
    trash.setupDestination();
    EXPECT_FALSE(enter(plain));
    EXPECT_FALSE(trash.isReceivingDrag());
    EXPECT_TRUE(enter(item));
    EXPECT_TRUE(trash.isReceivingDrag());
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(&trash, &leave);
    EXPECT_FALSE(trash.isReceivingDrag());

    EXPECT_TRUE(drop(item));
    EXPECT_FALSE(trash.isReceivingDrag());
    EXPECT_FALSE(drop(plain));
    EXPECT_FALSE(trash.performDragOperation(plain));
    EXPECT_EQ(recorder.events, std::vector<std::string>({"drop item-7"}));
    // Without a delegate the drop is still taken.
    trash.delegate = nullptr;
    EXPECT_TRUE(trash.performDragOperation(item));
}

}  // namespace
