// The small icon button beside a field (copy, reveal or hide, delete, invalid code) and the caption bubble it
// shows while the pointer is over it. The bubble is a tool-tip window that never takes focus or activation;
// a press changes the caption and may close the bubble at once, after a delay, or toggle two states.
#pragma once

#include <QMetaObject>
#include <QPointF>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "Hearthcore/Desktop/Controls/Buttons.h"

class QLabel;

namespace hearthcore {
class Timer;
}

namespace hearthcore::desktop {

enum class TooltipType { copy, reveal, delete_, error };

struct TooltipDismissStyle {
    enum class Kind { dismissWhenPressedAfterDelay, none, toggle, dismissWhenPressed };
    Kind kind = Kind::none;
    double delay = 0.0;  // seconds, for dismissWhenPressedAfterDelay
    friend bool operator==(const TooltipDismissStyle &, const TooltipDismissStyle &) = default;
};

// What a type of button shows and does.
struct TooltipTypeInfo {
    QString normalText;
    QString pressedText;
    TooltipDismissStyle dismissStyle;
    QString icon;
    QString toggledIcon;
    bool tinted = true;
};
TooltipTypeInfo tooltipTypeInfo(TooltipType type);

// The kit's own drawings of the tool-tip icons, by name ("actionCopyToClipboard", "actionReveal",
// "actionHide", "trash", "error-indicator", "magnifier", "gear"); none for another name.
std::optional<QImage> kitIcon(const QString &name);

class TooltipClickDelegate {
public:
    virtual ~TooltipClickDelegate();
    virtual void tooltipClicked(TooltipType type) = 0;
};

// The caption bubble: the label inset 4, 8, 4, 8 with 3 points below for the pointer.
class TooltipView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPointerHeight = 3;
    explicit TooltipView(QWidget *parent = nullptr);
    QLabel &label() { return *label_; }
    QString text() const;
    void setText(const QString &text);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *label_;
};

class QLTooltipButton : public QLButton {
    Q_OBJECT

public:
    static constexpr int kWidth = 24;

    explicit QLTooltipButton(std::optional<TooltipType> type, std::shared_ptr<TooltipClickDelegate> delegate = {},
                             QWidget *parent = nullptr);
    ~QLTooltipButton() override;

    TooltipDismissStyle dismissStyle;
    std::pair<QString, QString> texts{"Text", "Pressed!"};
    QPointF popUpOffset;
    std::optional<TooltipType> tooltipType() const { return type_; }

    void resetToggleState() { toggleStateOn_ = false; }
    bool isToggleStateOn() const { return toggleStateOn_; }

    // The bubble's window while it is open (a tool-tip window that accepts no focus), else none.
    QWidget *popupWindow() const { return popup_ && popup_->isVisible() ? popup_ : nullptr; }
    TooltipView *tooltipView() const { return tooltipView_; }
    // The name of the icon shown last.
    const QString &iconName() const { return iconName_; }
    // How many application-deactivation observers the button holds (one, once it has been shown).
    std::size_t deactivationObserverCount() const { return observers_.size(); }

    void openBubble();
    void closeBubble();

protected:
    void updateLayer() override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void buttonPressed();
    void placeBubble();
    void updateIcon();
    // The caption of what a press does now ("Copy", "Reveal" or "Hide"), for screen readers.
    void updateAccessibleName();

    std::optional<TooltipType> type_;
    std::shared_ptr<TooltipClickDelegate> delegate_;
    TooltipView *tooltipView_ = nullptr;  // owned by the popup window while one exists
    QWidget *popup_ = nullptr;
    std::unique_ptr<Timer> dismissTimer_;
    std::vector<QMetaObject::Connection> observers_;
    bool toggleStateOn_ = false;
    bool needsIconUpdate_ = true;
    QString iconName_;
};

}  // namespace hearthcore::desktop
