#include "Hearthcore/Desktop/Views/CollectionView.h"

#include <algorithm>
#include <cmath>

namespace hearthcore::desktop {

QLCollectionViewDelegate::~QLCollectionViewDelegate() = default;
QLCollectionViewDataSource::~QLCollectionViewDataSource() = default;

// ---- QLCollectionViewLayout

QLCollectionViewLayout::Grid QLCollectionViewLayout::gridFor(double width) const {
    const int fewest = std::max(1, minNumberOfColumns);
    const int most = std::max(fewest, maxNumberOfColumns);
    const double cell = itemSize.width() + itemSpacing;
    double margin = minimumMargin;
    double available = width - 2 * margin;
    int columns = most;
    if (cell > 0) columns = static_cast<int>(std::min<double>(most, std::floor(available / cell)));
    if (fewest > columns) {
        columns = fewest;
        available = width;
        margin = 0;
    }
    // Centred: what the columns leave of the available width goes half to either side (negative when even the
    // fewest columns overflow, equally on both sides).
    margin += (available - (cell * columns - itemSpacing)) / 2;
    return {columns, margin};
}

namespace {

int rowsOf(int items, int columns) {
    return items <= 0 ? 0 : (items + columns - 1) / columns;
}

}  // namespace

double QLCollectionViewLayout::contentHeightFor(double width, const std::vector<int> &itemCounts) const {
    const int columns = gridFor(width).columns;
    double height = 0;
    for (int count : itemCounts) {
        height += headerReferenceSize.height() + footerReferenceSize.height() +
                  rowsOf(count, columns) * (itemSize.height() + itemSpacing);
    }
    return height;
}

void QLCollectionViewLayout::prepare(double width, const std::vector<int> &itemCounts,
                                     QLCollectionViewDelegate *delegate) {
    const Grid grid = gridFor(width);
    const bool changed = grid.columns != numberOfColumns;
    numberOfColumns = grid.columns;

    attributes_.clear();
    const double cellWidth = itemSize.width() + itemSpacing;
    const double rowHeight = itemSize.height() + itemSpacing;
    double top = 0;
    for (int section = 0; section < static_cast<int>(itemCounts.size()); ++section) {
        const double headerHeight = headerReferenceSize.height();
        if (headerHeight > 0) {
            attributes_.push_back({CollectionElementKind::header, {section, 0}, QRectF(0, top, width, headerHeight)});
        }
        top += headerHeight;
        const int count = std::max(0, itemCounts[section]);
        for (int i = 0; i < count; ++i) {
            const int column = i % grid.columns;
            const int row = i / grid.columns;
            attributes_.push_back(
                {CollectionElementKind::item,
                 {section, i},
                 QRectF(grid.left + column * cellWidth, top + row * rowHeight, itemSize.width(), itemSize.height())});
        }
        top += rowsOf(count, grid.columns) * rowHeight;
        const double footerHeight = footerReferenceSize.height();
        if (footerHeight > 0) {
            attributes_.push_back({CollectionElementKind::footer, {section, 0}, QRectF(0, top, width, footerHeight)});
        }
        top += footerHeight;
    }
    contentSize_ = itemCounts.empty() ? QSizeF() : QSizeF(width, top);
    if (changed && delegate) delegate->layoutDidChangeNumberOfColumns();
}

std::vector<CollectionLayoutAttributes> QLCollectionViewLayout::layoutAttributesForElements(const QRectF &rect) const {
    std::vector<CollectionLayoutAttributes> found;
    for (const auto &attributes : attributes_) {
        if (attributes.frame.intersects(rect)) found.push_back(attributes);
    }
    return found;
}

// ---- QLCollectionView

QLCollectionView::QLCollectionView(QWidget *parent) : QLView(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QLCollectionView::~QLCollectionView() = default;

void QLCollectionView::setBackgroundColor(std::optional<QColor> colour) {
    backgroundColor_ = std::move(colour);
    update();
}

void QLCollectionView::updateLayer() {
    layer().backgroundColor = backgroundColor_.value_or(QColor());
}

void QLCollectionView::setCollectionViewLayout(std::shared_ptr<QLCollectionViewLayout> layout) {
    layout_ = layout ? std::move(layout) : std::make_shared<QLCollectionViewLayout>();
    layoutElements();
}

void QLCollectionView::reloadData() {
    for (auto &[path, view] : items_) delete view.data();
    for (auto &[key, view] : supplementary_) delete view.data();
    items_.clear();
    supplementary_.clear();
    counts_.clear();
    if (auto source = dataSource_.lock()) {
        const int sections = std::max(0, source->numberOfSections());
        for (int section = 0; section < sections; ++section) {
            const int count = std::max(0, source->numberOfItems(section));
            counts_.push_back(count);
            for (auto kind : {CollectionElementKind::header, CollectionElementKind::footer}) {
                if (QWidget *view = source->makeSupplementaryView(kind, section, this)) {
                    supplementary_[{static_cast<int>(kind), section}] = view;
                }
            }
            for (int i = 0; i < count; ++i) {
                if (QWidget *view = source->makeItem({section, i}, this)) items_[{section, i}] = view;
            }
        }
    }
    layoutElements();
    updateGeometry();
}

QWidget *QLCollectionView::item(CollectionIndexPath indexPath) const {
    auto found = items_.find(indexPath);
    return found == items_.end() ? nullptr : found->second.data();
}

QWidget *QLCollectionView::supplementaryView(CollectionElementKind kind, int section) const {
    auto found = supplementary_.find({static_cast<int>(kind), section});
    return found == supplementary_.end() ? nullptr : found->second.data();
}

void QLCollectionView::layoutElements() {
    const auto delegate = delegate_.lock();
    layout_->prepare(width(), counts_, delegate.get());
    for (const auto &attributes : layout_->allAttributes()) {
        QWidget *view = attributes.kind == CollectionElementKind::item
                            ? item(attributes.indexPath)
                            : supplementaryView(attributes.kind, attributes.indexPath.section);
        if (!view) continue;
        view->setGeometry(attributes.frame.toAlignedRect());
        view->show();
    }
}

int QLCollectionView::heightForWidth(int width) const {
    return static_cast<int>(std::ceil(layout_->contentHeightFor(width, counts_)));
}

QSize QLCollectionView::sizeHint() const {
    const int width = std::max(this->width(), 1);
    return {width, heightForWidth(width)};
}

void QLCollectionView::resizeEvent(QResizeEvent *event) {
    QLView::resizeEvent(event);
    if (layout_->shouldInvalidateLayout(rect())) layoutElements();
}

}  // namespace hearthcore::desktop
