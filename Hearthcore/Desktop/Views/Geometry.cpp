#include "Hearthcore/Desktop/Views/Geometry.h"

namespace hearthcore::desktop::geom {

QPointF flipped(QPointF point, double spaceHeight) {
    return {point.x(), spaceHeight - point.y()};
}

QRectF flipped(const QRectF &rect, double spaceHeight) {
    return {rect.x(), spaceHeight - rect.y() - rect.height(), rect.width(), rect.height()};
}

QPointF positionKeepingFrame(QSizeF bounds, QPointF position, QPointF from, QPointF to) {
    return {position.x() + bounds.width() * (to.x() - from.x()), position.y() + bounds.height() * (to.y() - from.y())};
}

AnchoredFrame keepAnchoredEdge(const QRectF &window, QRectF proposed, bool anchoredBottom, double adjustment,
                               double reach, double floor) {
    if (!anchoredBottom) {
        // The top edge stays: the bottom moves by the change of height.
        proposed.moveTop(window.y() + window.height() - proposed.height());
    }
    const double bottom = proposed.y();
    const double top = proposed.y() + proposed.height();
    const bool change = anchoredBottom ? bottom - adjustment - reach > floor : floor > top - reach;
    if (!change) return {proposed, anchoredBottom, false};
    proposed.moveTo(proposed.x(), anchoredBottom ? bottom - adjustment : top + adjustment);
    return {proposed, !anchoredBottom, true};
}

bool liesWithin(const QRectF &frame, const QRectF &visible) {
    return frame.left() >= visible.left() && frame.right() <= visible.right() && frame.top() >= visible.top() &&
           frame.bottom() <= visible.bottom();
}

}  // namespace hearthcore::desktop::geom
