// Popovers: a rounded, white, shadowed panel of its own that floats over the application's windows, showing a
// content view at a screen point the caller gives or that is worked out from a view on screen; the registry
// that holds the open popovers by name; and the controller of a floating window that closes as soon as it
// loses the keyboard.
//
// A popover's panel is a frameless tool window at the pop-up level. It never takes the keyboard or activates:
// the field the user types in keeps its focus while the popover shows under it. Placement works in y-up screen
// coordinates (origin at the primary screen's bottom-left), converted once when the panel is placed.
#pragma once

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Hearthcore/Desktop/Views/QLView.h"

namespace hearthcore {
class MessengerService;
class Timer;
}  // namespace hearthcore

namespace hearthcore::desktop {

class WindowSystem;

namespace geom {
// The bottom-left corner of a popover of `content` size hanging from a view whose frame on screen is
// `view`: centred under the view's middle, its top edge at the view's vertical middle raised by
// `verticalAdjustment`.
QPointF popoverOriginBelow(const QRectF &view, QSizeF content, double verticalAdjustment);
// Hanging below `position` (in the coordinates of a window whose screen frame is `window`), centred on it,
// its top edge 10 points above it.
QPointF popoverOriginInContainer(const QRectF &window, QPointF position, QSizeF content);
// A widget's frame in y-up screen coordinates.
QRectF screenFrame(const QWidget &widget);
// The height of the space screen coordinates live in (the primary screen's).
double screenSpaceHeight();
}  // namespace geom

class QLPopoverView : public QLView {
    Q_OBJECT

public:
    static constexpr double kFadeTime = 0.15;
    static constexpr const char *kFadeKey = "alpha-fade";

    explicit QLPopoverView(QWidget *parent = nullptr);
    ~QLPopoverView() override;

    // Shows `content` (which the popover takes into its tree) with the panel's bottom-left corner at `position`
    // on screen.
    void showPopover(QWidget *content, QPointF position);
    // Under the positioning view (see geom::popoverOriginBelow). Nothing at all happens when that view's
    // window is not on screen.
    void showPopover(QWidget *content, QWidget *positioningView, double verticalAdjustment);
    // Hanging from a point given in the coordinates of the container's window. A container whose window is
    // not on screen shows nothing, like the positioning-view form.
    void showPopover(QWidget *content, QWidget *containerView, QPointF positionInView);

    // Tears the panel down and calls closedCallback with the flag (also when nothing was shown).
    void closePopover(bool flag);
    // The "close" message: closes with false, whatever the text.
    void closeMessage(const std::string &message);
    // Fades out over 0.15 s; then the registry closes the popover under its name, with true.
    void animateFade();
    void closeFade();

    // Registers for "close" messages (popovers that screens place, not those the registry creates).
    void registerForCloseMessages(MessengerService &messenger);

    QPointer<QWidget> anchorView;  // kept for the owner
    bool mouseInView = false;      // kept for the owner
    double cornerRadius = 4.0;
    QColor backgroundColor{Qt::white};
    std::optional<std::string> popoverName;
    std::function<void(bool)> closedCallback = [](bool) {};

    QWidget *contentView() const { return content_; }
    QWidget *containingView() const { return containing_; }
    std::optional<QPointF> screenPosition() const { return screenPosition_; }
    // The panel while the popover is shown, else none.
    QWidget *parentWindow() const { return panel_; }
    bool isShown() const { return shown_; }
    bool isMouseInside() const { return mouseInside_; }
    bool hasClosingTimer() const;

    // Where the panel is placed and at which level; the Qt window system unless set.
    void setWindowSystem(WindowSystem *windows) { windows_ = windows; }

protected:
    void updateLayer() override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();
    WindowSystem &windows() const;

    QPointer<QWidget> content_;
    QPointer<QWidget> containing_;
    std::optional<QPointF> screenPosition_;
    QWidget *panel_ = nullptr;
    QPointer<QWidget> keyWindowBefore_;
    std::unique_ptr<Timer> closingTimer_;
    bool shown_ = false;
    bool mouseInside_ = false;
    WindowSystem *windows_ = nullptr;
    std::shared_ptr<QLPopoverView> messageReceiver_;  // a non-owning handle the messenger holds weakly
};

// The registry of open popovers by name. Main thread only.
class QLPopoverFactory {
public:
    // Creates a popover and registers it under the name. A popover already registered under that name is
    // closed first (its callback hears false), so no popover is ever left on screen out of reach.
    static std::shared_ptr<QLPopoverView> createPopover(const std::string &name,
                                                        std::function<void(bool)> closedCallback);
    // With toggleExisting and a popover open under the name: closes it (its callback hears true) and returns
    // none, for an anchor clicked again. Otherwise as above.
    static std::shared_ptr<QLPopoverView> createPopover(const std::string &name, bool toggleExisting,
                                                        std::function<void(bool)> closedCallback);
    static void closePopover(const std::string &name);
    static void closePopover(const std::string &name, bool toggle);
    static bool isActive(const std::string &name);
    static void closeAll();

    // The window system new popovers are placed through (none: the Qt one).
    static void setWindowSystem(WindowSystem *windows);

private:
    static std::map<std::string, std::shared_ptr<QLPopoverView>> &activePopovers();
};

class QLPopoverWindowController;

class QLPopoverWindowDelegate {
public:
    virtual ~QLPopoverWindowDelegate();
    virtual void popoverWindowControllerWillClose(QLPopoverWindowController &controller) = 0;
};

// Shows a window at the floating level, gives it the keyboard and closes it once it loses the keyboard; the
// delegate hears once that it closes.
class QLPopoverWindowController : public QObject {
    Q_OBJECT

public:
    explicit QLPopoverWindowController(QWidget *window, WindowSystem *windows = nullptr);
    ~QLPopoverWindowController() override;

    QWidget *window() const { return window_; }
    void setPopoverDelegate(const std::shared_ptr<QLPopoverWindowDelegate> &delegate) { delegate_ = delegate; }

    void showWindow();
    // The window stopped being the key window: it closes.
    void windowDidResignKey();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void windowWillClose();
    WindowSystem &windows() const;

    QPointer<QWidget> window_;
    WindowSystem *windows_;
    std::weak_ptr<QLPopoverWindowDelegate> delegate_;
    bool delegateTold_ = false;
};

}  // namespace hearthcore::desktop
