// The collection view's grid: two sections under their headers in three columns, and the same grid narrowed to
// two columns with the margins dropped.
#include <QLabel>
#include <QVBoxLayout>

#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Style/StyleSets.h"
#include "Hearthcore/Desktop/Views/BaseViews.h"
#include "Hearthcore/Desktop/Views/CollectionView.h"
#include "tests/Gallery/Gallery.h"

namespace hearthcore::gallery {
namespace {

using namespace desktop;

struct Tiles final : QLCollectionViewDataSource {
    int numberOfSections() const override { return 2; }
    int numberOfItems(int section) const override { return section == 0 ? 5 : 2; }
    QWidget *makeItem(CollectionIndexPath path, QWidget *parent) override {
        auto *tile = new ColoredView(parent);
        tile->setBackgroundColor(palette::qlBackgroundMainAccentColor());
        tile->setCornerRadius(8);
        auto *column = new QVBoxLayout(tile);
        auto *label = new QLabel(QString("Tile %1").arg(path.section * 10 + path.item + 1), tile);
        setLabelTextColor(*label, palette::qlTextPrimary());
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label);
        return tile;
    }
    QWidget *makeSupplementaryView(CollectionElementKind kind, int section, QWidget *parent) override {
        if (kind != CollectionElementKind::header) return nullptr;
        auto *label = new QLabel(section == 0 ? "Unlocked" : "Locked", parent);
        setLabelTextColor(*label, palette::qlTextPrimary());
        label->setAlignment(Qt::AlignCenter);
        return label;
    }
};

struct Grid {
    std::shared_ptr<Tiles> tiles = std::make_shared<Tiles>();
    std::unique_ptr<QLCollectionView> view = std::make_unique<QLCollectionView>();
};

GalleryShot grid(GalleryStage &) {
    auto owner = std::make_shared<Grid>();
    auto layout = std::make_shared<QLCollectionViewLayout>();
    layout->itemSize = {160, 70};
    layout->headerReferenceSize = {0, 36};
    owner->view->setCollectionViewLayout(layout);
    owner->view->setBackgroundColor(palette::qlBackgroundMainColor());
    owner->view->setDataSource(owner->tiles);
    owner->view->reloadData();
    return GalleryShot{owner->view.get(), owner};
}

const GalleryRegistration registration("CollectionView", {
                                                             {"three-columns", {700, 320}, grid},
                                                             {"two-columns", {380, 420}, grid},
                                                         });

}  // namespace
}  // namespace hearthcore::gallery
