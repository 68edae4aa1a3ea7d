#include "Quenlock/Screens/Common/SmallViews.h"

#include <QPainter>

#include "Hearthcore/Desktop/Style/Palette.h"

namespace quenlock {

WhiteShadowView::WhiteShadowView(QWidget *parent) : QWidget(parent) {
    setObjectName("whiteShadowView");
}

void WhiteShadowView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(borderColor(), 1));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
}

HighlightTableCellView::HighlightTableCellView(QWidget *parent) : QWidget(parent) {
    setObjectName("highlightTableCellView");
}

void HighlightTableCellView::setSelectionHighlightStyle(SelectionHighlightStyle style) {
    style_ = style;
    update();
}

void HighlightTableCellView::setSelected(bool selected) {
    selected_ = selected;
    update();
}

QColor HighlightTableCellView::selectionFill() const {
    if (!selected_ || style_ == SelectionHighlightStyle::none) return {};
    return hearthcore::desktop::palette::qlImportCellHighlightColor();
}

void HighlightTableCellView::paintEvent(QPaintEvent *) {
    const QColor fill = selectionFill();
    if (!fill.isValid()) return;
    // The whole row, whatever part of it is being repainted.
    QPainter painter(this);
    painter.fillRect(rect(), fill);
}

}  // namespace quenlock
