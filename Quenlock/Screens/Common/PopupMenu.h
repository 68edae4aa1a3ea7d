// A menu of items popped up next to a view: each row may carry an image for while the pointer is on it and
// another for the rest of the time; the delegate says which rows carry the check mark (asked each time the
// menu opens) and hears which row was chosen. An item with an empty id is a separator. Main thread only.
#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace quenlock {

struct PopupMenuItem {
    QString id;
    QString title;
    std::optional<QString> keyEquivalent;
    std::optional<QString> highlightedImageName;
    std::optional<QString> unhighlightedImageName;
};

class PopupMenuDelegate {
public:
    virtual ~PopupMenuDelegate();
    virtual void popupMenuDidSelect(const PopupMenuItem &item) = 0;
    virtual bool popupMenuIsSelected(const PopupMenuItem &item) = 0;
};

class PopupMenu final : public QObject {
    Q_OBJECT

public:
    explicit PopupMenu(std::vector<PopupMenuItem> items, QObject *parent = nullptr);
    ~PopupMenu() override;

    // Held weakly: a delegate that goes is simply not asked.
    void setDelegate(std::weak_ptr<PopupMenuDelegate> delegate) { delegate_ = std::move(delegate); }
    // True from the menu's opening until the main queue's next turn after it closed.
    bool isVisible() const { return isVisible_; }
    QMenu *menu() const { return menu_.get(); }
    const std::vector<PopupMenuItem> &popupMenuItems() const { return items_; }

    // Pops the menu up with its last row at `location`, given from the view's bottom left, y up (so (0, −24)
    // is 24 points below the view). Nothing for a menu without rows.
    void show(QWidget &view, QPointF location);

    // The menu's own steps, also for tests: opening, a row highlighted (none: no row), a row chosen, closing.
    void menuWillOpen();
    void willHighlight(QAction *row);
    void menuItemPressed(QAction *row);
    void menuDidClose();

private:
    const PopupMenuItem *itemOf(const QAction *row) const;
    void setImage(QAction &row, const std::optional<QString> &name);

    std::vector<PopupMenuItem> items_;
    std::unique_ptr<QMenu> menu_;
    std::weak_ptr<PopupMenuDelegate> delegate_;
    bool isVisible_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quenlock
