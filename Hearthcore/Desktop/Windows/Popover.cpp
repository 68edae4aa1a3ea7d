#include "Hearthcore/Desktop/Windows/Popover.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QScreen>
#include <vector>

#include "Hearthcore/Core/Engagement/MessengerService.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/System/Runtime.h"
#include "Hearthcore/Desktop/Views/Geometry.h"
#include "Hearthcore/Desktop/Views/PinLayout.h"
#include "Hearthcore/Desktop/Windows/WindowSystem.h"

namespace hearthcore::desktop {
namespace {

WindowSystem &qtWindows() {
    static QtWindowSystem windows;
    return windows;
}

WindowSystem *&factoryWindows() {
    static WindowSystem *windows = nullptr;
    return windows;
}

QSizeF sizeOf(const QWidget *content) {
    return content ? QSizeF(content->size()) : QSizeF();
}

}  // namespace

// --- placement

namespace geom {

QPointF popoverOriginBelow(const QRectF &view, QSizeF content, double verticalAdjustment) {
    return {view.x() + view.width() * 0.5 - content.width() * 0.5,
            view.y() + view.height() * 0.5 - content.height() + verticalAdjustment};
}

QPointF popoverOriginInContainer(const QRectF &window, QPointF position, QSizeF content) {
    return {window.x() + position.x() - content.width() * 0.5, window.y() + position.y() - content.height() + 10};
}

double screenSpaceHeight() {
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().height() : 0.0;
}

QRectF screenFrame(const QWidget &widget) {
    const QRectF global(widget.mapToGlobal(QPoint(0, 0)), QSizeF(widget.size()));
    return flipped(global, screenSpaceHeight());
}

}  // namespace geom

// --- the popover

QLPopoverView::QLPopoverView(QWidget *parent) : QLView(parent) {}

QLPopoverView::~QLPopoverView() {
    if (panel_) {
        setParent(nullptr);
        delete panel_;
    }
}

WindowSystem &QLPopoverView::windows() const {
    return windows_ ? *windows_ : qtWindows();
}

bool QLPopoverView::hasClosingTimer() const {
    return closingTimer_ != nullptr;
}

void QLPopoverView::showPopover(QWidget *content, QPointF position) {
    content_ = content;
    screenPosition_ = position;
    buildWindow();
}

void QLPopoverView::showPopover(QWidget *content, QWidget *positioningView, double verticalAdjustment) {
    if (!positioningView || !positioningView->window()->isVisible()) return;
    const QPointF origin =
        geom::popoverOriginBelow(geom::screenFrame(*positioningView), sizeOf(content), verticalAdjustment);
    screenPosition_ = origin;
    content_ = content;
    buildWindow();
}

void QLPopoverView::showPopover(QWidget *content, QWidget *containerView, QPointF positionInView) {
    if (!containerView || !containerView->window()->isVisible()) return;
    content_ = content;
    containing_ = containerView;
    screenPosition_ =
        geom::popoverOriginInContainer(geom::screenFrame(*containerView->window()), positionInView, sizeOf(content));
    buildWindow();
}

void QLPopoverView::buildWindow() {
    if (panel_) {
        // A popover shown again moves to a fresh panel.
        setParent(nullptr);
        delete panel_;
        panel_ = nullptr;
    }
    // A frameless tool window that never takes the keyboard or activates when shown.
    panel_ = new QWidget(
        nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
    panel_->setObjectName(QString::fromStdString(popoverName.value_or("popover")));
    panel_->setAttribute(Qt::WA_ShowWithoutActivating);
    panel_->setAttribute(Qt::WA_TranslucentBackground);
    panel_->setFocusPolicy(Qt::NoFocus);
    // Where a platform activates every window it shows, the keyboard goes straight back to the window that
    // had it.
    keyWindowBefore_ = QApplication::activeWindow();
    panel_->installEventFilter(this);
    setParent(panel_);
    snapAll(*this, *panel_);
    if (content_) {
        content_->setParent(this);
        snapAll(*content_, *this);
        content_->show();
    }
    const QSizeF size = sizeOf(content_);
    const QRectF frame(*screenPosition_, size);
    panel_->setGeometry(geom::flipped(frame, geom::screenSpaceHeight()).toRect());
    windows().setLevel(panel_, WindowLevel::popUp);
    shown_ = true;
    QLView::show();
    panel_->show();
}

void QLPopoverView::updateLayer() {
    Layer &l = layer();
    l.backgroundColor = backgroundColor;
    l.cornerRadius = cornerRadius;
    auto mask = std::make_shared<Layer>();
    mask->name = "outline";
    mask->bounds = l.bounds;
    mask->anchorPoint = QPointF(0, 0);
    mask->position = QPointF(0, 0);
    QPainterPath outline;
    outline.addRoundedRect(l.bounds, cornerRadius, cornerRadius);
    mask->path = outline;
    l.setMask(mask);
    l.shadowColor = colorFromHex("#B0B0B0");
    l.shadowOpacity = 1.0;
}

void QLPopoverView::closePopover(bool flag) {
    closingTimer_.reset();
    layer().removeAllAnimations();
    if (panel_) {
        QWidget *panel = panel_;
        panel_ = nullptr;
        setParent(nullptr);
        panel->close();
        delete panel;
    }
    shown_ = false;
    if (closedCallback) closedCallback(flag);
}

void QLPopoverView::closeMessage(const std::string &) {
    closePopover(false);
}

void QLPopoverView::animateFade() {
    closingTimer_ = std::make_unique<Timer>(Queue::main(), uiClock());
    QPointer<QLPopoverView> self(this);
    closingTimer_->start(kFadeTime, false, [self] {
        if (self) self->closeFade();
    });
    Animation fade = Animation::basic("opacity", std::nullopt, 0.0, kFadeTime);
    fade.holdingEnd();
    layer().add(std::move(fade), kFadeKey);
}

void QLPopoverView::closeFade() {
    if (popoverName) QLPopoverFactory::closePopover(*popoverName, true);
}

void QLPopoverView::registerForCloseMessages(MessengerService &messenger) {
    // The messenger keeps its receivers weakly; this handle lives as long as the popover.
    messageReceiver_ = std::shared_ptr<QLPopoverView>(this, [](QLPopoverView *) {});
    QPointer<QLPopoverView> self(this);
    messenger.registerReceiver<QLPopoverView, std::string>(messageReceiver_, "close",
                                                           [self](const std::string &message) {
                                                               if (self) self->closeMessage(message);
                                                           });
}

bool QLPopoverView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == panel_ && event->type() == QEvent::WindowActivate && keyWindowBefore_ && keyWindowBefore_ != panel_)
        keyWindowBefore_->activateWindow();
    return QLView::eventFilter(watched, event);
}

void QLPopoverView::enterEvent(QEnterEvent *event) {
    QLView::enterEvent(event);
    mouseInside_ = true;
}

void QLPopoverView::leaveEvent(QEvent *event) {
    QLView::leaveEvent(event);
    mouseInside_ = false;
}

// --- the registry

std::map<std::string, std::shared_ptr<QLPopoverView>> &QLPopoverFactory::activePopovers() {
    static std::map<std::string, std::shared_ptr<QLPopoverView>> popovers;
    return popovers;
}

void QLPopoverFactory::setWindowSystem(WindowSystem *windows) {
    factoryWindows() = windows;
}

std::shared_ptr<QLPopoverView> QLPopoverFactory::createPopover(const std::string &name,
                                                               std::function<void(bool)> closedCallback) {
    // The earlier popover of that name would otherwise stay on screen with nothing left to close it.
    closePopover(name, false);
    // A popover still registered when the program ends outlives the application object; widgets may not be
    // deleted then, so it is left to the process's end.
    std::shared_ptr<QLPopoverView> popover(new QLPopoverView, [](QLPopoverView *view) {
        if (QCoreApplication::instance()) delete view;
    });
    popover->setWindowSystem(factoryWindows());
    activePopovers()[name] = popover;
    popover->closedCallback = closedCallback ? std::move(closedCallback) : [](bool) {};
    popover->popoverName = name;
    return popover;
}

std::shared_ptr<QLPopoverView> QLPopoverFactory::createPopover(const std::string &name, bool toggleExisting,
                                                               std::function<void(bool)> closedCallback) {
    if (toggleExisting && activePopovers().count(name)) {
        closePopover(name, true);
        return nullptr;
    }
    return createPopover(name, std::move(closedCallback));
}

void QLPopoverFactory::closePopover(const std::string &name) {
    closePopover(name, false);
}

void QLPopoverFactory::closePopover(const std::string &name, bool toggle) {
    auto &popovers = activePopovers();
    const auto found = popovers.find(name);
    if (found == popovers.end()) return;
    // Unregistered before its callback runs, so a callback that opens a popover of the same name keeps it.
    std::shared_ptr<QLPopoverView> popover = found->second;
    popovers.erase(found);
    popover->closePopover(toggle);
}

bool QLPopoverFactory::isActive(const std::string &name) {
    return activePopovers().count(name) != 0;
}

void QLPopoverFactory::closeAll() {
    std::map<std::string, std::shared_ptr<QLPopoverView>> popovers;
    popovers.swap(activePopovers());
    for (auto &[name, popover] : popovers) popover->closePopover(false);
}

// --- the floating window

QLPopoverWindowDelegate::~QLPopoverWindowDelegate() = default;

QLPopoverWindowController::QLPopoverWindowController(QWidget *window, WindowSystem *windows)
    : window_(window), windows_(windows) {
    if (window_) window_->installEventFilter(this);
}

QLPopoverWindowController::~QLPopoverWindowController() {
    if (window_) window_->removeEventFilter(this);
}

WindowSystem &QLPopoverWindowController::windows() const {
    return windows_ ? *windows_ : qtWindows();
}

void QLPopoverWindowController::showWindow() {
    if (!window_) return;
    delegateTold_ = false;
    windows().setLevel(window_, WindowLevel::floating);
    windows().makeKeyAndOrderFront(window_);
}

void QLPopoverWindowController::windowDidResignKey() {
    if (window_) window_->close();
}

void QLPopoverWindowController::windowWillClose() {
    if (delegateTold_) return;
    delegateTold_ = true;
    if (auto delegate = delegate_.lock()) delegate->popoverWindowControllerWillClose(*this);
}

bool QLPopoverWindowController::eventFilter(QObject *watched, QEvent *event) {
    if (watched == window_) {
        if (event->type() == QEvent::WindowDeactivate)
            windowDidResignKey();
        else if (event->type() == QEvent::Close)
            windowWillClose();
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace hearthcore::desktop
