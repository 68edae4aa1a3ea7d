// The table of the item list and of the main app's side menu: row clicks, keys and gaining focus reported to
// a delegate, and Tab and Shift-Tab moving focus out of the table rather than between its cells. Also the
// section header row of the item list (a letter of the alphabetical groups, say).
#pragma once

#include <QLabel>
#include <QTableView>
#include <memory>

class QFrame;
class QKeyEvent;

namespace hearthcore::screens {

class QLTableView;

class QLTableViewDelegate {
public:
    virtual ~QLTableViewDelegate() = default;
    virtual void tableViewDidClickTableRow(QLTableView &, int /*row*/) {}
    // True when the delegate handled the key.
    virtual bool tableViewDidReceiveKey(QLTableView &, const QKeyEvent &) { return false; }
    virtual void tableViewWillBecomeFirstResponder(QLTableView &) {}
};

class QLTableView final : public QTableView {
    Q_OBJECT

public:
    explicit QLTableView(QWidget *parent = nullptr);
    // Held weakly.
    void setQlDelegate(std::weak_ptr<QLTableViewDelegate> delegate) { delegate_ = std::move(delegate); }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    bool event(QEvent *event) override;

private:
    std::weak_ptr<QLTableViewDelegate> delegate_;
};

class VaultItemHeaderTableCellView final : public QWidget {
    Q_OBJECT

public:
    explicit VaultItemHeaderTableCellView(QWidget *parent = nullptr);
    QLabel *headerLabel() const { return headerLabel_; }
    QFrame *bottomDividerView() const { return bottomDivider_; }

private:
    QLabel *headerLabel_;
    QFrame *bottomDivider_;
};

}  // namespace hearthcore::screens
