// Small helpers on any widget, image and path: the layer-drawn border and background any view can carry, the
// view whose layer is laid out from the top, removing the children, a picture of the widget, switching the
// controls of a tree off and on, a button's one target and action, the image-only button, a tinted copy of an
// image, a swatch image and the quadratic curve.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "Hearthcore/Desktop/Views/QLView.h"

class QAbstractButton;
class QFrame;
class QPushButton;
class QWidget;

namespace hearthcore::desktop {

class ImageCatalogue;
class Layer;

// The layer a widget draws through: a layer view's or the kit button's; none for any other widget.
Layer *layerOf(QWidget &view);
const Layer *layerOf(const QWidget &view);

// A border drawn by a view's layer. Views that keep their own values (the styled view) adopt this; the
// default updateBorderStyle() carries the corner radius, border width and border colour, in that order, to
// the layer.
class BorderStylable {
public:
    virtual ~BorderStylable();
    virtual double cornerRadius() const = 0;
    virtual void setCornerRadius(double radius) = 0;
    virtual double borderWidth() const = 0;
    virtual void setBorderWidth(double width) = 0;
    virtual QColor borderColor() const = 0;
    virtual void setBorderColor(const QColor &colour) = 0;
    virtual void updateBorderStyle();

protected:
    virtual Layer *stylableLayer() = 0;
};

// A background drawn by a view's layer. The default updateBackgroundStyle() sets the layer's background to
// backgroundColor(); a view that does not bring its layer up to date before painting (wantsUpdateLayer()
// false) takes none and writes "Warning: BackgroundColor needs wantsUpdateLayer == true" to standard output.
class BackgroundStylable {
public:
    virtual ~BackgroundStylable();
    virtual QColor backgroundColor() const = 0;
    virtual void setBackgroundColor(const QColor &colour) = 0;
    virtual void updateBackgroundStyle();
    virtual bool wantsUpdateLayer() const { return true; }

protected:
    virtual Layer *stylableLayer() = 0;
};

// The border of any widget that has no values of its own: its layer's. A widget without a layer reads 0, 0
// and none, and writes change nothing.
double cornerRadius(const QWidget &view);
void setCornerRadius(QWidget &view, double radius);
double borderWidth(const QWidget &view);
void setBorderWidth(QWidget &view, double width);
std::optional<QColor> borderColor(const QWidget &view);
// None clears the layer's border colour.
void setBorderColor(QWidget &view, std::optional<QColor> colour);

// A layer view whose layer tree is laid out from the top left, as widgets are (the kit's other layer views
// are y-up).
class QLFlippedView : public QLView {
    Q_OBJECT

public:
    explicit QLFlippedView(QWidget *parent = nullptr);
    bool isFlipped() const override { return true; }
};

// Deletes every child widget.
void removeSubviews(QWidget &view);
// A picture of the widget's current content at its size; none for an empty size.
std::optional<QImage> snapshot(QWidget &view);
// Disables (or enables again) the controls of a tree. A scroll area and everything in it is left alone; a
// button is switched without its children being visited; other widgets have their children visited first and
// are then switched unless `filter` refuses them. Only controls (buttons, fields, sliders, boxes) are switched,
// and enabling again enables only what disabling disabled: a control its screen had disabled stays disabled.
void disableInteraction(QWidget &view, bool disable, const std::function<bool(QWidget &)> &filter = {});
// Whether the widget has keyboard focus in the active window (false outside any window); writing true gives
// it focus.
bool isFocused(const QWidget &view);
void setFocused(QWidget &view);

// Makes the frame a one-pixel horizontal divider in the control border colour of the appearance (a plain line
// would take the text colour).
void makeDivider(QFrame &line);

// A button's one target and action: a click runs `action` while `target` exists (with no target, always).
// A second call replaces the first; removeTarget() clears them.
void addTarget(QAbstractButton &button, QObject *target, std::function<void()> action);
void removeTarget(QAbstractButton &button);
// A plain button showing only the named image (from `bundle` when given, else the application's named images;
// no image when neither has one): no border, no title, the accessible name given.
QPushButton *buttonWithOnlyImage(const QString &imageName, const QString &accessibleName,
                                 ImageCatalogue *bundle = nullptr, QWidget *parent = nullptr);

// A copy in which every opaque pixel takes the colour (source-atop) and transparent pixels stay.
QImage withTint(const QImage &image, const QColor &colour);
// A 10-pixel-wide image of the height, filled with the colour.
QImage imageWithColor(const QColor &colour, int height);
// Appends the quadratic curve from the path's current point as the equivalent cubic.
void addQuadCurveToPoint(QPainterPath &path, QPointF end, QPointF control);

}  // namespace hearthcore::desktop
