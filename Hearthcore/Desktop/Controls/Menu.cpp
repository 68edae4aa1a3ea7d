#include "Hearthcore/Desktop/Controls/Menu.h"

#include "Hearthcore/Desktop/Animation/FrameAnimation.h"
#include "Hearthcore/Desktop/Controls/Tooltip.h"
#include "Hearthcore/Desktop/Views/ViewAdditions.h"

namespace hearthcore::desktop {
namespace {

const QString kHighlight = QStringLiteral("_highlight");
const char *const kImageNameProperty = "imageName";

QString baseName(QString name) {
    return name.remove(kHighlight);
}

void showImage(QAction &action, const QString &name) {
    const auto image = namedImage(name);
    action.setIcon(image ? QIcon(QPixmap::fromImage(*image)) : QIcon());
}

// Sets the item's image to the named one, or to none when the item names no image.
void applyImage(QAction &action, bool highlighted) {
    const QString name = QLMenu::imageName(action);
    if (name.isEmpty()) {
        action.setIcon(QIcon());
        return;
    }
    const QString base = baseName(name);
    showImage(action, highlighted ? base + kHighlight : base);
}

}  // namespace

std::optional<QImage> namedImage(const QString &name) {
    if (auto image = kitIcon(name)) return image;
    if (name.endsWith(kHighlight)) {
        if (auto plain = kitIcon(baseName(name))) {
            QImage highlighted = withTint(*plain, QColor(Qt::white));
            ImageCatalogue::shared().add(name, highlighted);
            return highlighted;
        }
    }
    return std::nullopt;
}

QLMenu::QLMenu(const QString &title, QWidget *parent) : QMenu(title, parent) {
    connect(this, &QMenu::hovered, this, &QLMenu::willHighlight);
    connect(this, &QMenu::aboutToHide, this, &QLMenu::menuDidClose);
}

QAction *QLMenu::addItem(const QString &title, const QString &name) {
    QAction *action = addAction(title);
    if (!name.isEmpty()) {
        setImageName(*action, name);
        showImage(*action, name);
    }
    return action;
}

QString QLMenu::imageName(const QAction &action) {
    return action.property(kImageNameProperty).toString();
}

void QLMenu::setImageName(QAction &action, const QString &name) {
    action.setProperty(kImageNameProperty, name);
}

void QLMenu::willHighlight(QAction *highlighted) {
    for (QAction *action : actions()) applyImage(*action, highlighted && action == highlighted);
}

void QLMenu::menuDidClose() {
    for (QAction *action : actions()) applyImage(*action, false);
    if (closeCallback_) {
        auto callback = std::move(closeCallback_);
        closeCallback_ = nullptr;
        callback();
    }
}

void QLMenu::updateAllItemsVisibility(bool hidden) {
    for (QAction *action : actions()) action->setVisible(!hidden);
}

void QLMenu::updateItemsVisibilityWithTitle(const QString &from, const QString &to, bool hidden) {
    const QList<QAction *> items = actions();
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (first < 0 && items[i]->text() == from) first = i;
        if (last < 0 && items[i]->text() == to) last = i;
    }
    if (first < 0) return;
    if (last < first) last = first;
    for (qsizetype i = first; i <= last; ++i) items[i]->setVisible(!hidden);
}

void QLMenu::turnOn(const QAction *item) {
    for (QAction *action : actions()) {
        action->setCheckable(true);
        action->setChecked(action == item);
    }
}

}  // namespace hearthcore::desktop
