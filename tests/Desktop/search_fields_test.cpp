// The search fields: the search box's colours (its placeholder readable in both appearances) and focus report, and the
// fixed-height field's magnifier.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <algorithm>
#include <cmath>

#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Text/SearchFields.h"

using namespace hearthcore::desktop;

namespace {

double contrast(const QColor &a, const QColor &b) {
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Focus final : SearchFieldDelegate {
    int became = 0;
    void searchFieldDidBecomeFirstResponder(SearchField &) override { ++became; }
    void searchFieldDidResignFirstResponder(SearchField &) override {}
};

TEST(SearchFields, ColoursAndFocus) {
    testApplication();
    QWidget window;
    auto *field = new SearchField(&window);
    // Until one is set, the placeholder takes the kit's placeholder colour of the appearance and follows it.
    for (const bool dark : {true, false}) {
        setDarkMode(dark);
        const QColor kit = kitPalette(dark).color(QPalette::PlaceholderText);
        EXPECT_EQ(field->palette().color(QPalette::PlaceholderText), kit);
        EXPECT_GE(contrast(kit, kitPalette(dark).color(QPalette::Base)), 4.5);
    }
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
