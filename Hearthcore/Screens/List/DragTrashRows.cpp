#include "Hearthcore/Screens/List/DragTrashRows.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace hearthcore::screens {

const QString &VaultItemDragDeleteTableViewRow::type() {
    static const QString kType = QStringLiteral("com.marrowind.quenlock.VaultItem");
    return kType;
}

VaultItemDragDeleteTableViewRow::VaultItemDragDeleteTableViewRow(QWidget *parent) : QWidget(parent) {
    runDrag = [this](QDrag &drag) {
        drag.exec(Qt::MoveAction, Qt::MoveAction);
        draggingSessionEnded();
    };
}

void VaultItemDragDeleteTableViewRow::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::RightButton) {
        downPoint_.reset();
        if (dragDropDelegate) dragDropDelegate->dragDeleteTableViewRowDidRightClick(*this);
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) downPoint_ = event->scenePosition();
    event->accept();
}

void VaultItemDragDeleteTableViewRow::mouseMoveEvent(QMouseEvent *event) {
    event->accept();
    if (!enableDragging || isDragging_ || !downPoint_) return;
    const QPointF delta = event->scenePosition() - *downPoint_;
    if (std::hypot(delta.x(), delta.y()) <= kDragThreshold) return;
    isDragging_ = true;
    beginDrag();
}

void VaultItemDragDeleteTableViewRow::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
    downPoint_.reset();  // a later move without a press starts no drag
    if (event->button() == Qt::LeftButton && dragDropDelegate) dragDropDelegate->dragDeleteTableViewRowDidClick(*this);
}

QPixmap VaultItemDragDeleteTableViewRow::snapshot() {
    QPixmap picture = grab(rect());
    return picture.isNull() ? QPixmap() : picture;
}

void VaultItemDragDeleteTableViewRow::beginDrag() {
    if (dragDropDelegate) dragDropDelegate->dragDeleteTableViewRowDidBeginDrag(*this);
    auto *payload = new QMimeData;
    payload->setData(type(), uuid().toUtf8());
    auto *drag = new QDrag(this);
    drag->setMimeData(payload);
    drag->setPixmap(snapshot());
    runDrag(*drag);
}

void VaultItemDragDeleteTableViewRow::draggingSessionEnded() {
    isDragging_ = false;
}

VaultItemDropTableViewRow::VaultItemDropTableViewRow(QWidget *parent)
    : QWidget(parent), acceptableTypes{VaultItemDragDeleteTableViewRow::type()} {}

void VaultItemDropTableViewRow::setupDestination() {
    setAcceptDrops(true);
}

bool VaultItemDropTableViewRow::offered(const QMimeData *payload) const {
    if (!payload || !acceptDrops()) return false;
    for (const QString &format : acceptableTypes)
        if (payload->hasFormat(format)) return true;
    return false;
}

void VaultItemDropTableViewRow::dragEnterEvent(QDragEnterEvent *event) {
    if (!offered(event->mimeData())) {
        event->ignore();
        return;
    }
    isReceivingDrag_ = true;
    update();
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void VaultItemDropTableViewRow::dragLeaveEvent(QDragLeaveEvent *event) {
    isReceivingDrag_ = false;
    update();
    event->accept();
}

bool VaultItemDropTableViewRow::performDragOperation(const QMimeData &payload) {
    isReceivingDrag_ = false;
    update();
    const QString &kind = VaultItemDragDeleteTableViewRow::type();
    if (!payload.hasFormat(kind)) return false;
    const QString text = QString::fromUtf8(payload.data(kind));
    if (delegate) delegate->dropTableViewRowDidReceiveItem(*this, text);
    return true;
}

void VaultItemDropTableViewRow::dropEvent(QDropEvent *event) {
    if (event->mimeData() && performDragOperation(*event->mimeData())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void VaultItemDropTableViewRow::paintEvent(QPaintEvent *event) {
    QWidget::paintEvent(event);
    if (!isReceivingDrag_) return;
    QPainter painter(this);
    painter.setPen(QPen(QColor(Qt::red), 5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect());
}

}  // namespace hearthcore::screens
