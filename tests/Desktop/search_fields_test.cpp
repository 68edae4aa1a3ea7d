// The search fields: the search box's colours and focus report, and the fixed-height field's magnifier.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>

#include "Desktop/SearchFields.h"
#include "Desktop/Testing/TestApplication.h"

using namespace hearthcore::desktop;

namespace {

struct Focus final : SearchFieldDelegate {
    int became = 0;
    void searchFieldDidBecomeFirstResponder(SearchField &) override { ++became; }
    void searchFieldDidResignFirstResponder(SearchField &) override {}
};

TEST(SearchFields, ColoursAndFocus) {
    testApplication();
    QWidget window;
    auto *field = new SearchField(&window);
    field->setPlaceholderColor(Qt::gray);
    field->setSelectedColor(Qt::yellow);
    EXPECT_EQ(field->palette().color(QPalette::PlaceholderText), QColor(Qt::gray));
    EXPECT_EQ(field->palette().color(QPalette::HighlightedText), QColor(Qt::yellow));
    auto focus = std::make_shared<Focus>();
    field->setDelegate(focus);
    window.show();
    field->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(focus->became, 1);
    EXPECT_TRUE(field->hasFocus());

    // Without a delegate the field still takes the focus.
    auto *plain = new SearchField(&window);
    plain->show();
    plain->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(plain->hasFocus());
}

TEST(SearchFields, FixedHeightAndMagnifier) {
    testApplication();
    QLSearchField field;
    field.resize(200, 22);
    EXPECT_EQ(field.height(), QLSearchField::kHeight);
    EXPECT_EQ(field.width(), 200);
    EXPECT_FALSE(field.searchAction()->icon().isNull());  // the kit's magnifier
    field.setSearchIconPath(QString("trash"));
    EXPECT_FALSE(field.searchAction()->icon().isNull());
    field.setSearchIconPath(QString("no-such-image"));
    EXPECT_TRUE(field.searchAction()->icon().isNull());
}

}  // namespace
