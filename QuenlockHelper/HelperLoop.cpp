#include "HelperLoop.h"

#include <signal.h>
#include <sys/signalfd.h>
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
#include "MWHTTP/Types.h"

namespace quenlockhelper {

namespace {

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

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

void HelperLoop::blockStopSignals() {
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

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
    const sigset_t set = stopSignals();
    signals_ = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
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
        signalfd_siginfo info{};
        if (::read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            signal = static_cast<int>(info.ssi_signo);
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
