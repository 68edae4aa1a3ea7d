// The kit's menu: a QMenu whose items name their images (the action's "imageName" property), shown in their
// "_highlight" twin while the pointer is on the item and plain again when the menu closes; a one-shot close
// callback; and helpers to hide runs of items and to check exactly one.
#pragma once

#include <QMenu>
#include <functional>

namespace hearthcore::desktop {

// The image of that name: the image catalogue's, or the kit's own drawing. "X_highlight" of a kit drawing is
// the drawing in white, for the highlighted row.
std::optional<QImage> namedImage(const QString &name);

class QLMenu : public QMenu {
    Q_OBJECT

public:
    explicit QLMenu(const QString &title = {}, QWidget *parent = nullptr);

    // An item showing the image of that name.
    QAction *addItem(const QString &title, const QString &imageName = {});
    static QString imageName(const QAction &action);
    static void setImageName(QAction &action, const QString &name);

    // Runs once, at the next close; a later call replaces an earlier one.
    void onMenuClose(std::function<void()> callback) { closeCallback_ = std::move(callback); }

    // The icon swap for the highlighted item (none: no item highlighted).
    void willHighlight(QAction *highlighted);

    void updateAllItemsVisibility(bool hidden);
    // Hides or shows the items from the first titled `from` through the first titled `to`; the `from` item
    // alone when no item is titled `to` or it comes before `from`.
    void updateItemsVisibilityWithTitle(const QString &from, const QString &to, bool hidden);
    // Checks `item` and unchecks every other item.
    void turnOn(const QAction *item);

private:
    void menuDidClose();
    std::function<void()> closeCallback_;
};

}  // namespace hearthcore::desktop
