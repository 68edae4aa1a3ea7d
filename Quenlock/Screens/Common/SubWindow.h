// Sub-windows: small titled windows that belong to the main window and show one screen or a short stack of
// them (the backup kit, a new device, the import, a change of e-mail or password, the feedback form). One is
// either modal (show() runs a loop until it closes) or attached (a window of its owner, kept above it). Its
// owner keeps it in its list until it closes, and hears of the close through the delegate; an owner may let
// the window go as soon as it hears of it. One that has the keyboard gives it back to its owner as it closes,
// since no window manager may be there to do so.
#pragma once

#include <QEventLoop>
#include <QPointer>
#include <QString>
#include <memory>

#include "Hearthcore/Desktop/Views/BaseViews.h"
#include "Hearthcore/Desktop/Windows/WindowSystem.h"
#include "Quenlock/Screens/Common/WindowController.h"

namespace quenlock {

class SubWindowController;

class SubWindowControllerDelegate {
public:
    virtual ~SubWindowControllerDelegate();
    // May come twice for one closing window; removing one that is not there does nothing.
    virtual void removeModalWindowController(SubWindowController &controller) = 0;
};

// A content view that takes the focus and passes released keys to its window, so Escape closes a modal
// sub-window whatever has the focus inside it.
class SubWindowView : public hearthcore::desktop::ColoredView {
    Q_OBJECT

public:
    explicit SubWindowView(QWidget *parent = nullptr);

protected:
    void keyReleaseEvent(QKeyEvent *event) override;
};

class SubWindow : public hearthcore::desktop::QLWindow {
    Q_OBJECT

public:
    SubWindow();
    ~SubWindow() override;

    QWidget *ownerWindow() const { return ownerWindow_; }
    void setOwnerWindow(QWidget *owner) { ownerWindow_ = owner; }
    bool isModal() const { return isModal_; }
    void setModal(bool modal) { isModal_ = modal; }

    // Centred on the owner's frame, keeping its size; without an owner on the main screen.
    void center();
    // Ends the modal loop with the code (when modal), closes, then tells the controller's delegate (once more:
    // the close has told it already) unless the window has gone with the close.
    void close(int returnCode = 0);
    // Runs until close(): its code, 0 when closed otherwise.
    int runModal();

protected:
    void keyReleaseEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void endModal(int code);
    void giveOwnerTheKeyboard();

    QPointer<QWidget> ownerWindow_;
    bool isModal_ = false;
    QPointer<QEventLoop> modalLoop_;
};

class SubWindowController : public WindowController {
    Q_OBJECT

public:
    // A sub-window around `content` with the title: not resizable, not minimisable, the sub-windows' background
    // and frame name, the content the stack's only screen.
    SubWindowController(const std::shared_ptr<ViewController> &content, const QString &title,
                        Environment environment = {});
    ~SubWindowController() override;

    void setDelegate(SubWindowControllerDelegate *delegate) { subDelegate_ = delegate; }
    SubWindowControllerDelegate *delegate() const { return subDelegate_; }
    SubWindow *subWindow() const { return qobject_cast<SubWindow *>(window()); }

    // Modal: runs until the window closes and answers its code. Attached: shows the window above its owner,
    // gives it the keyboard and answers 0 at once. A window that is not yet shown is centred on the owner.
    int show(QWidget *owner, bool modal, hearthcore::desktop::WindowSystem *windows = nullptr);

    // The closing goes to the delegate; the screens get no closing hook.
    void windowWillClose(hearthcore::desktop::QLWindow &window) override;

private:
    SubWindowControllerDelegate *subDelegate_ = nullptr;
};

}  // namespace quenlock
