#include "Hearthcore/Screens/List/VaultTableView.h"

#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "Hearthcore/Desktop/Views/ViewAdditions.h"

namespace hearthcore::screens {

QLTableView::QLTableView(QWidget *parent) : QTableView(parent) {
    setTabKeyNavigation(false);
}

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
    // The label takes the row's height less the top margin and the divider.
    layout->setContentsMargins(14, 4, 14, 0);
    layout->setSpacing(0);
    QFont font = headerLabel_->font();
    font.setBold(true);
    headerLabel_->setFont(font);
    desktop::makeDivider(*bottomDivider_);
    layout->addWidget(headerLabel_);
    layout->addWidget(bottomDivider_);
}

}  // namespace hearthcore::screens
