// The popup menu: rows and separators from its items, check marks asked of the delegate when it opens, the
// images of a highlighted row, the choice, and the visibility that outlasts the close by one turn.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QWidget>

#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/Animation/FrameAnimation.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Quenlock/Screens/Common/PopupMenu.h"

namespace quenlock {
namespace {

struct Chooser final : PopupMenuDelegate {
    QString checked;
    std::vector<QString> chosen;
    void popupMenuDidSelect(const PopupMenuItem &item) override { chosen.push_back(item.id); }
    bool popupMenuIsSelected(const PopupMenuItem &item) override { return item.id == checked; }
};

class PopupMenuTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        hearthcore::desktop::testApplication();
        QImage dot(4, 4, QImage::Format_ARGB32);
        dot.fill(Qt::red);
        hearthcore::desktop::ImageCatalogue::shared().add("popupTestDot", dot);
        hearthcore::desktop::ImageCatalogue::shared().add("popupTestDot_highlight", dot);
    }
};

TEST_F(PopupMenuTest, RowsSeparatorsChecksAndTheChoice) {
    PopupMenu menu({{"", "ignored"},
                    {"a", "First", std::nullopt, "popupTestDot_highlight", "popupTestDot"},
                    {"b", "Second"},
                    {"", ""},
                    {"c", "Third", std::nullopt, std::nullopt, "no such image"}});
    const auto rows = menu.menu()->actions();
    ASSERT_EQ(rows.size(), 5);
    EXPECT_TRUE(rows[0]->isSeparator()) << "an empty id at the start is a separator";
    EXPECT_TRUE(rows[3]->isSeparator());
    EXPECT_EQ(rows[1]->text(), "First");
    EXPECT_FALSE(rows[1]->icon().isNull());
    EXPECT_TRUE(rows[4]->icon().isNull()) << "a name without an image clears the row's image";

    // Without a delegate: nothing checked, nothing chosen.
    menu.menuWillOpen();
    for (QAction *row : rows) EXPECT_FALSE(row->isChecked());
    menu.menuItemPressed(rows[2]);

    auto chooser = std::make_shared<Chooser>();
    chooser->checked = "b";
    menu.setDelegate(chooser);
    menu.menuWillOpen();
    EXPECT_TRUE(menu.isVisible());
    EXPECT_FALSE(rows[1]->isChecked());
    EXPECT_TRUE(rows[2]->isChecked());
    menu.willHighlight(rows[2]);  // a row without a highlighted image keeps its image
    EXPECT_TRUE(rows[2]->icon().isNull());
    rows[1]->trigger();
    menu.menuItemPressed(rows[0]);  // a separator chooses nothing
    EXPECT_EQ(chooser->chosen, std::vector<QString>{"a"});

    menu.menuDidClose();
    EXPECT_TRUE(menu.isVisible()) << "still visible while the closing event is handled";
    hearthcore::Queue::main()->runPending();
    EXPECT_FALSE(menu.isVisible());
}

TEST_F(PopupMenuTest, AnEmptyMenuShowsNothing) {
    PopupMenu menu({});
    QWidget anchor;
    menu.show(anchor, {0, -24});
    EXPECT_FALSE(menu.menu()->isVisible());
    EXPECT_FALSE(menu.isVisible());
}

}  // namespace
}  // namespace quenlock
