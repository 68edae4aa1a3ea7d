#include "Hearthcore/Desktop/Views/Panes.h"

#include <QKeyEvent>
#include <cmath>

#include "Hearthcore/Desktop/Controls/KeyTable.h"

namespace hearthcore::desktop {

PopupViewDelegate::~PopupViewDelegate() = default;

void applyPaneOutline(StyledView &view, Layer &layer, const QPainterPath &outline) {
    layer.path = outline;
    layer.fillColor = view.backgroundColor();
    layer.backgroundColor = QColor();
    layer.strokeColor = view.borderWidth() > 0 ? view.borderColor() : QColor();
    layer.lineWidth = view.borderWidth();
    layer.borderWidth = 0;
}

// --- the generator popup's background

// The popup takes the keys its controls leave and a click, but is no Tab stop of its own.
PopupView::PopupView(QWidget *parent) : StyledView(parent) {
    setFocusPolicy(Qt::ClickFocus);
}

QPainterPath PopupView::getPath(const QRectF &rect, double inset) const {
    const double w = rect.width(), h = rect.height(), r = cornerRadius();
    QPainterPath path;
    path.addRoundedRect(QRectF(inset, inset, w - 2 * inset, h - kArrowHeight - 2 * inset), r, r);
    const double a = arrowX, b = std::round(h) - kArrowHeight;
    path.moveTo(a - kArrowWidth / 2, b);
    path.cubicTo(a - 6, b, a - 6, b + 2, a, h);
    path.cubicTo(a - 1, h - 1, a + 1, h - 1, a, h);  // a tiny loop that rounds the tip
    path.cubicTo(a + 6, b + 2, a + 6, b, a + kArrowWidth / 2, b);
    return path;
}

void PopupView::updateLayer() {
    StyledView::updateLayer();
    applyPaneOutline(*this, layer(), getPath(layer().bounds, borderWidth() / 2));
}

void PopupView::keyPressEvent(QKeyEvent *event) {
    event->accept();
    if (auto delegate = delegate_.lock())
        delegate->popupViewDidPressKey(*this,
                                       static_cast<std::uint16_t>(virtualKeyCode(event->key()).value_or(kNoKeyCode)));
}

// --- the options pane

QLOptionsPane::QLOptionsPane(QWidget *parent) : StyledView(parent) {}

QPainterPath QLOptionsPane::getPath(const QRectF &rect, double) const {
    const double w = rect.width(), h = rect.height(), r = cornerRadius();
    const double aw = arrowSize.width(), ah = arrowSize.height(), c = arrowCenter.x();
    QPainterPath path;
    // The body ends where the arrow's base begins, whatever the arrow's height.
    path.addRoundedRect(QRectF(0, 0, w, h - ah), r, r);
    const double b = h - ah;
    path.moveTo(c - aw / 2, b);
    path.cubicTo(c - aw / 2 + 2, b, c - aw / 2 + 2, b + 2, c, h);
    path.cubicTo(c - 1, h - 1, c + 1, h - 1, c, h);
    path.cubicTo(c + aw / 2 - 2, b + 2, c + aw / 2 - 2, b, c + aw / 2, b);
    return path;
}

void QLOptionsPane::updateLayer() {
    StyledView::updateLayer();
    applyPaneOutline(*this, layer(), getPath(layer().bounds));
}

}  // namespace hearthcore::desktop
