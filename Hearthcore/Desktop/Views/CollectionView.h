// Grid screens: QLCollectionView, a view that shows a data source's sections (a header, its items, a footer)
// over a plain background colour, and QLCollectionViewLayout, which places them in a centred grid of between
// `minNumberOfColumns` and `maxNumberOfColumns` columns depending on the width, with a fixed spacing between
// cells and at least `minimumMargin` empty on either side.
//
// The grid is computed once per pass for every section together: the columns and margin from the width, then
// each section's header, its rows of items and its footer one below the other. The content size and the
// elements of any rectangle are both read from that one pass, so they always agree and a rectangle further
// down the grid gets the same frames as the whole. Frames are y-down, in the collection view's space.
//
// Main thread only.
#pragma once

#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <compare>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Hearthcore/Desktop/Views/QLView.h"

namespace hearthcore::desktop {

struct CollectionIndexPath {
    int section = 0;
    int item = 0;
    auto operator<=>(const CollectionIndexPath &) const = default;
};

enum class CollectionElementKind { item, header, footer };

struct CollectionLayoutAttributes {
    CollectionElementKind kind = CollectionElementKind::item;
    CollectionIndexPath indexPath;  // headers and footers: their section, item 0
    QRectF frame;
    bool operator==(const CollectionLayoutAttributes &) const = default;
};

// Told by the layout when a pass uses another number of columns than the pass before it.
class QLCollectionViewDelegate {
public:
    virtual ~QLCollectionViewDelegate();
    virtual void layoutDidChangeNumberOfColumns() = 0;
};

class QLCollectionViewLayout {
public:
    double itemSpacing = 10;     // between columns and between rows
    int minNumberOfColumns = 2;  // when even this many do not fit inside the margins, the margins go
    int maxNumberOfColumns = 3;
    double minimumMargin = 70;  // left and right of the grid
    int numberOfColumns = 1;    // as the last pass used them
    QSizeF itemSize{50, 50};
    QSizeF headerReferenceSize{0, 0};  // the height counts; a header spans the width
    QSizeF footerReferenceSize{0, 0};

    // Every resize lays the grid out again.
    bool shouldInvalidateLayout(const QRectF &) const { return true; }

    // The columns the width gives and the left edge of the first column.
    struct Grid {
        int columns = 1;
        double left = 0;
    };
    Grid gridFor(double width) const;

    // One pass over sections of these item counts at this width: stores the column count (telling the delegate,
    // when there is one, if it changed) and every element's frame.
    void prepare(double width, const std::vector<int> &itemCounts, QLCollectionViewDelegate *delegate = nullptr);
    // The width of the last pass; the height of its headers, footers and rows (each row one cell and one
    // spacing high). Nothing laid out yet, or no sections: the empty size.
    QSizeF collectionViewContentSize() const { return contentSize_; }
    // The elements of the last pass that meet the rectangle, in order: for each section its header, its items,
    // its footer.
    std::vector<CollectionLayoutAttributes> layoutAttributesForElements(const QRectF &rect) const;
    const std::vector<CollectionLayoutAttributes> &allAttributes() const { return attributes_; }
    // The height a pass at this width would give, without making one.
    double contentHeightFor(double width, const std::vector<int> &itemCounts) const;

private:
    std::vector<CollectionLayoutAttributes> attributes_;
    QSizeF contentSize_;
};

// What a collection view shows: sections of items, each item a widget the source makes, and optional header and
// footer views.
class QLCollectionViewDataSource {
public:
    virtual ~QLCollectionViewDataSource();
    virtual int numberOfSections() const { return 1; }
    virtual int numberOfItems(int section) const = 0;
    virtual QWidget *makeItem(CollectionIndexPath indexPath, QWidget *parent) = 0;
    virtual QWidget *makeSupplementaryView(CollectionElementKind, int /*section*/, QWidget * /*parent*/) {
        return nullptr;
    }
};

class QLCollectionView : public QLView {
    Q_OBJECT

public:
    explicit QLCollectionView(QWidget *parent = nullptr);
    ~QLCollectionView() override;

    // The fill behind the grid; none (clear) at first.
    std::optional<QColor> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<QColor> colour);

    const std::shared_ptr<QLCollectionViewLayout> &collectionViewLayout() const { return layout_; }
    void setCollectionViewLayout(std::shared_ptr<QLCollectionViewLayout> layout);
    // Both held weakly: the view never keeps its owner alive.
    void setDataSource(const std::shared_ptr<QLCollectionViewDataSource> &source) { dataSource_ = source; }
    void setDelegate(const std::shared_ptr<QLCollectionViewDelegate> &delegate) { delegate_ = delegate; }

    // Drops every element's view and makes them again from the data source, then lays them out.
    void reloadData();
    // The view of an item, a header or a footer; none when it was not made.
    QWidget *item(CollectionIndexPath indexPath) const;
    QWidget *supplementaryView(CollectionElementKind kind, int section) const;
    // Places every made view at its frame in a new pass of the layout at the view's width.
    void layoutElements();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void updateLayer() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    std::optional<QColor> backgroundColor_;
    std::shared_ptr<QLCollectionViewLayout> layout_ = std::make_shared<QLCollectionViewLayout>();
    std::weak_ptr<QLCollectionViewDataSource> dataSource_;
    std::weak_ptr<QLCollectionViewDelegate> delegate_;
    std::map<CollectionIndexPath, QPointer<QWidget>> items_;
    std::map<std::pair<int, int>, QPointer<QWidget>> supplementary_;  // (kind, section)
    std::vector<int> counts_;
};

}  // namespace hearthcore::desktop
