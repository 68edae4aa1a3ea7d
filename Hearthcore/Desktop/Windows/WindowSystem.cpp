#include "Hearthcore/Desktop/Windows/WindowSystem.h"

#include <QApplication>
#include <QGuiApplication>

namespace hearthcore::desktop {

WindowSystem::~WindowSystem() = default;

QtWindowSystem::QtWindowSystem() {
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        stateConnection_ = QObject::connect(
            app, &QGuiApplication::applicationStateChanged,
            [this](Qt::ApplicationState s) { applicationActiveChanged.raise(s == Qt::ApplicationActive); });
    }
}

QtWindowSystem::~QtWindowSystem() {
    QObject::disconnect(stateConnection_);
}

QWidget *QtWindowSystem::keyWindow() const {
    return QApplication::activeWindow();
}

void QtWindowSystem::makeKeyAndOrderFront(QWidget *window) {
    if (!window) return;
    window->show();
    window->raise();
    window->activateWindow();
}

void QtWindowSystem::setLevel(QWidget *window, WindowLevel level) {
    if (!window) return;
    const bool shown = window->isVisible();
    Qt::WindowFlags flags = window->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, level != WindowLevel::normal);
    flags.setFlag(Qt::Tool, level == WindowLevel::popUp || flags.testFlag(Qt::Tool));
    window->setWindowFlags(flags);
    window->setProperty("quenlockWindowLevel", static_cast<int>(level));
    if (shown) window->show();  // changing the flags hides the window
}

WindowLevel QtWindowSystem::level(const QWidget *window) const {
    if (!window) return WindowLevel::normal;
    const QVariant stored = window->property("quenlockWindowLevel");
    if (stored.isValid()) return static_cast<WindowLevel>(stored.toInt());
    return window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) ? WindowLevel::floating : WindowLevel::normal;
}

bool QtWindowSystem::isApplicationActive() const {
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

}  // namespace hearthcore::desktop
