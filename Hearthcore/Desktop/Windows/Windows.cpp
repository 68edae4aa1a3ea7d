#include "Hearthcore/Desktop/Windows/Windows.h"

#include <QCloseEvent>
#include <QEvent>

#include "Hearthcore/Desktop/Controls/KeyTable.h"
#include "Hearthcore/Desktop/Style/AppearanceProvider.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Desktop/Views/QLView.h"
#include "Hearthcore/Desktop/Windows/ViewController.h"
#include "Hearthcore/Desktop/Windows/WindowSystem.h"

namespace hearthcore::desktop {

QLWindowDelegate::~QLWindowDelegate() = default;
QLWindowControllerDelegate::~QLWindowControllerDelegate() = default;
QLMainWindowDelegate::~QLMainWindowDelegate() = default;
QLMainWindowDelegatable::~QLMainWindowDelegatable() = default;

QLMainWindowDelegatable *mainWindowDelegatable(QWidget &view) {
    auto *window = qobject_cast<QLWindow *>(view.window());
    return window ? dynamic_cast<QLMainWindowDelegatable *>(window->delegate()) : nullptr;
}

// ---- QLWindow

QLWindow::QLWindow(Qt::WindowFlags flags) : QWidget(nullptr, Qt::Window | flags) {}

QLWindow::~QLWindow() {
    // The content controller keeps its view: take it out before the window deletes its children.
    if (content_ && content_->viewIfLoaded()) content_->viewIfLoaded()->setParent(nullptr);
}

void QLWindow::makeKeyAndOrderFront(WindowSystem &windows) {
    if (canBecomeKeyWindow()) {
        windows.makeKeyAndOrderFront(this);
        return;
    }
    show();
    raise();
}

void QLWindow::setContentViewController(std::shared_ptr<ViewController> controller) {
    if (controller == content_) return;
    if (content_ && content_->viewIfLoaded() && content_->viewIfLoaded()->parentWidget() == this) {
        QLView *old = content_->viewIfLoaded();
        old->hide();
        old->setParent(nullptr);
    }
    content_ = std::move(controller);
    if (!content_) return;
    QLView *view = content_->view();
    view->setParent(this);
    view->setGeometry(rect());
    view->show();
}

void QLWindow::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (content_ && content_->viewIfLoaded() && content_->viewIfLoaded()->parentWidget() == this) {
        QLView *view = content_->viewIfLoaded();
        view->resize(size());
    }
    if (delegate_ && isVisible()) delegate_->windowDidResize(*this);
}

void QLWindow::moveEvent(QMoveEvent *event) {
    QWidget::moveEvent(event);
    if (delegate_ && isVisible()) delegate_->windowDidMove(*this);
}

void QLWindow::closeEvent(QCloseEvent *event) {
    QWidget::closeEvent(event);
    if (event->isAccepted() && delegate_) delegate_->windowWillClose(*this);
}

void QLWindow::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange) return;
    const bool active = isActiveWindow();
    if (wasActive_ && !active && delegate_) delegate_->windowDidResignKey(*this);
    if (!wasActive_ && active && isVisible() && delegate_) delegate_->windowDidUpdate(*this);
    wasActive_ = active;
}

bool QLWindow::event(QEvent *event) {
    if (passOnShortcutOverride(event)) return false;
    return QWidget::event(event);
}

QLSheet::QLSheet(Qt::WindowFlags flags) : QLWindow(flags | Qt::WindowDoesNotAcceptFocus) {}

PopupWindow::PopupWindow(Qt::WindowFlags flags) : QLWindow(flags) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

// ---- QLWindowController

QLWindowController::QLWindowController(std::unique_ptr<QLWindow> window) : window_(window.release()) {
    if (window_) window_->setDelegate(this);
}

QLWindowController::QLWindowController() = default;

QLWindowController::~QLWindowController() {
    if (window_) {
        if (window_->delegate() == this) window_->setDelegate(nullptr);
        delete window_.data();
    }
}

void QLWindowController::setWindow(std::unique_ptr<QLWindow> window) {
    if (window_ && window_.data() != window.get()) {
        if (window_->delegate() == this) window_->setDelegate(nullptr);
        delete window_.data();
    }
    window_ = window.release();
}

void QLWindowController::windowWillClose(QLWindow &) {
    if (delegate_) delegate_->windowControllerWillClose(*this);
}

// ---- SystemAppearanceMonitor

void SystemAppearanceMonitor::registerAppearance(AppearanceProvider &appearance) {
    subscription_ = appearance.darkModeChanged.addHandler(
        token_, [this](int &, const bool &dark) { handleAppearanceChanged(dark); });
    handleAppearanceChanged(appearance.isDarkMode());
}

void SystemAppearanceMonitor::handleAppearanceChanged(bool dark) {
    setDarkMode(dark);
}

}  // namespace hearthcore::desktop
