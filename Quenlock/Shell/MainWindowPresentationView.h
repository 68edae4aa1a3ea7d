// The overlay the vault screen lays over its item area, right of the sidebar, for a screen presented there
// (the achievements). It is hidden until a presentation shows it, and while shown no click or scroll reaches
// the views beneath it. Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "Hearthcore/Desktop/Windows/ViewController.h"

namespace quenlock {

class MainWindowPresentationView final : public QWidget {
    Q_OBJECT

public:
    explicit MainWindowPresentationView(QWidget *parent = nullptr);

    // The sidebar's width, where the overlay starts; the vault screen sets it before anything is presented.
    std::optional<int> menuWidth;
    // The controller whose view is presented; cleared when another presentation takes the overlay over.
    std::shared_ptr<hearthcore::desktop::ViewController> activeController;
    // The overlay's left edge in its parent.
    int leadingConstant() const { return leading_; }

    // Fills the overlay with `view` and shows it over the area right of the sidebar (the whole parent without a
    // sidebar width).
    void present(QWidget *view);
    // Hides the overlay and lets the presented view go.
    void dismiss();
    QWidget *presentedView() const { return presented_; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitToParent();

    int leading_ = 0;
    QPointer<QWidget> presented_;
};

}  // namespace quenlock
