// The drop-down alert: a banner with a title, a message and a close button that slides down from the top edge
// of the active window's content and slides back up, and is removed, when the button is pressed.
#pragma once

#include <QLabel>
#include <QPointer>
#include <memory>

#include "Hearthcore/Desktop/Animation/Transaction.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/Views/QLView.h"

namespace hearthcore::desktop {

class AlertView : public QLView {
    Q_OBJECT

public:
    static constexpr QSize kSize{400, 80};

    explicit AlertView(QWidget *parent = nullptr);
    ~AlertView() override;

    QString title = QStringLiteral("Something's Wrong!");
    QString message = QStringLiteral("Uh oh! An error occurred.");
    QString buttonTitle = QStringLiteral("OK");

    // Puts a new banner with these texts on the active window's content, or on `content`; none when there is
    // no window to show it on. The banner belongs to the content widget.
    AlertView *show();
    AlertView *show(QWidget *content);

    QLabel &titleLabel() { return *titleLabel_; }
    QLabel &messageLabel() { return *messageLabel_; }
    QLButton &closeButton() { return *closeButton_; }
    // The banner's origin in y-up content coordinates (what slides).
    double originY() const { return originY_.presented(); }

    void closeButtonPressed();

protected:
    void updateLayer() override;

private:
    void place();

    QLabel *titleLabel_;
    QLabel *messageLabel_;
    QLButton *closeButton_;
    AnimatedNumber originY_;
    double originX_ = 0;
};

}  // namespace hearthcore::desktop
