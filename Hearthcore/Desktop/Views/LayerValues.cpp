#include "Hearthcore/Desktop/Views/LayerValues.h"

#include <functional>
#include <string>
#include <unordered_map>

namespace hearthcore::desktop {

QRectF LayerProperties::frame() const {
    const QSizeF size = bounds.size();
    return {position.x() - anchorPoint.x() * size.width(), position.y() - anchorPoint.y() * size.height(), size.width(),
            size.height()};
}

void LayerProperties::setFrame(const QRectF &f) {
    bounds.setSize(f.size());
    position = {f.x() + anchorPoint.x() * f.width(), f.y() + anchorPoint.y() * f.height()};
}

namespace {

struct Accessor {
    std::function<Value(const LayerProperties &)> get;
    std::function<bool(LayerProperties &, const Value &)> set;
};

template <class T>
const T *as(const Value &v) {
    return std::get_if<T>(&v);
}

// A key path over a member of LayerProperties (or a part of one) of type T.
template <class T, class Get, class Put>
Accessor field(Get get, Put put) {
    return {[get](const LayerProperties &l) { return Value(get(l)); },
            [put](LayerProperties &l, const Value &v) {
                const T *t = as<T>(v);
                if (!t) return false;
                put(l, *t);
                return true;
            }};
}

#define QL_NUMBER(EXPR) \
    field<double>([](const LayerProperties &l) { return l.EXPR; }, [](LayerProperties &l, double v) { l.EXPR = v; })

const std::unordered_map<std::string_view, Accessor> &accessors() {
    static const std::unordered_map<std::string_view, Accessor> table = {
        {"opacity", QL_NUMBER(opacity)},
        {"borderWidth", QL_NUMBER(borderWidth)},
        {"cornerRadius", QL_NUMBER(cornerRadius)},
        {"shadowOpacity", QL_NUMBER(shadowOpacity)},
        {"shadowRadius", QL_NUMBER(shadowRadius)},
        {"lineWidth", QL_NUMBER(lineWidth)},
        {"strokeStart", QL_NUMBER(strokeStart)},
        {"strokeEnd", QL_NUMBER(strokeEnd)},
        {"transform.translation.x", QL_NUMBER(transform.translationX)},
        {"transform.translation.y", QL_NUMBER(transform.translationY)},
        {"transform.rotation", QL_NUMBER(transform.rotation)},
        {"transform.rotation.z", QL_NUMBER(transform.rotation)},
        {"transform.scale.x", QL_NUMBER(transform.scaleX)},
        {"transform.scale.y", QL_NUMBER(transform.scaleY)},
        {"transform.scale", field<double>([](const LayerProperties &l) { return l.transform.scaleX; },
                                          [](LayerProperties &l, double v) {
                                              l.transform.scaleX = v;
                                              l.transform.scaleY = v;
                                          })},
        {"position.x", field<double>([](const LayerProperties &l) { return l.position.x(); },
                                     [](LayerProperties &l, double v) { l.position.setX(v); })},
        {"position.y", field<double>([](const LayerProperties &l) { return l.position.y(); },
                                     [](LayerProperties &l, double v) { l.position.setY(v); })},
        {"bounds.size.width", field<double>([](const LayerProperties &l) { return l.bounds.width(); },
                                            [](LayerProperties &l, double v) { l.bounds.setWidth(v); })},
        {"bounds.size.height", field<double>([](const LayerProperties &l) { return l.bounds.height(); },
                                             [](LayerProperties &l, double v) { l.bounds.setHeight(v); })},
        {"position", field<QPointF>([](const LayerProperties &l) { return l.position; },
                                    [](LayerProperties &l, QPointF v) { l.position = v; })},
        {"anchorPoint", field<QPointF>([](const LayerProperties &l) { return l.anchorPoint; },
                                       [](LayerProperties &l, QPointF v) { l.anchorPoint = v; })},
        {"shadowOffset", field<QPointF>([](const LayerProperties &l) { return l.shadowOffset; },
                                        [](LayerProperties &l, QPointF v) { l.shadowOffset = v; })},
        {"bounds.size", field<QSizeF>([](const LayerProperties &l) { return l.bounds.size(); },
                                      [](LayerProperties &l, QSizeF v) { l.bounds.setSize(v); })},
        {"bounds", field<QRectF>([](const LayerProperties &l) { return l.bounds; },
                                 [](LayerProperties &l, QRectF v) { l.bounds = v; })},
        {"backgroundColor", field<QColor>([](const LayerProperties &l) { return l.backgroundColor; },
                                          [](LayerProperties &l, QColor v) { l.backgroundColor = v; })},
        {"borderColor", field<QColor>([](const LayerProperties &l) { return l.borderColor; },
                                      [](LayerProperties &l, QColor v) { l.borderColor = v; })},
        {"shadowColor", field<QColor>([](const LayerProperties &l) { return l.shadowColor; },
                                      [](LayerProperties &l, QColor v) { l.shadowColor = v; })},
        {"fillColor", field<QColor>([](const LayerProperties &l) { return l.fillColor; },
                                    [](LayerProperties &l, QColor v) { l.fillColor = v; })},
        {"strokeColor", field<QColor>([](const LayerProperties &l) { return l.strokeColor; },
                                      [](LayerProperties &l, QColor v) { l.strokeColor = v; })},
        {"transform", field<Transform>([](const LayerProperties &l) { return l.transform; },
                                       [](LayerProperties &l, Transform v) { l.transform = v; })},
        {"path", field<QPainterPath>([](const LayerProperties &l) { return l.path; },
                                     [](LayerProperties &l, const QPainterPath &v) { l.path = v; })},
        {"contents", field<QImage>([](const LayerProperties &l) { return l.contents; },
                                   [](LayerProperties &l, const QImage &v) { l.contents = v; })},
    };
    return table;
}

#undef QL_NUMBER

double mix(double a, double b, double p) {
    return a + (b - a) * p;
}

QColor mixColor(const QColor &a, const QColor &b, double p) {
    // An absent colour animates as clear black, as an empty layer colour does.
    const QColor from = a.isValid() ? a.toRgb() : QColor(0, 0, 0, 0);
    const QColor to = b.isValid() ? b.toRgb() : QColor(0, 0, 0, 0);
    QColor out;
    out.setRgbF(
        static_cast<float>(mix(from.redF(), to.redF(), p)), static_cast<float>(mix(from.greenF(), to.greenF(), p)),
        static_cast<float>(mix(from.blueF(), to.blueF(), p)), static_cast<float>(mix(from.alphaF(), to.alphaF(), p)));
    return out;
}

std::optional<QPainterPath> mixPath(const QPainterPath &a, const QPainterPath &b, double p) {
    if (a.elementCount() != b.elementCount()) return std::nullopt;
    QPainterPath out = a;
    for (int i = 0; i < a.elementCount(); ++i) {
        const auto ea = a.elementAt(i), eb = b.elementAt(i);
        if (ea.type != eb.type) return std::nullopt;
        out.setElementPositionAt(i, mix(ea.x, eb.x, p), mix(ea.y, eb.y, p));
    }
    return out;
}

}  // namespace

std::optional<Value> valueForKeyPath(const LayerProperties &layer, std::string_view keyPath) {
    const auto &table = accessors();
    auto it = table.find(keyPath);
    if (it == table.end()) return std::nullopt;
    return it->second.get(layer);
}

bool setValueForKeyPath(LayerProperties &layer, std::string_view keyPath, const Value &value) {
    const auto &table = accessors();
    auto it = table.find(keyPath);
    return it != table.end() && it->second.set(layer, value);
}

bool isAnimatableKeyPath(std::string_view keyPath) {
    return accessors().count(keyPath) != 0;
}

Value interpolate(const Value &from, const Value &to, double p) {
    if (from.index() == to.index()) {
        if (auto a = as<double>(from)) return mix(*a, *as<double>(to), p);
        if (auto a = as<QPointF>(from)) {
            const QPointF b = *as<QPointF>(to);
            return QPointF(mix(a->x(), b.x(), p), mix(a->y(), b.y(), p));
        }
        if (auto a = as<QSizeF>(from)) {
            const QSizeF b = *as<QSizeF>(to);
            return QSizeF(mix(a->width(), b.width(), p), mix(a->height(), b.height(), p));
        }
        if (auto a = as<QRectF>(from)) {
            const QRectF b = *as<QRectF>(to);
            return QRectF(mix(a->x(), b.x(), p), mix(a->y(), b.y(), p), mix(a->width(), b.width(), p),
                          mix(a->height(), b.height(), p));
        }
        if (auto a = as<QColor>(from)) return mixColor(*a, *as<QColor>(to), p);
        if (auto a = as<Transform>(from)) {
            const Transform b = *as<Transform>(to);
            return Transform{mix(a->translationX, b.translationX, p), mix(a->translationY, b.translationY, p),
                             mix(a->rotation, b.rotation, p), mix(a->scaleX, b.scaleX, p), mix(a->scaleY, b.scaleY, p)};
        }
        if (auto a = as<QPainterPath>(from)) {
            if (auto mixed = mixPath(*a, *as<QPainterPath>(to), p)) return *mixed;
        }
    }
    return p < 0.5 ? from : to;
}

}  // namespace hearthcore::desktop
