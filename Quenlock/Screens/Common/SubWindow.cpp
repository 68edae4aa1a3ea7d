#include "Quenlock/Screens/Common/SubWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include "Hearthcore/Desktop/Controls/KeyTable.h"
#include "Hearthcore/Desktop/Style/Palette.h"

namespace quenlock {

using namespace hearthcore::desktop;

SubWindowControllerDelegate::~SubWindowControllerDelegate() = default;

SubWindowView::SubWindowView(QWidget *parent) : ColoredView(parent) {
    setFocusPolicy(Qt::StrongFocus);
}

void SubWindowView::keyReleaseEvent(QKeyEvent *event) {
    if (auto *window = qobject_cast<SubWindow *>(this->window())) {
        QCoreApplication::sendEvent(window, event);
        return;
    }
    ColoredView::keyReleaseEvent(event);
}

SubWindow::SubWindow() : QLWindow(Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
    setObjectName(QStringLiteral("subWindow"));
}

SubWindow::~SubWindow() {
    endModal(0);
}

void SubWindow::endModal(int code) {
    // The first end decides the loop's answer.
    QPointer<QEventLoop> loop = modalLoop_;
    modalLoop_ = nullptr;
    if (loop) loop->exit(code);
}

void SubWindow::center() {
    const QSize size = frameGeometry().size();
    if (ownerWindow_) {
        const QRect owner = ownerWindow_->frameGeometry();
        move(owner.x() + owner.width() / 2 - size.width() / 2, owner.y() + owner.height() / 2 - size.height() / 2);
        return;
    }
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2);
    }
}

void SubWindow::close(int returnCode) {
    if (isModal_) endModal(returnCode);
    // The owner is told last: letting the controller go there takes this window with it.
    const QPointer<SubWindow> self(this);
    QWidget::close();
    if (!self) return;
    if (auto *controller = dynamic_cast<SubWindowController *>(delegate())) {
        if (auto *owner = controller->delegate()) owner->removeModalWindowController(*controller);
    }
}

void SubWindow::giveOwnerTheKeyboard() {
    // The keyboard only: the owner is not raised, so another of the app's windows above it stays there.
    QWidget *owner = ownerWindow_;
    if (owner && owner->isVisible() && isActiveWindow()) owner->activateWindow();
}

int SubWindow::runModal() {
    QEventLoop loop;
    modalLoop_ = &loop;
    setWindowModality(Qt::ApplicationModal);
    const int code = loop.exec();
    modalLoop_ = nullptr;
    setWindowModality(Qt::NonModal);
    return code;
}

void SubWindow::keyReleaseEvent(QKeyEvent *event) {
    if (isModal_ && keyEventFor(*event) == KeyEvent::escape) {
        close(0);
        return;
    }
    QLWindow::keyReleaseEvent(event);
}

void SubWindow::closeEvent(QCloseEvent *event) {
    // Closed by its title bar or by the program: a modal loop ends with 0.
    if (isModal_) endModal(0);
    // Before the delegate hears of it: the window may go with that.
    giveOwnerTheKeyboard();
    QLWindow::closeEvent(event);
}

SubWindowController::SubWindowController(const std::shared_ptr<ViewController> &content, const QString &title,
                                         Environment environment)
    : WindowController(std::make_unique<SubWindow>(), std::move(environment)) {
    SubWindow *window = subWindow();
    window->setWindowTitle(title);
    window->setAutoFillBackground(true);
    QPalette colours = window->palette();
    colours.setColor(QPalette::Window, palette::qlSubWindowBackgroundColor());
    window->setPalette(colours);
    if (content) {
        window->resize(content->view()->size().isEmpty() ? QSize(480, 360) : content->view()->size());
        window->setContentViewController(content);
    }
    setWindowMode(WindowMode::subwindow);
    setFrameAutosaveName(kSubWindowAutoSaveName);
    setRootViewController();
}

SubWindowController::~SubWindowController() = default;

int SubWindowController::show(QWidget *owner, bool modal, WindowSystem *windows) {
    SubWindow *window = subWindow();
    if (!window) return 0;
    window->setOwnerWindow(owner);
    const bool place = !window->isVisible();
    if (place) window->center();
    window->setModal(modal);
    if (modal) {
        window->show();
        // Once more with the frame the window system has given it.
        if (place) window->center();
        return window->runModal();
    }
    // A window of its owner's: kept above it by the window manager.
    if (owner) {
        const QPoint at = window->pos();
        window->setParent(owner, window->windowFlags());
        window->move(at);
    }
    if (windows) {
        window->makeKeyAndOrderFront(*windows);
    } else {
        window->show();
        window->raise();
        window->activateWindow();
    }
    if (place) window->center();
    return 0;
}

void SubWindowController::windowWillClose(QLWindow &) {
    if (subDelegate_) subDelegate_->removeModalWindowController(*this);
}

}  // namespace quenlock
