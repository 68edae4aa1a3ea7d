#include "Hearthcore/Desktop/Text/TextView.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

#include "Hearthcore/Desktop/Controls/KeyTable.h"
#include "Hearthcore/Desktop/Text/TextFields.h"

namespace hearthcore::desktop {

QLTextView::QLTextView(QWidget *parent) : QTextEdit(parent) {
    setFrameShape(QFrame::NoFrame);
    setAcceptRichText(false);
    followKitAppearance(*this);
    document()->setDocumentMargin(0);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(document(), &QTextDocument::contentsChanged, this, &QLTextView::resizeToText);
    resizeToText();
}

void QLTextView::setTextInset(QSizeF inset) {
    inset_ = inset;
    const int w = static_cast<int>(std::lround(inset.width()));
    const int h = static_cast<int>(std::lround(inset.height()));
    setViewportMargins(w, h, w, h);
    resizeToText();
}

QSizeF QLTextView::clampSize(QSizeF size, QSizeF minimum, QSizeF maximum) {
    double width = std::max(size.width(), minimum.width());
    double height = std::max(size.height(), minimum.height());
    width = std::min(width, maximum.width());
    height = std::min(height, maximum.height());
    return {width, height};
}

QSizeF QLTextView::intrinsicSize() const {
    // Lay the text out on a copy so that measuring never disturbs the view's own layout.
    std::unique_ptr<QTextDocument> measure(document()->clone());
    measure->setDocumentMargin(0);
    measure->setDefaultFont(font());
    // The copy carries the view's own text width (0 before the view is first laid out): measure unwrapped
    // first, then wrapped at the largest width the text may take.
    measure->setTextWidth(-1);
    const double widthLimit = maxScrollSize.width() - 2 * inset_.width();
    if (std::isfinite(widthLimit) && widthLimit > 0 && measure->idealWidth() > widthLimit) {
        measure->setTextWidth(widthLimit);
        measure->setTextWidth(std::min(widthLimit, measure->idealWidth()));
    }
    const QSizeF used(measure->idealWidth(), measure->size().height());
    const QSizeF size(used.width() + 2 * inset_.width(), used.height() + 2 * inset_.height());
    return clampSize(size, minScrollSize, maxScrollSize);
}

QSize QLTextView::sizeHint() const {
    const QSizeF size = intrinsicSize();
    return {static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))};
}

void QLTextView::resizeToText() {
    const QSize size = sizeHint();
    if (size != this->size()) setFixedSize(size);
    updateGeometry();
}

void QLTextView::focusInEvent(QFocusEvent *event) {
    notifyTargets(QLViewControlEvent::focused);
    QTextEdit::focusInEvent(event);
}

void QLTextView::focusOutEvent(QFocusEvent *event) {
    notifyTargets(QLViewControlEvent::unfocused);
    QTextEdit::focusOutEvent(event);
}

void QLTextView::keyPressEvent(QKeyEvent *event) {
    const auto selector = keyboardSelectorFor(event->key(), event->modifiers());
    if (selector == KeyboardSelector::Tab || selector == KeyboardSelector::BackTab) {
        if (respondToTabs) QAbstractScrollArea::focusNextPrevChild(selector == KeyboardSelector::Tab);
        event->accept();  // never a tab character
        return;
    }
    QTextEdit::keyPressEvent(event);
}

bool QLTextView::event(QEvent *event) {
    if (passOnShortcutOverride(event)) return false;
    // Tab reaches keyPressEvent instead of moving the focus on its own.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QTextEdit::event(event);
}

}  // namespace hearthcore::desktop
