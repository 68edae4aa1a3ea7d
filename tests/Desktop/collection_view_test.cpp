// The grid of the collection view: columns and centring by width, every section's header, rows and footer laid
// out in one pass, the same frames for any rectangle as for the whole, the content height of that same pass,
// one notice per change of the column count, and the view placing its item views and painting its colour.
#include <gtest/gtest.h>

#include <QLabel>
#include <algorithm>

#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Views/CollectionView.h"

using namespace hearthcore::desktop;

namespace {

struct CountingDelegate final : QLCollectionViewDelegate {
    int changes = 0;
    void layoutDidChangeNumberOfColumns() override { ++changes; }
};

QLCollectionViewLayout layoutWithCells(double width, double height) {
    QLCollectionViewLayout layout;
    layout.itemSize = {width, height};
    return layout;
}

TEST(CollectionViewLayout, ColumnsAndCentringFollowTheWidth) {
    struct Case {
        const char *what;
        double width;
        int maxColumns;
        int columns;
        double left;
    };
    // Cells 200 wide, so a cell and its spacing take 210; the margins take 140.
    const Case cases[] = {
        {"three fit inside the margins", 800, 3, 3, 90},
        {"just under three cells and the margins", 769, 3, 2, 179.5},
        {"two fit inside the margins", 600, 3, 2, 95},
        {"two no longer fit: the margins go", 500, 3, 2, 45},
        {"narrower than two cells: overflows on both sides", 300, 3, 2, -55},
        {"wide, held at the most columns", 2000, 3, 3, 690},
        {"wide with room for five", 2000, 5, 5, 480},
    };
    for (const auto &c : cases) {
        auto layout = layoutWithCells(200, 100);
        layout.maxNumberOfColumns = c.maxColumns;
        const auto grid = layout.gridFor(c.width);
        EXPECT_EQ(grid.columns, c.columns) << c.what;
        EXPECT_DOUBLE_EQ(grid.left, c.left) << c.what;
    }
}

TEST(CollectionViewLayout, LaysOutEverySectionBelowTheLastInOnePass) {
    auto layout = layoutWithCells(200, 100);
    layout.headerReferenceSize = {0, 40};
    layout.footerReferenceSize = {0, 8};
    layout.prepare(800, {7, 2});
    const auto &all = layout.allAttributes();
    ASSERT_EQ(all.size(), 2u + 7 + 2 + 2);

    struct Expected {
        CollectionElementKind kind;
        CollectionIndexPath path;
        QRectF frame;
    };
    // Rows are 110 high; section 0 has three rows (the 7th item starts the third, in the first column).
    const Expected expected[] = {
        {CollectionElementKind::header, {0, 0}, {0, 0, 800, 40}},
        {CollectionElementKind::item, {0, 0}, {90, 40, 200, 100}},
        {CollectionElementKind::item, {0, 2}, {510, 40, 200, 100}},
        {CollectionElementKind::item, {0, 3}, {90, 150, 200, 100}},
        {CollectionElementKind::item, {0, 6}, {90, 260, 200, 100}},
        {CollectionElementKind::footer, {0, 0}, {0, 370, 800, 8}},
        {CollectionElementKind::header, {1, 0}, {0, 378, 800, 40}},
        {CollectionElementKind::item, {1, 0}, {90, 418, 200, 100}},
        {CollectionElementKind::item, {1, 1}, {300, 418, 200, 100}},
        {CollectionElementKind::footer, {1, 0}, {0, 528, 800, 8}},
    };
    for (const auto &e : expected) {
        auto found = std::find_if(all.begin(), all.end(), [&](const CollectionLayoutAttributes &a) {
            return a.kind == e.kind && a.indexPath == e.path;
        });
        ASSERT_NE(found, all.end()) << e.path.section << "/" << e.path.item;
        EXPECT_EQ(found->frame, e.frame) << e.path.section << "/" << e.path.item;
    }
    // The height is the same pass's: headers, footers and rows of three columns.
    EXPECT_EQ(layout.collectionViewContentSize(), QSizeF(800, 536));
    EXPECT_DOUBLE_EQ(layout.contentHeightFor(800, {7, 2}), 536);

    // A rectangle down the grid gets the frames of the whole pass, in order, not a grid of its own.
    const auto lower = layout.layoutAttributesForElements(QRectF(0, 380, 800, 60));
    ASSERT_EQ(lower.size(), 3u);
    EXPECT_EQ(lower[0].kind, CollectionElementKind::header);
    EXPECT_EQ(lower[1], all[10]);
    EXPECT_EQ(lower[2], all[11]);
    EXPECT_TRUE(layout.layoutAttributesForElements(QRectF(0, 600, 800, 60)).empty());
}

TEST(CollectionViewLayout, TellsTheDelegateOncePerChangeOfColumns) {
    auto layout = layoutWithCells(200, 100);
    CountingDelegate delegate;
    EXPECT_EQ(layout.numberOfColumns, 1);
    const std::pair<double, int> widths[] = {{800, 1}, {790, 1}, {600, 2}, {500, 2}, {300, 2}, {900, 3}};
    for (const auto &[width, changes] : widths) {
        layout.prepare(width, {5}, &delegate);
        EXPECT_EQ(delegate.changes, changes) << width;
    }
    EXPECT_EQ(layout.numberOfColumns, 3);
    // At two columns the five items take three rows; the height follows at once.
    layout.prepare(600, {5}, &delegate);
    EXPECT_DOUBLE_EQ(layout.collectionViewContentSize().height(), 330);

    // No sections: nothing laid out, the empty size. A count of columns below one is treated as one.
    layout.prepare(600, {}, &delegate);
    EXPECT_TRUE(layout.allAttributes().empty());
    EXPECT_TRUE(layout.collectionViewContentSize().isEmpty());
    layout.minNumberOfColumns = 0;
    layout.maxNumberOfColumns = 0;
    EXPECT_EQ(layout.gridFor(100).columns, 1);
}

struct Tiles final : QLCollectionViewDataSource {
    std::vector<int> counts;
    int numberOfSections() const override { return static_cast<int>(counts.size()); }
    int numberOfItems(int section) const override { return counts[section]; }
    QWidget *makeItem(CollectionIndexPath path, QWidget *parent) override {
        return new QLabel(QString("%1.%2").arg(path.section).arg(path.item), parent);
    }
    QWidget *makeSupplementaryView(CollectionElementKind kind, int section, QWidget *parent) override {
        return kind == CollectionElementKind::header ? new QLabel(QString("Section %1").arg(section), parent) : nullptr;
    }
};

TEST(CollectionView, PlacesItsViewsOnEveryResizeAndPaintsItsColour) {
    testApplication();
    QLCollectionView view;
    auto layout = std::make_shared<QLCollectionViewLayout>(layoutWithCells(200, 100));
    layout->headerReferenceSize = {0, 30};
    view.setCollectionViewLayout(layout);
    auto tiles = std::make_shared<Tiles>();
    tiles->counts = {3, 1};
    auto delegate = std::make_shared<CountingDelegate>();
    view.setDataSource(tiles);
    view.setDelegate(delegate);
    view.resize(800, 600);
    view.show();
    view.reloadData();

    ASSERT_NE(view.item({0, 2}), nullptr);
    EXPECT_EQ(view.item({0, 2})->geometry(), QRect(510, 30, 200, 100));
    EXPECT_EQ(view.supplementaryView(CollectionElementKind::header, 1)->geometry(), QRect(0, 140, 800, 30));
    EXPECT_EQ(view.item({1, 0})->geometry(), QRect(90, 170, 200, 100));
    EXPECT_EQ(view.supplementaryView(CollectionElementKind::footer, 0), nullptr);
    EXPECT_EQ(view.heightForWidth(800), 280);
    const int changesAtThree = delegate->changes;

    // Two columns: the third item starts a second row, and the next section moves down with it.
    view.resize(600, 600);
    EXPECT_EQ(view.item({0, 2})->geometry(), QRect(95, 140, 200, 100));
    EXPECT_EQ(view.item({1, 0})->geometry(), QRect(95, 280, 200, 100));
    EXPECT_EQ(delegate->changes, changesAtThree + 1);
    EXPECT_EQ(view.heightForWidth(600), 390);

    // Clear at first; the colour set fills the layer.
    view.grab();
    EXPECT_FALSE(view.layer().backgroundColor.isValid());
    view.setBackgroundColor(QColor(Qt::darkCyan));
    view.grab();
    EXPECT_EQ(view.layer().backgroundColor, QColor(Qt::darkCyan));

    // Reloading makes the views afresh from the source.
    tiles->counts = {1};
    view.reloadData();
    EXPECT_EQ(view.item({0, 2}), nullptr);
    EXPECT_NE(view.item({0, 0}), nullptr);
}

}  // namespace
