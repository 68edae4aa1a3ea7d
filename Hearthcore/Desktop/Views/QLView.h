// The layer-backed view: a widget that paints its Layer tree (the presented values, so animations show) and
// never takes the application's shortcuts.
#pragma once

#include <QWidget>
#include <memory>

#include "Hearthcore/Desktop/Views/Layer.h"

class QPainter;

namespace hearthcore::desktop {

class QLView : public QWidget {
    Q_OBJECT

public:
    explicit QLView(QWidget *parent = nullptr);
    ~QLView() override;

    // The root layer. Its bounds follow the widget's size; its geometry, like every layer's, is y-up.
    Layer &layer() { return *layer_; }
    const Layer &layer() const { return *layer_; }
    const std::shared_ptr<Layer> &layerPointer() const { return layer_; }
    // Whether the layer tree is laid out from the top left (y down) instead of the bottom left.
    virtual bool isFlipped() const { return false; }

protected:
    // Called before each paint: subclasses bring the layer's model values up to date with their state.
    virtual void updateLayer() {}

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    std::shared_ptr<Layer> layer_;
};

// Paints a layer tree's presentation into a painter whose space is `height` high and y-down (a widget, an
// image); the tree's y-up geometry is flipped once here, unless the tree is itself laid out y-down.
void paintLayerTree(QPainter &painter, const Layer &root, double height, bool yDown = false);

// The keyboard focus as the kit's controls draw it: a ring two pixels wide in the focus colour, just inside
// `rect` (y-down widget coordinates), its corners rounded by `radius`.
void paintFocusRing(QPainter &painter, const QRectF &rect, double radius);
inline constexpr double kFocusRingWidth = 2.0;

}  // namespace hearthcore::desktop
