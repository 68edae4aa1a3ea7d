#include "Screens/VaultTableView.h"

#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace hearthcore::screens {

QLTableView::QLTableView(QWidget *parent) : QTableView(parent) { setTabKeyNavigation(false); }

void QLTableView::mousePressEvent(QMouseEvent *event) {
    const int row = rowAt(int(event->position().y()));
    QTableView::mousePressEvent(event);
    if (row == -1) return;
    if (auto delegate = delegate_.lock()) delegate->tableViewDidClickTableRow(*this, row);
}

bool QLTableView::event(QEvent *event) {
    // Tab and Shift-Tab leave the table, whatever the delegate would say.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            const bool next = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
            if (window()) focusNextPrevChild(next);
            return true;
        }
    }
    return QTableView::event(event);
}

void QLTableView::keyPressEvent(QKeyEvent *event) {
    if (auto delegate = delegate_.lock(); delegate && delegate->tableViewDidReceiveKey(*this, *event)) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void QLTableView::focusInEvent(QFocusEvent *event) {
    QTableView::focusInEvent(event);
    if (auto delegate = delegate_.lock()) delegate->tableViewWillBecomeFirstResponder(*this);
}

VaultItemHeaderTableCellView::VaultItemHeaderTableCellView(QWidget *parent)
    : QWidget(parent), headerLabel_(new QLabel(this)), bottomDivider_(new QFrame(this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 6, 14, 0);
    QFont font = headerLabel_->font();
    font.setBold(true);
    headerLabel_->setFont(font);
    bottomDivider_->setFrameShape(QFrame::HLine);
    bottomDivider_->setFixedHeight(1);
    layout->addWidget(headerLabel_);
    layout->addWidget(bottomDivider_);
}

}  // namespace hearthcore::screens
