#include "Hearthcore/Desktop/Views/ScrollViews.h"

#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "Hearthcore/Desktop/Animation/WidgetAlpha.h"

namespace hearthcore::desktop {

QLScrollView::QLScrollView(QWidget *parent) : QScrollArea(parent) {}

void QLScrollView::setHorizontalScrollerHidden(bool hidden) {
    horizontalHidden_ = hidden;
    if (horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) setAlpha(*horizontalScrollBar(), hidden ? 0.0 : 1.0);
}

void QLScrollView::setVerticalScrollerHidden(bool hidden) {
    verticalHidden_ = hidden;
    if (verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) setAlpha(*verticalScrollBar(), hidden ? 0.0 : 1.0);
}

void QLScrollView::wheelEvent(QWheelEvent *event) {
    if (allowScrolling) {
        QScrollArea::wheelEvent(event);
        return;
    }
    event->accept();  // dropped, and not passed on
}

void UnscrollableScrollView::wheelEvent(QWheelEvent *event) {
    event->ignore();
}

namespace {
class SplitHandle final : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.fillRect(rect(), QLSplitView::dividerColor());
    }
};
}  // namespace

QLSplitView::QLSplitView(Qt::Orientation orientation, QWidget *parent) : QSplitter(orientation, parent) {}

QColor QLSplitView::dividerColor() {
    return QColor(Qt::lightGray);
}

QSplitterHandle *QLSplitView::createHandle() {
    return new SplitHandle(orientation(), this);
}

}  // namespace hearthcore::desktop
