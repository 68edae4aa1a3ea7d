#include "HelperLoop.h"

#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "Core/Foundation/Log.h"
#include "Core/Foundation/Queue.h"
#include "Desktop/Runtime.h"
#include "Desktop/StopSignals.h"
#include "MWHTTP/Types.h"

namespace quenlockhelper {

namespace {

bool named(const char *variable) {
    const char *value = std::getenv(variable);
    return value && *value;
}

}  // namespace

// What stop() reaches from any thread, also after the loop object is gone.
struct HelperLoop::State {
    std::mutex mutex;
    QEventLoop *running = nullptr;
    bool stopRequested = false;
};

void HelperLoop::blockStopSignals() { hearthcore::desktop::blockStopSignals(); }

std::unique_ptr<QCoreApplication> HelperLoop::createApplication(int &argc, char **argv) {
    if (!named("QT_QPA_PLATFORM") && !named("DISPLAY") && !named("WAYLAND_DISPLAY")) {
        return std::make_unique<QCoreApplication>(argc, argv);
    }
    // A display that has gone (a session that ended, a stale variable) leaves the helper running without
    // windows instead of ending it.
    if (!named("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "xcb;offscreen", 1);
    auto app = std::make_unique<QApplication>(argc, argv);
    // The helper lives on when its last window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    return app;
}

bool HelperLoop::hasDisplay() {
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

HelperLoop::HelperLoop() : state_(std::make_shared<State>()) {
    signals_ = hearthcore::desktop::openStopSignalDescriptor();
}

HelperLoop::~HelperLoop() {
    hearthcore::Queue::main()->setPoster({});
    if (signals_ >= 0) ::close(signals_);
}

bool HelperLoop::isReady() const { return signals_ >= 0 && QCoreApplication::instance() != nullptr; }

void HelperLoop::attachMainQueue() {
    hearthcore::desktop::installMainQueuePoster();
    mwhttp::setDefaultDeliveryExecutor(
        [](std::function<void()> task) { hearthcore::Queue::main()->async(std::move(task)); });
    // Tasks queued before the poster existed.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { hearthcore::Queue::main()->runPending(); }, Qt::QueuedConnection);
}

void HelperLoop::stop() {
    std::lock_guard lock(state_->mutex);
    state_->stopRequested = true;
    if (!state_->running) return;
    // Queued behind the task that runs now, so that it ends first.
    QMetaObject::invokeMethod(
        state_->running,
        [state = state_] {
            std::lock_guard guard(state->mutex);
            if (state->running) state->running->exit(0);
        },
        Qt::QueuedConnection);
}

int HelperLoop::run() {
    QEventLoop loop;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopRequested) {
            state_->stopRequested = false;
            return 0;
        }
        state_->running = &loop;
    }
    int signal = 0;
    QSocketNotifier notifier(signals_, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
        if (const int received = hearthcore::desktop::readStopSignal(signals_)) {
            signal = received;
            loop.exit(0);
        }
    });
    loop.exec();
    notifier.setEnabled(false);
    std::lock_guard lock(state_->mutex);
    state_->running = nullptr;
    state_->stopRequested = false;
    return signal;
}

}  // namespace quenlockhelper
