#include "Quenlock/Screens/Common/WindowController.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindowStateChangeEvent>
#include <algorithm>

#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/System/Runtime.h"
#include "Quenlock/Screens/Common/TransitionAnimator.h"

namespace quenlock {

using hearthcore::desktop::QLWindow;

WindowFrames::~WindowFrames() = default;

std::optional<QRect> MemoryWindowFrames::frame(const std::string &name) const {
    const auto found = frames_.find(name);
    if (found == frames_.end()) return std::nullopt;
    return found->second;
}

namespace {
constexpr int kFrameLimit = 1 << 16;
std::string frameKey(const std::string &name) {
    return "NSWindow Frame " + name;
}
}  // namespace

std::optional<QRect> PreferenceWindowFrames::frame(const std::string &name) const {
    const auto read = suite_.get(frameKey(name));
    if (read.status != hearthcore::PreferencesStatus::success || !read.value.is_object()) return std::nullopt;
    int values[4];
    const char *names[] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        const auto found = read.value.find(names[i]);
        if (found == read.value.end() || !found->is_number_integer()) return std::nullopt;
        const auto value = found->get<std::int64_t>();
        if (value <= -kFrameLimit || value >= kFrameLimit) return std::nullopt;
        values[i] = static_cast<int>(value);
    }
    if (values[2] <= 0 || values[3] <= 0) return std::nullopt;
    return QRect(values[0], values[1], values[2], values[3]);
}

void PreferenceWindowFrames::save(const std::string &name, const QRect &frame) {
    suite_.set(frameKey(name),
               {{"x", frame.x()}, {"y", frame.y()}, {"width", frame.width()}, {"height", frame.height()}});
}

bool isFrameReachable(const QRect &frame, const std::vector<QRect> &screens) {
    if (frame.width() <= 0 || frame.height() <= 0) return false;
    // The strip a user grabs to move the window: its top 30 points, of which at least 60 across (or the
    // whole width of a narrower window) must be on one screen.
    const QRect strip(frame.left(), frame.top(), frame.width(), std::min(30, frame.height()));
    const int needed = std::min(60, frame.width());
    return std::any_of(screens.begin(), screens.end(), [&](const QRect &screen) {
        const QRect seen = strip.intersected(screen);
        return seen.width() >= needed && seen.height() > 0;
    });
}

WindowController::WindowController(std::unique_ptr<QLWindow> window, Environment environment)
    : QLWindowController(std::move(window)), environment_(std::move(environment)) {
    if (!environment_.screens) {
        environment_.screens = [] {
            std::vector<QRect> areas;
            if (QScreen *primary = QGuiApplication::primaryScreen()) areas.push_back(primary->availableGeometry());
            for (QScreen *screen : QGuiApplication::screens()) {
                if (screen != QGuiApplication::primaryScreen()) areas.push_back(screen->availableGeometry());
            }
            return areas;
        };
    }
    if (QLWindow *w = this->window()) w->installEventFilter(this);
}

WindowController::~WindowController() {
    sleepRegistration_.reset();
    wakeRegistration_.reset();
    detachPushedViews();
}

void WindowController::detachPushedViews() {
    // A pushed screen's view sits inside the screen beneath it; taken out, each view goes with its own
    // controller instead of with another screen's view.
    for (size_t i = 1; i < stack_.size(); ++i) {
        if (QWidget *view = stack_[i]->viewIfLoaded()) {
            view->hide();
            view->setParent(nullptr);
        }
    }
}

WindowController::Screen WindowController::contentViewController() const {
    return window() ? window()->contentViewController() : nullptr;
}

WindowController::Screen WindowController::topScreen() const {
    return stack_.empty() ? contentViewController() : stack_.back();
}

ViewController *WindowController::topAppScreen() const {
    const Screen top = topScreen();
    return top ? qobject_cast<ViewController *>(top.get()) : nullptr;
}

void WindowController::setResizable(bool resizable) {
    resizable_ = resizable;
    QLWindow *w = window();
    if (!w) return;
    if (resizable) {
        w->setMinimumSize(0, 0);
        w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        w->setFixedSize(w->size());
    }
}

void WindowController::setWindowFrame(const QRect &frame) {
    QLWindow *w = window();
    if (!w) return;
    if (!resizable_) {
        w->setMinimumSize(0, 0);
        w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    w->setGeometry(frame);
    if (!resizable_) w->setFixedSize(frame.size());
}

void WindowController::applyResizability(hearthcore::desktop::ViewController &screen) {
    const auto *app = qobject_cast<ViewController *>(&screen);
    setResizable(!app || app->allowsWindowResizing());
}

void WindowController::setRootViewController() {
    const Screen content = contentViewController();
    auto *app = content ? qobject_cast<ViewController *>(content.get()) : nullptr;
    if (!app) return;
    stack_ = {content};
    applyResizability(*app);
}

void WindowController::fitWindow(hearthcore::desktop::ViewController &screen) {
    QLWindow *w = window();
    if (!w) return;
    switch (windowMode_) {
        case WindowMode::onboarding: {
            const QSize size = screen.view()->size();
            const auto screens = environment_.screens();
            if (!screens.empty()) {
                const QRect area = screens.front();
                setWindowFrame(QRect(area.x() + area.width() / 2 - size.width() / 2,
                                     area.y() + area.height() / 2 - size.height() / 2, size.width(), size.height()));
            } else {
                setWindowFrame(QRect(w->pos(), size));
            }
            break;
        }
        case WindowMode::subwindow:
            break;
        case WindowMode::defaultMode: {
            const auto saved = environment_.frames->frame(kMainWindowAutoSaveName);
            const auto screens = environment_.screens();
            if (saved && isFrameReachable(*saved, screens)) {
                setWindowFrame(*saved);
            } else if (!placed_ && !screens.empty()) {
                // Nothing saved to return to: the window opens in the middle of the main screen, not at its
                // corner.
                const QRect area = screens.front();
                setWindowFrame(QRect(area.x() + area.width() / 2 - w->width() / 2,
                                     area.y() + area.height() / 2 - w->height() / 2, w->width(), w->height()));
            }
            placed_ = true;
            // A screen that needs more room than the window has (the vault's three columns) widens the window to
            // it, so that nothing of the screen lies beyond the window's edge.
            if (const QSize needed = screen.view()->minimumSizeHint().expandedTo(screen.view()->minimumSize());
                w->width() < needed.width() || w->height() < needed.height())
                setWindowFrame(QRect(w->pos(), w->size().expandedTo(needed)));
            screen.view()->setGeometry(0, 0, w->width(), w->height());
            break;
        }
    }
}

void WindowController::pushViewController(const Screen &screen, bool animated) {
    if (!screen || !window()) return;
    applyResizability(*screen);
    fitWindow(*screen);
    if (animated && !stack_.empty()) {
        const Screen top = stack_.back();
        std::shared_ptr<hearthcore::desktop::PresentationAnimator> animator;
        if (auto *app = qobject_cast<ViewController *>(top.get())) animator = app->transitionAnimator();
        if (!animator) animator = std::make_shared<ViewControllerNavigationTransitionAnimator>();
        top->present(screen, std::move(animator));
        stack_.push_back(screen);
        return;
    }
    const Screen previous = topScreen();
    auto *previousScreen = previous ? qobject_cast<ViewController *>(previous.get()) : nullptr;
    auto *next = qobject_cast<ViewController *>(screen.get());
    if (previousScreen) previousScreen->transitionWillDisappear();
    if (next) next->transitionWillAppear();
    window()->setContentViewController(screen);
    detachPushedViews();
    stack_ = {screen};
    if (previousScreen) previousScreen->transitionDidDisappear();
    if (next) next->transitionDidAppear();
}

void WindowController::popViewController() {
    if (stack_.size() < 2) return;
    const Screen top = stack_.back();
    top->dismiss();
    stack_.pop_back();
}

void WindowController::registerForSleepEvents(hearthcore::SystemSleepMonitor &monitor) {
    sleepRegistration_.reset();
    wakeRegistration_.reset();
    // The monitor calls on a thread of its own; the screens hear of it on the main queue.
    QPointer<WindowController> self(this);
    sleepRegistration_ = monitor.onSleep([self] {
        hearthcore::Queue::main()->async([self] {
            if (self) self->forwardSleep();
        });
    });
    wakeRegistration_ = monitor.onWake([self] {
        hearthcore::Queue::main()->async([self] {
            if (self) self->forwardWake();
        });
    });
}

void WindowController::forwardSleep() {
    if (auto *top = topAppScreen()) top->systemWillSleep();
}
void WindowController::forwardWake() {
    if (auto *top = topAppScreen()) top->systemDidWake();
}
void WindowController::forwardMiniaturize() {
    if (auto *top = topAppScreen()) top->hostWindowDidMiniaturize();
}
void WindowController::forwardDeminiaturize() {
    if (auto *top = topAppScreen()) top->hostWindowDidDeminiaturize();
}
void WindowController::forwardWindowWillClose() {
    if (auto *top = topAppScreen()) top->hostWindowWillClose();
}

void WindowController::saveFrame() {
    frameSaveScheduled_ = false;
    if (window() && !frameAutosaveName_.empty() && !window()->isMinimized()) {
        environment_.frames->save(frameAutosaveName_, window()->geometry());
    }
}

void WindowController::windowWillClose(QLWindow &window) {
    if (frameSaveScheduled_) saveFrame();
    forwardWindowWillClose();
    QLWindowController::windowWillClose(window);
}

bool WindowController::eventFilter(QObject *watched, QEvent *event) {
    // A window in its destruction (an attached one goes with its owner) is no longer a QLWindow: its events
    // then are let be, without reading the window pointer as one.
    auto *shown = qobject_cast<QLWindow *>(watched);
    if (shown && shown == window()) {
        if (event->type() == QEvent::WindowStateChange) {
            const bool minimized = shown->isMinimized();
            if (minimized != minimized_) {
                minimized_ = minimized;
                if (minimized) {
                    forwardMiniaturize();
                } else {
                    forwardDeminiaturize();
                }
            }
        } else if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && shown->isVisible() &&
                   !frameAutosaveName_.empty() && !frameSaveScheduled_) {
            // A drag moves the window many times a second: its frame is written once it has come to rest.
            frameSaveScheduled_ = true;
            QPointer<WindowController> self(this);
            hearthcore::Queue::main()->asyncLater(
                0.5,
                [self] {
                    if (self) self->saveFrame();
                },
                hearthcore::desktop::uiClock());
        }
    }
    return QLWindowController::eventFilter(watched, event);
}

}  // namespace quenlock
