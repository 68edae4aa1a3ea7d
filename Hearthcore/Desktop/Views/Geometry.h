// The screens' geometry in y-up coordinates (origin at the bottom-left, y growing upwards), as pure functions.
// Qt's widgets and screens count y downwards; the one conversion happens at the widget or window edge, with
// the height of the space the coordinates live in (a view's height, or the primary screen's for screen
// coordinates).
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace hearthcore::desktop::geom {

// Between y-up and y-down in a space of the given height. Each is its own inverse.
QPointF flipped(QPointF point, double spaceHeight);
QRectF flipped(const QRectF &rect, double spaceHeight);

// The position that keeps a layer's frame where it is when its anchor point changes from `from` to `to`
// (both in unit coordinates of the bounds).
QPointF positionKeepingFrame(QSizeF bounds, QPointF position, QPointF from, QPointF to);

// Keeping a host window's anchored edge while its height changes, in screen coordinates (y up).
struct AnchoredFrame {
    QRectF frame;         // the frame to apply
    bool anchoredBottom;  // the edge held from now on
    bool edgeChanged;     // true: the window moves to frame's origin at once, before the size changes
};
// `window` is the current frame, `proposed` the frame with the new height; `reach` the tallest content the
// window may show (its maximum content height plus the bars it shows), `adjustment` the anchor's height, and
// `floor` the bottom of the visible screen area. A window held by its top edge keeps that edge; it swaps to its
// bottom edge when the tallest content hanging from the top would reach below the floor, and back when the
// tallest content standing on the bottom edge below the anchor would stay above it.
AnchoredFrame keepAnchoredEdge(const QRectF &window, QRectF proposed, bool anchoredBottom, double adjustment,
                               double reach, double floor);

// True when `frame` lies wholly inside `visible` (both y-up or both y-down).
bool liesWithin(const QRectF &frame, const QRectF &visible);

}  // namespace hearthcore::desktop::geom
