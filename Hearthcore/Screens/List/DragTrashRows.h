// Rows that can be dragged onto a trash row: a row that starts a drag once the mouse moves more than 5 points
// with the button down, carrying one text of the vault item type, and a row that takes such a drop, outlined
// in red while a drag is over it, and hands the text to its delegate. Main thread only.
#pragma once

#include <QDrag>
#include <QPointF>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

namespace hearthcore::screens {

class VaultItemDragDeleteTableViewRow;

class VaultItemDragDeleteTableViewRowDelegate {
public:
    virtual ~VaultItemDragDeleteTableViewRowDelegate() = default;
    virtual void dragDeleteTableViewRowDidBeginDrag(VaultItemDragDeleteTableViewRow &row) = 0;
    virtual void dragDeleteTableViewRowDidClick(VaultItemDragDeleteTableViewRow &row) = 0;
    virtual void dragDeleteTableViewRowDidRightClick(VaultItemDragDeleteTableViewRow &row) = 0;
};

class VaultItemDragDeleteTableViewRow : public QWidget {
    Q_OBJECT

public:
    // The drag's data type.
    static const QString &type();
    static constexpr double kDragThreshold = 5;

    explicit VaultItemDragDeleteTableViewRow(QWidget *parent = nullptr);

    // Held weakly: the owner outlives its rows or clears this.
    VaultItemDragDeleteTableViewRowDelegate *dragDropDelegate = nullptr;
    bool enableDragging = false;
    bool isDragging() const { return isDragging_; }

    // The text the drag carries; this row carries the empty text.
    virtual QString uuid() const { return {}; }
    // A picture of the row; an empty one when none can be made.
    QPixmap snapshot();
    void beginDrag();
    // The drag session ended (dropped anywhere or cancelled).
    void draggingSessionEnded();

    // Runs a prepared drag; by default the platform's drag loop (exec), then the session's end. Tests replace it.
    std::function<void(QDrag &)> runDrag;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool isDragging_ = false;
    std::optional<QPointF> downPoint_;
};

class VaultItemDropTableViewRow;

class VaultItemDropTableViewRowDelegate {
public:
    virtual ~VaultItemDropTableViewRowDelegate() = default;
    virtual void dropTableViewRowDidReceiveItem(VaultItemDropTableViewRow &row, const QString &text) = 0;
};

class VaultItemDropTableViewRow : public QWidget {
    Q_OBJECT

public:
    explicit VaultItemDropTableViewRow(QWidget *parent = nullptr);

    VaultItemDropTableViewRowDelegate *delegate = nullptr;  // held weakly
    QStringList acceptableTypes;
    bool isReceivingDrag() const { return isReceivingDrag_; }

    // Lets drags of the acceptable types reach the row; until then none does.
    void setupDestination();
    // The drop itself: false when the data holds no text of the row's type.
    bool performDragOperation(const QMimeData &payload);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool offered(const QMimeData *payload) const;
    bool isReceivingDrag_ = false;
};

}  // namespace hearthcore::screens
