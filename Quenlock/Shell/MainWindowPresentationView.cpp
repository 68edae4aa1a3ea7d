#include "Quenlock/Shell/MainWindowPresentationView.h"

#include <QEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace quenlock {

MainWindowPresentationView::MainWindowPresentationView(QWidget *parent) : QWidget(parent) {
    setObjectName("mainWindowPresentationView");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (parent) parent->installEventFilter(this);
    hide();
}

void MainWindowPresentationView::present(QWidget *view) {
    if (presented_ && presented_ != view) {
        layout()->removeWidget(presented_);
        presented_->hide();
    }
    activeController.reset();
    leading_ = menuWidth.value_or(0);
    if (view) {
        view->setParent(this);
        layout()->addWidget(view);
        view->show();
    }
    presented_ = view;
    fitToParent();
    show();
    raise();
}

void MainWindowPresentationView::dismiss() {
    hide();
    if (presented_) {
        layout()->removeWidget(presented_);
        presented_->hide();
    }
    presented_ = nullptr;
    activeController.reset();
}

void MainWindowPresentationView::fitToParent() {
    if (!parentWidget()) return;
    const QRect area = parentWidget()->rect();
    setGeometry(area.adjusted(leading_, 0, 0, 0));
}

bool MainWindowPresentationView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) fitToParent();
    return QWidget::eventFilter(watched, event);
}

// Taken here: while the overlay is shown nothing beneath it hears of a click or a scroll.
void MainWindowPresentationView::mousePressEvent(QMouseEvent *event) {
    event->accept();
}
void MainWindowPresentationView::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
}
void MainWindowPresentationView::mouseDoubleClickEvent(QMouseEvent *event) {
    event->accept();
}
void MainWindowPresentationView::wheelEvent(QWheelEvent *event) {
    event->accept();
}

}  // namespace quenlock
