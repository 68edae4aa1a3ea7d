#include "QuenlockHelper/HelperLoop.h"

#include <dlfcn.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/System/Runtime.h"
#include "Hearthcore/Desktop/System/StopSignals.h"
#include "MWHTTP/Types.h"
#include "QuenlockHelper/Display/DisplayModule.h"

namespace quenlockhelper {

namespace {

bool named(const char *variable) {
    const char *value = std::getenv(variable);
    return value && *value;
}

// The display module once loaded; it stays loaded for the life of the process.
std::atomic<const display::Interface *> displayModule{nullptr};

// Why a display was named but the module could not give the windows (main thread only).
std::string &displayModuleProblemText() {
    static std::string text;
    return text;
}

// Loads the display module from the helper program's own folder (never from a folder the environment names);
// null, with `error` set, when it cannot be loaded or is not of this build's interface.
const display::Interface *loadDisplayModule(std::string &error) {
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        error = "the helper program's folder is unknown: " + ec.message();
        return nullptr;
    }
    const std::string path = (program.parent_path() / display::kModuleFileName).string();
    void *module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char *reason = ::dlerror();
        error = reason ? reason : path + ": cannot be loaded";
        return nullptr;
    }
    auto *entry = reinterpret_cast<QuenlockHelperDisplayEntryPoint *>(::dlsym(module, display::kEntryPointName));
    const display::Interface *interface = entry ? entry() : nullptr;
    if (interface == nullptr || interface->version != display::kInterfaceVersion) {
        error = path + " is not this helper's display module";
        // It stays loaded: the libraries it brought in (Qt Gui and Widgets, for a module of another build) have
        // registered themselves with Qt Core as they loaded, and unloading them would leave Qt Core pointing
        // into code that is gone.
        return nullptr;
    }
    return interface;
}

}  // namespace

// What stop() reaches from any thread, also after the loop object is gone.
struct HelperLoop::State {
    std::mutex mutex;
    QEventLoop *running = nullptr;
    bool stopRequested = false;
};

void HelperLoop::blockStopSignals() {
    hearthcore::desktop::blockStopSignals();
}

std::unique_ptr<QCoreApplication> HelperLoop::createApplication(int &argc, char **argv) {
    if (!named("QT_QPA_PLATFORM") && !named("DISPLAY") && !named("WAYLAND_DISPLAY")) {
        return std::make_unique<QCoreApplication>(argc, argv);
    }
    // The display libraries come with the module, so that a helper without a display never maps them.
    std::string error;
    const display::Interface *module = loadDisplayModule(error);
    if (module == nullptr) {
        displayModuleProblemText() = "the display module cannot be loaded: " + error;
        QL_LOG_WARNING("{}; running without windows", displayModuleProblemText());
        return std::make_unique<QCoreApplication>(argc, argv);
    }
    std::unique_ptr<QCoreApplication> app(module->createApplication(argc, argv));
    displayModule.store(module);
    return app;
}

const std::string &HelperLoop::displayModuleProblem() {
    return displayModuleProblemText();
}

std::function<std::unique_ptr<display::BrowserWindows>(const display::BrowserWindowsContext &)>
HelperLoop::browserWindowsMaker() {
    const display::Interface *module = displayModule.load();
    if (module == nullptr || !module->hasDisplay()) return {};
    return [module](const display::BrowserWindowsContext &context) { return module->makeBrowserWindows(context); };
}

std::shared_ptr<hearthcore::Pasteboard> HelperLoop::pasteboard() {
    const display::Interface *module = displayModule.load();
    if (module == nullptr || !module->hasDisplay()) return nullptr;
    return module->makePasteboard();
}

bool HelperLoop::hasDisplay() {
    const display::Interface *module = displayModule.load();
    return module != nullptr && module->hasDisplay();
}

HelperLoop::HelperLoop() : state_(std::make_shared<State>()) {
    signals_ = hearthcore::desktop::openStopSignalDescriptor();
}

HelperLoop::~HelperLoop() {
    hearthcore::Queue::main()->setPoster({});
    if (signals_ >= 0) ::close(signals_);
}

bool HelperLoop::isReady() const {
    return signals_ >= 0 && QCoreApplication::instance() != nullptr;
}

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
