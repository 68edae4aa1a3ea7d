#include "Hearthcore/Desktop/Views/QLView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "Hearthcore/Desktop/Controls/KeyTable.h"
#include "Hearthcore/Desktop/Style/Palette.h"

namespace hearthcore::desktop {

namespace {

constexpr double kRadiansToDegrees = 57.29577951308232;

// Moves the painter from the superlayer's space into the layer's own (bounds) space.
QTransform placement(const LayerProperties &p) {
    QTransform t;
    t.translate(p.position.x(), p.position.y());
    t.translate(p.transform.translationX, p.transform.translationY);
    t.rotate(p.transform.rotation * kRadiansToDegrees);
    t.scale(p.transform.scaleX, p.transform.scaleY);
    t.translate(-p.anchorPoint.x() * p.bounds.width() - p.bounds.x(),
                -p.anchorPoint.y() * p.bounds.height() - p.bounds.y());
    return t;
}

QPainterPath roundedRect(const QRectF &rect, double radius) {
    QPainterPath path;
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2.0);
    path.addRoundedRect(rect, r, r);
    return path;
}

// The part of a path between two fractions of its length, as a polyline.
// A layer's dash pattern on a pen: in widths of the pen, an even count of lengths above 0 (a gap of 0 joins its
// two dashes, a dash of 0 its two gaps). A last entry of the first's kind joins the first, the pen's offset
// keeping the pattern where it was along the path.
void setDashes(QPen &pen, const std::vector<double> &lengths, double width) {
    // (is a dash, length), zero lengths dropped and neighbours of one kind joined.
    std::vector<std::pair<bool, double>> merged;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        const bool dash = i % 2 == 0;
        if (!(lengths[i] > 0.0)) continue;
        if (!merged.empty() && merged.back().first == dash)
            merged.back().second += lengths[i];
        else
            merged.emplace_back(dash, lengths[i]);
    }
    const double w = width > 0.0 ? width : 1.0;
    double offset = 0.0;
    if (merged.size() > 1 && merged.back().first == merged.front().first) {
        offset = merged.back().second;
        merged.front().second += merged.back().second;
        merged.pop_back();
    }
    if (merged.empty() || (merged.size() == 1 && !merged.front().first)) {
        pen.setStyle(Qt::NoPen);  // all gap
        return;
    }
    if (merged.size() == 1) return;  // all dash: a whole stroke
    QList<qreal> dashes;
    if (!merged.front().first) {
        // A pattern that starts with a gap starts with its last dash instead.
        offset = merged.back().second;
        std::rotate(merged.begin(), merged.end() - 1, merged.end());
    }
    for (const auto &[dash, length] : merged) dashes.append(length / w);
    pen.setDashPattern(dashes);
    pen.setDashOffset(offset / w);
}

QPainterPath partOf(const QPainterPath &path, double start, double end) {
    start = std::clamp(start, 0.0, 1.0);
    end = std::clamp(end, 0.0, 1.0);
    if (start <= 0.0 && end >= 1.0) return path;
    QPainterPath part;
    if (end <= start || path.isEmpty()) return part;
    const double length = path.length();
    const int steps = std::max(2, static_cast<int>(std::ceil(length * (end - start) / 2.0)));
    for (int i = 0; i <= steps; ++i) {
        const double fraction = start + (end - start) * i / steps;
        const QPointF point = path.pointAtPercent(path.percentAtLength(fraction * length));
        if (i == 0)
            part.moveTo(point);
        else
            part.lineTo(point);
    }
    return part;
}

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(std::clamp(color.alphaF() * alpha, 0.0, 1.0)));
    return color;
}

void paintLayer(QPainter &painter, const Layer &layer, double parentOpacity, bool yDown) {
    const LayerProperties p = layer.presentation();
    const double opacity = parentOpacity * std::clamp(p.opacity, 0.0, 1.0);
    if (p.hidden || opacity <= 0.0) return;
    painter.save();
    painter.setTransform(placement(p), true);
    painter.setOpacity(opacity);
    const QRectF rect = p.bounds;
    const QPainterPath outline = roundedRect(rect, p.cornerRadius);
    if (const auto &mask = layer.mask()) {
        // The mask's shape (its path, else its frame) clips the layer's own drawing and its sublayers; its
        // alpha is not blended.
        const LayerProperties m = mask->presentation();
        const QTransform maskPlace = placement(m);
        const QPainterPath shape = m.path.isEmpty() ? roundedRect(m.bounds, m.cornerRadius) : m.path;
        painter.setClipPath(maskPlace.map(shape), Qt::IntersectClip);
    }

    if (p.shadowOpacity > 0.0 && (p.backgroundColor.isValid() || !p.path.isEmpty())) {
        // A soft shadow: the outline offset and widened in a few fading steps.
        const QPainterPath shape = p.path.isEmpty() ? outline : p.path;
        const int rings = std::max(1, static_cast<int>(std::ceil(p.shadowRadius)));
        painter.save();
        painter.translate(p.shadowOffset);
        painter.setPen(Qt::NoPen);
        for (int i = rings; i >= 1; --i) {
            QPainterPathStroker stroker;
            stroker.setWidth(2.0 * i);
            painter.setBrush(withAlpha(p.shadowColor, p.shadowOpacity / (rings + 1)));
            painter.drawPath(stroker.createStroke(shape).united(shape));
        }
        painter.restore();
    }
    if (p.backgroundColor.isValid()) painter.fillPath(outline, p.backgroundColor);
    if (!p.contents.isNull()) {
        // Images are stored top row first: flip them back into the y-up space.
        painter.save();
        if (!yDown) {
            painter.translate(0.0, rect.top() + rect.bottom());
            painter.scale(1.0, -1.0);
        }
        painter.drawImage(rect, p.contents);
        painter.restore();
    }
    if (!p.path.isEmpty()) {
        if (p.fillColor.isValid()) painter.fillPath(p.path, p.fillColor);
        if (p.strokeColor.isValid() && p.lineWidth > 0.0) {
            QPen pen(p.strokeColor, p.lineWidth);
            pen.setCapStyle(p.lineCap);
            pen.setJoinStyle(p.lineJoin);
            if (!p.lineDashPattern.empty()) setDashes(pen, p.lineDashPattern, p.lineWidth);
            painter.strokePath(partOf(p.path, p.strokeStart, p.strokeEnd), pen);
        }
    }
    if (p.borderWidth > 0.0 && p.borderColor.isValid()) {
        const double inset = p.borderWidth / 2.0;
        QPen pen(p.borderColor, p.borderWidth);
        painter.strokePath(roundedRect(rect.adjusted(inset, inset, -inset, -inset), p.cornerRadius - inset), pen);
    }

    if (p.masksToBounds) painter.setClipPath(outline, Qt::IntersectClip);
    for (const auto &sublayer : layer.sublayers()) paintLayer(painter, *sublayer, opacity, yDown);
    painter.restore();
}

}  // namespace

void paintLayerTree(QPainter &painter, const Layer &root, double height, bool yDown) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (!yDown) painter.setTransform(QTransform(1.0, 0.0, 0.0, -1.0, 0.0, height), true);
    paintLayer(painter, root, 1.0, yDown);
    painter.restore();
}

void paintFocusRing(QPainter &painter, const QRectF &rect, double radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double inset = kFocusRingWidth / 2.0;
    painter.setPen(QPen(palette::qlFocusRingFocusedColor(), kFocusRingWidth));
    painter.setBrush(Qt::NoBrush);
    const double r = std::max(0.0, radius - inset);
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), r, r);
    painter.restore();
}

QLView::QLView(QWidget *parent) : QWidget(parent), layer_(std::make_shared<Layer>()) {
    layer_->setDisplayHook([this] { update(); });
}

QLView::~QLView() {
    layer_->setDisplayHook({});
}

void QLView::paintEvent(QPaintEvent *) {
    updateLayer();
    QPainter painter(this);
    paintLayerTree(painter, *layer_, height(), isFlipped());
}

void QLView::resizeEvent(QResizeEvent *event) {
    layer_->setFrame(QRectF(layer_->frame().topLeft(), QSizeF(event->size())));
    QWidget::resizeEvent(event);
}

bool QLView::event(QEvent *event) {
    if (passOnShortcutOverride(event)) return false;
    return QWidget::event(event);
}

}  // namespace hearthcore::desktop
