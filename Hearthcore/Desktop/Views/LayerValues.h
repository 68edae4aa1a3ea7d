// The plain values a layer is drawn from, and the key paths by which animations name them.
//
// Geometry is y-up, as the screens' formulas are: a layer's bounds are its own coordinate space, its position is
// where its anchor point (unit coordinates, (0, 0) the bottom-left corner) sits in its superlayer, and its
// transform turns and scales about the anchor point, positive rotations counter-clockwise. The view converts to
// Qt's y-down space once, when it paints.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace hearthcore::desktop {

struct Transform {
    double translationX = 0.0;
    double translationY = 0.0;
    double rotation = 0.0;  // radians
    double scaleX = 1.0;
    double scaleY = 1.0;
    friend bool operator==(const Transform &, const Transform &) = default;
};

struct LayerProperties {
    QRectF bounds;
    QPointF position;
    QPointF anchorPoint{0.5, 0.5};
    double opacity = 1.0;
    bool hidden = false;
    bool masksToBounds = false;

    QColor backgroundColor;  // invalid: none
    QColor borderColor{Qt::black};
    double borderWidth = 0.0;
    double cornerRadius = 0.0;

    QColor shadowColor{Qt::black};
    double shadowOpacity = 0.0;
    double shadowRadius = 3.0;
    QPointF shadowOffset{0.0, -3.0};

    Transform transform;
    QImage contents;  // drawn over the bounds

    // A shape: the path (in the layer's coordinates) filled and then stroked between strokeStart and strokeEnd,
    // fractions of its length.
    QPainterPath path;
    QColor fillColor;    // invalid: none
    QColor strokeColor;  // invalid: none
    double lineWidth = 1.0;
    double strokeStart = 0.0;
    double strokeEnd = 1.0;
    // Lengths of dash and gap in turn, in points, repeating along the whole path; empty strokes it whole.
    std::vector<double> lineDashPattern;
    Qt::PenCapStyle lineCap = Qt::FlatCap;
    Qt::PenJoinStyle lineJoin = Qt::BevelJoin;

    // The rectangle the layer covers in its superlayer before its transform: position less the anchor's offset.
    QRectF frame() const;
    // Moves the layer so that its frame becomes `frame` (bounds keep their origin).
    void setFrame(const QRectF &frame);
};

// One animatable value.
using Value = std::variant<double, QPointF, QSizeF, QRectF, QColor, Transform, QPainterPath, QImage>;

// The value under a key path ("opacity", "position.x", "bounds.size.width", "transform.translation.x",
// "transform.rotation", "strokeEnd", "backgroundColor", "path", "contents", ...), or none for a path no layer has.
std::optional<Value> valueForKeyPath(const LayerProperties &layer, std::string_view keyPath);
// Stores a value under a key path; false (and nothing changed) for an unknown path or a value of the wrong kind.
bool setValueForKeyPath(LayerProperties &layer, std::string_view keyPath, const Value &value);
bool isAnimatableKeyPath(std::string_view keyPath);

// The value at `progress` between from and to: numbers, points, sizes, rectangles, colours (by RGBA channel)
// and transforms component-wise, paths point by point when both have the same elements; anything else (images,
// paths of different shapes, mismatched kinds) switches from `from` to `to` at the half.
Value interpolate(const Value &from, const Value &to, double progress);

}  // namespace hearthcore::desktop
