// The menu: highlight twins while an item is highlighted and plain images after closing, the one-shot close
// callback, runs of hidden items and the single checked item.
#include "Hearthcore/Desktop/Controls/Menu.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "Hearthcore/Desktop/Animation/FrameAnimation.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"

using namespace hearthcore::desktop;

namespace {

class Menus : public ::testing::Test {
protected:
    Menus() {
        testApplication();
        for (const char *name : {"mail", "mail_highlight", "link", "link_highlight"}) {
            QImage image(8, 8, QImage::Format_ARGB32);
            image.fill(QColor::fromRgb(qHash(QString(name)) & 0xFFFFFF));
            ImageCatalogue::shared().add(name, image);
        }
    }
    static QRgb shown(const QAction &action) {
        return action.icon().isNull() ? 0 : action.icon().pixmap(8, 8).toImage().pixel(0, 0);
    }
    static QRgb named(const char *name) { return namedImage(name)->pixel(0, 0); }
};

TEST_F(Menus, HighlightShowsTheTwinAndClosingRestores) {
    QLMenu menu;
    QAction *mail = menu.addItem("Mail", "mail");
    QAction *link = menu.addItem("Link", "link_highlight");
    QAction *plain = menu.addItem("Plain");
    plain->setIcon(QIcon(QPixmap(8, 8)));  // an image without a name

    menu.willHighlight(mail);
    EXPECT_EQ(shown(*mail), named("mail_highlight"));
    EXPECT_EQ(shown(*link), named("link"));
    EXPECT_TRUE(plain->icon().isNull());

    int closes = 0;
    int replaced = 0;
    menu.onMenuClose([&] { ++replaced; });
    menu.onMenuClose([&] { ++closes; });
    menu.show();
    menu.hide();
    EXPECT_EQ(shown(*mail), named("mail"));
    EXPECT_EQ(shown(*link), named("link"));
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(replaced, 0);
    menu.show();
    menu.hide();
    EXPECT_EQ(closes, 1);
}

TEST_F(Menus, KitIconsHaveHighlightTwins) {
    EXPECT_TRUE(namedImage("trash_highlight"));
    EXPECT_NE(namedImage("trash_highlight")->pixelColor(16, 6), namedImage("trash")->pixelColor(16, 6));
    EXPECT_FALSE(namedImage("nothing_highlight"));
}

TEST_F(Menus, VisibilityRunsAndTheCheckedItem) {
    struct Case {
        QString from, to;
        std::vector<bool> visible;
    };
    const Case cases[] = {
        {"Edit", "Delete", {true, false, false, false, true}},
        {"Edit", "Nowhere", {true, false, true, true, true}},
        {"Nowhere", "Delete", {true, true, true, true, true}},
        {"Delete", "Edit", {true, true, true, false, true}},
    };
    for (const Case &c : cases) {
        QLMenu menu;
        for (const char *title : {"Open", "Edit", "Copy", "Delete", "Quit"}) menu.addItem(title);
        menu.updateItemsVisibilityWithTitle(c.from, c.to, true);
        std::vector<bool> visible;
        for (QAction *action : menu.actions()) visible.push_back(action->isVisible());
        EXPECT_EQ(visible, c.visible) << c.from.toStdString() << " " << c.to.toStdString();
    }
    QLMenu menu;
    QAction *first = menu.addItem("One");
    QAction *second = menu.addItem("Two");
    menu.turnOn(second);
    EXPECT_FALSE(first->isChecked());
    EXPECT_TRUE(second->isChecked());
    QAction stranger("Elsewhere");
    menu.turnOn(&stranger);
    EXPECT_FALSE(first->isChecked());
    EXPECT_FALSE(second->isChecked());
    menu.updateAllItemsVisibility(true);
    EXPECT_FALSE(first->isVisible());
}

}  // namespace
