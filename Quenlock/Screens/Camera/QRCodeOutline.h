// The geometry of the outline drawn over the camera picture: the searching square, the mapping of a frame's
// points to the view the frame fills (scaled to cover it, centred, the rest cut off), mirroring, and the outline
// through four corners drawn as corner brackets by a dash pattern: every side is stroked along its first and
// last 27% and left open in the middle.
//
// Points are y-up, in the frame's pixels (bottom-left origin) or the view's points.
#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <vector>

namespace quenlock::qr_outline {

inline constexpr double kCornerFraction = 0.27;
// The square shown while searching, in a frame of kSearchingSourceSize; symmetric about its middle, so
// mirroring leaves it as it is.
inline const std::vector<QPointF> kSearchingSquare{{236, 464}, {564, 464}, {564, 136}, {236, 136}};
inline constexpr QSizeF kSearchingSourceSize{800, 620};

// Each (x, y) becomes (sourceWidth − x, y).
std::vector<QPointF> mirroredPoints(const std::vector<QPointF> &points, double sourceWidth);
// Frame points to view points, the frame covering the view: scaled by the larger of the two ratios, centred,
// then rounded to whole points (halves away from zero).
std::vector<QPointF> viewPoints(const std::vector<QPointF> &points, QSizeF sourceSize, QSizeF viewSize);

struct Outline {
    QPainterPath path;
    // Dash, gap, dash, gap for every side but the closing one (which repeats the pattern from its start).
    std::vector<double> dashes;
};
// The closed outline through the points: a point equal to the first starts the path again and adds no side.
Outline outlineThrough(const std::vector<QPointF> &points);

// The area the shade covers: `bounds` less the inside of `hole` (even-odd).
QPainterPath shadeArea(const QPainterPath &hole, const QRectF &bounds);

}  // namespace quenlock::qr_outline
