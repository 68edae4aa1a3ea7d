#include "Quenlock/Screens/Camera/QRCodeOutline.h"

#include <cmath>

namespace quenlock::qr_outline {

std::vector<QPointF> mirroredPoints(const std::vector<QPointF> &points, double sourceWidth) {
    std::vector<QPointF> mirrored;
    mirrored.reserve(points.size());
    for (const QPointF &p : points) mirrored.emplace_back(sourceWidth - p.x(), p.y());
    return mirrored;
}

std::vector<QPointF> viewPoints(const std::vector<QPointF> &points, QSizeF sourceSize, QSizeF viewSize) {
    const double sw = sourceSize.width(), sh = sourceSize.height();
    const double vw = viewSize.width(), vh = viewSize.height();
    std::vector<QPointF> mapped;
    if (sw <= 0 || sh <= 0 || vh <= 0) return mapped;
    mapped.reserve(points.size());
    const bool wider = vw / vh > sw / sh;
    const double s = wider ? vw / sw : vh / sh;
    for (const QPointF &p : points) {
        double x = p.x() * s, y = p.y() * s;
        if (wider)
            y -= (sh * s - vh) / 2;
        else
            x -= (sw * s - vw) / 2;
        mapped.emplace_back(std::round(x), std::round(y));
    }
    return mapped;
}

Outline outlineThrough(const std::vector<QPointF> &points) {
    Outline outline;
    if (points.empty()) return outline;
    const QPointF first = points.front();
    QPointF previous = first;
    for (const QPointF &p : points) {
        if (p == first) {
            outline.path.moveTo(p);
        } else {
            const double length = std::hypot(p.x() - previous.x(), p.y() - previous.y());
            const double corner = length * kCornerFraction;
            outline.dashes.insert(outline.dashes.end(), {corner, length - 2 * corner, corner, 0.0});
            outline.path.lineTo(p);
        }
        previous = p;
    }
    outline.path.lineTo(first);
    outline.path.closeSubpath();
    return outline;
}

QPainterPath shadeArea(const QPainterPath &hole, const QRectF &bounds) {
    QPainterPath area = hole;
    area.addRect(bounds);
    area.setFillRule(Qt::OddEvenFill);
    return area;
}

}  // namespace quenlock::qr_outline
