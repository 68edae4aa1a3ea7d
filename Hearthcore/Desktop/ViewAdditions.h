// Small helpers on any widget, image and path: removing the children, a picture of the widget, switching the
// controls of a tree off and on, a tinted copy of an image, a swatch image and the quadratic curve.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <functional>
#include <optional>

class QFrame;
class QWidget;

namespace hearthcore::desktop {

// Deletes every child widget.
void removeSubviews(QWidget &view);
// A picture of the widget's current content at its size; none for an empty size.
std::optional<QImage> snapshot(QWidget &view);
// Disables (or enables again) the controls of a tree. A scroll area and everything in it is left alone; a
// button is switched without its children being visited; other widgets have their children visited first and
// are then switched unless `filter` refuses them. Only controls (buttons, fields, sliders, boxes) are switched.
void disableInteraction(QWidget &view, bool disable, const std::function<bool(QWidget &)> &filter = {});
// Whether the widget has keyboard focus in the active window (false outside any window); writing true gives
// it focus.
bool isFocused(const QWidget &view);
void setFocused(QWidget &view);

// Makes the frame a one-pixel horizontal divider in the control border colour of the appearance (a plain line
// would take the text colour).
void makeDivider(QFrame &line);

// A copy in which every opaque pixel takes the colour (source-atop) and transparent pixels stay.
QImage withTint(const QImage &image, const QColor &colour);
// A 10-pixel-wide image of the height, filled with the colour.
QImage imageWithColor(const QColor &colour, int height);
// Appends the quadratic curve from the path's current point as the equivalent cubic.
void addQuadCurveToPoint(QPainterPath &path, QPointF end, QPointF control);

}  // namespace hearthcore::desktop
