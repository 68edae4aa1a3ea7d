// The panes that hang under a control with a small arrow on their top edge pointing up at it: the generator
// popup's background (which hands every key press to its delegate) and the options pane with a settable arrow.
// Both outline themselves with one path, the rounded body plus the arrow, in the views' y-up coordinates.
#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <cstdint>
#include <memory>

#include "Hearthcore/Desktop/Views/BaseViews.h"

namespace hearthcore::desktop {

class PopupView;

class PopupViewDelegate {
public:
    virtual ~PopupViewDelegate();
    // The virtual key code of the press (KeyEvent names the ones the screens act on); kNoKeyCode for a key
    // the key table does not know.
    virtual void popupViewDidPressKey(PopupView &view, std::uint16_t keyCode) = 0;
};

class PopupView : public StyledView {
    Q_OBJECT

public:
    static constexpr double kArrowWidth = 16;
    static constexpr double kArrowHeight = 8;
    static constexpr std::uint16_t kNoKeyCode = 0xFFFF;

    explicit PopupView(QWidget *parent = nullptr);

    double arrowX = 303;        // the arrow's horizontal centre
    double previousArrowX = 0;  // kept for the owner
    bool showOutline = true;    // kept equal to the generator's own flag; not read here

    // Held weakly.
    void setDelegate(const std::shared_ptr<PopupViewDelegate> &delegate) { delegate_ = delegate; }

    // The outline for `rect`, the body inset by `inset`.
    virtual QPainterPath getPath(const QRectF &rect, double inset) const;

    // Dragging the background moves the popup's window.
    static constexpr bool mouseDownCanMoveWindow = true;

protected:
    void updateLayer() override;
    // Every key stops here, with or without a delegate.
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::weak_ptr<PopupViewDelegate> delegate_;
};

class QLOptionsPane : public StyledView {
    Q_OBJECT

public:
    explicit QLOptionsPane(QWidget *parent = nullptr);

    QPointF arrowCenter{0, 0};  // only x is read
    QSizeF arrowSize{16, 8};    // base width × height

    // The outline for `rect`; the distance is not used.
    virtual QPainterPath getPath(const QRectF &rect, double unused = 0) const;

protected:
    void updateLayer() override;
};

// Fills the styled view's layer with the outline instead of a plain rectangle: the background colour fills
// it, the border (when it has a width) strokes it.
void applyPaneOutline(StyledView &view, Layer &layer, const QPainterPath &outline);

}  // namespace hearthcore::desktop
