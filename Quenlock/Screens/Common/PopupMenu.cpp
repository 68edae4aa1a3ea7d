#include "Quenlock/Screens/Common/PopupMenu.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QWidget>

#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/Controls/Menu.h"

namespace quenlock {

namespace {
constexpr const char *kIndexProperty = "popupMenuItem";
}

PopupMenuDelegate::~PopupMenuDelegate() = default;

PopupMenu::PopupMenu(std::vector<PopupMenuItem> items, QObject *parent)
    : QObject(parent), items_(std::move(items)), menu_(std::make_unique<QMenu>()) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const PopupMenuItem &item = items_[i];
        if (item.id.isEmpty()) {
            menu_->addSeparator();
            continue;
        }
        auto *row = menu_->addAction(item.title);
        row->setCheckable(true);
        row->setProperty(kIndexProperty, static_cast<qulonglong>(i));
        if (item.keyEquivalent && !item.keyEquivalent->isEmpty()) row->setShortcut(QKeySequence(*item.keyEquivalent));
        if (item.unhighlightedImageName) setImage(*row, item.unhighlightedImageName);
        connect(row, &QAction::triggered, this, [this, row] { menuItemPressed(row); });
    }
    connect(menu_.get(), &QMenu::aboutToShow, this, &PopupMenu::menuWillOpen);
    connect(menu_.get(), &QMenu::aboutToHide, this, &PopupMenu::menuDidClose);
    connect(menu_.get(), &QMenu::hovered, this, &PopupMenu::willHighlight);
}

PopupMenu::~PopupMenu() {
    *alive_ = false;
}

const PopupMenuItem *PopupMenu::itemOf(const QAction *row) const {
    if (!row) return nullptr;
    const QVariant index = row->property(kIndexProperty);
    if (!index.isValid()) return nullptr;
    const auto i = index.toULongLong();
    return i < items_.size() ? &items_[i] : nullptr;
}

void PopupMenu::setImage(QAction &row, const std::optional<QString> &name) {
    // A name without an image clears the row's image.
    const auto image = name ? hearthcore::desktop::namedImage(*name) : std::nullopt;
    row.setIcon(image ? QIcon(QPixmap::fromImage(*image)) : QIcon());
}

void PopupMenu::show(QWidget &view, QPointF location) {
    const auto rows = menu_->actions();
    if (rows.isEmpty()) return;
    for (QAction *row : rows)
        if (const auto *item = itemOf(row); item && item->unhighlightedImageName)
            setImage(*row, item->unhighlightedImageName);
    const QPoint at(static_cast<int>(location.x()), static_cast<int>(view.height() - location.y()));
    menu_->popup(view.mapToGlobal(at), rows.back());
}

void PopupMenu::menuWillOpen() {
    isVisible_ = true;
    auto delegate = delegate_.lock();
    for (QAction *row : menu_->actions())
        if (const auto *item = itemOf(row)) row->setChecked(delegate && delegate->popupMenuIsSelected(*item));
    menu_->setActiveAction(nullptr);
}

void PopupMenu::willHighlight(QAction *highlighted) {
    for (QAction *row : menu_->actions()) {
        const auto *item = itemOf(row);
        if (!item) continue;
        const auto &name = row == highlighted ? item->highlightedImageName : item->unhighlightedImageName;
        if (name) setImage(*row, name);
    }
}

void PopupMenu::menuItemPressed(QAction *row) {
    const auto *item = itemOf(row);
    auto delegate = delegate_.lock();
    if (item && delegate) delegate->popupMenuDidSelect(*item);
}

void PopupMenu::menuDidClose() {
    std::weak_ptr<bool> alive = alive_;
    hearthcore::Queue::main()->async([this, alive] {
        if (alive.lock()) isVisible_ = false;
    });
}

}  // namespace quenlock
