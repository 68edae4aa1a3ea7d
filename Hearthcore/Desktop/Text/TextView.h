// The multi-line text view that sizes itself to its text between a minimum and a maximum size, and scrolls
// only once it reaches the maximum; Tab and Backtab can move the focus instead of editing. Its focused and
// unfocused targets hear of focus before the view itself takes or gives it up.
#pragma once

#include <QSizeF>
#include <QTextEdit>
#include <limits>

#include "Hearthcore/Desktop/Controls/TargetAction.h"

namespace hearthcore::desktop {

class QLTextView : public QTextEdit, public TargetActionable {
    Q_OBJECT

public:
    explicit QLTextView(QWidget *parent = nullptr);

    QSizeF minScrollSize{0, 0};
    QSizeF maxScrollSize{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    // Tab and Backtab move to the next or previous widget instead of inserting a tab.
    bool respondToTabs = false;

    QSizeF textInset() const { return inset_; }
    void setTextInset(QSizeF inset);

    // The laid-out text plus twice the inset, clamped: first to the minimum, then to the maximum (so the
    // maximum wins where a minimum exceeds it).
    QSizeF intrinsicSize() const;
    static QSizeF clampSize(QSizeF size, QSizeF minimum, QSizeF maximum);

    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool event(QEvent *event) override;

private:
    void resizeToText();
    QSizeF inset_{0, 0};
};

}  // namespace hearthcore::desktop
