#include "Hearthcore/Core/Platform/DBusSleepMonitor.h"

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <utility>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Platform/BusConnection.h"

namespace hearthcore {

struct DBusSleepMonitor::State {
    std::mutex mutex;
    struct Entry {
        std::uint64_t id;
        bool wake;
        Handler handler;
    };
    std::vector<Entry> handlers;
    std::uint64_t nextId = 1;

    // The loop thread's own.
    std::vector<GDBusConnection *> connections;
    std::vector<std::unique_ptr<BusSignals>> signals;

    void fire(bool wake) {
        std::vector<Handler> snapshot;
        {
            std::lock_guard lock(mutex);
            for (const auto &entry : handlers) {
                if (entry.wake == wake) snapshot.push_back(entry.handler);
            }
        }
        for (const auto &handler : snapshot) handler();
    }
};

DBusSleepMonitor::DBusSleepMonitor() : state_(std::make_shared<State>()) {}

std::shared_ptr<DBusSleepMonitor> DBusSleepMonitor::create() {
    std::shared_ptr<DBusSleepMonitor> monitor(new DBusSleepMonitor());
    State *state = monitor->state_.get();
    monitor->loop_ = std::make_unique<GLibLoopThread>(
        [state] {
            // PrepareForSleep(true) and ActiveChanged(true) both carry one Boolean; false is the way back (the wake).
            const auto onSignal = [state](const char *member, GVariant *parameters) {
                if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
                gboolean starting = FALSE;
                g_variant_get(parameters, "(b)", &starting);
                QL_LOG_INFO("System signal {} {}", member, starting ? "started" : "ended");
                state->fire(!starting);
            };
            const auto signalsOn = [state](BusKind kind) -> BusSignals * {
                std::string error;
                GDBusConnection *connection = connectToBus(kind, std::chrono::seconds(5), error);
                if (!connection) {
                    // A missing bus is said once a process: it is a fact of the machine (a container has no system
                    // bus), and what needs it goes without.
                    static std::atomic<bool> said[2];
                    if (!said[kind == BusKind::system ? 0 : 1].exchange(true))
                        QL_LOG_INFO("No {} bus: {}", kind == BusKind::system ? "system" : "session", error);
                    return nullptr;
                }
                state->connections.push_back(connection);
                state->signals.push_back(std::make_unique<BusSignals>(connection));
                return state->signals.back().get();
            };
            if (BusSignals *system = signalsOn(BusKind::system))
                system->subscribe("org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                                  "/org/freedesktop/login1", onSignal);
            if (BusSignals *session = signalsOn(BusKind::session)) {
                for (const char *saver : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"})
                    session->subscribe(saver, saver, "ActiveChanged", nullptr, onSignal);
            }
        },
        [state] {
            state->signals.clear();
            for (GDBusConnection *connection : state->connections) {
                g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
                g_object_unref(connection);
            }
            state->connections.clear();
        });
    return monitor;
}

DBusSleepMonitor::~DBusSleepMonitor() = default;

namespace {

class HandlerRegistration final : public Disposable {
public:
    HandlerRegistration(std::weak_ptr<DBusSleepMonitor::State> state, std::uint64_t id)
        : state_(std::move(state)), id_(id) {}
    void dispose() override {
        auto state = state_.lock();
        if (!state) return;
        std::lock_guard lock(state->mutex);
        std::erase_if(state->handlers, [this](const auto &entry) { return entry.id == id_; });
    }

private:
    std::weak_ptr<DBusSleepMonitor::State> state_;
    std::uint64_t id_;
};

}  // namespace

std::shared_ptr<Disposable> DBusSleepMonitor::add(bool wake, Handler handler) {
    std::lock_guard lock(state_->mutex);
    const std::uint64_t id = state_->nextId++;
    state_->handlers.push_back({id, wake, std::move(handler)});
    return std::make_shared<HandlerRegistration>(state_, id);
}

std::shared_ptr<Disposable> DBusSleepMonitor::onSleep(Handler handler) {
    return add(false, std::move(handler));
}

std::shared_ptr<Disposable> DBusSleepMonitor::onWake(Handler handler) {
    return add(true, std::move(handler));
}

}  // namespace hearthcore
