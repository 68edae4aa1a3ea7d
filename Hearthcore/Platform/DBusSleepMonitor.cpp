#include "Platform/DBusSleepMonitor.h"

#include <gio/gio.h>

#include <utility>

#include "Core/Foundation/Log.h"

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

namespace {

struct Subscription {
    GDBusConnection *connection;
    guint id;
};

// PrepareForSleep(true) and ActiveChanged(true) both carry one Boolean; false is the way back (the wake).
void onSignal(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *signal, GVariant *parameters,
              gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    gboolean starting = FALSE;
    g_variant_get(parameters, "(b)", &starting);
    QL_LOG_INFO("System signal {} {}", signal, starting ? "started" : "ended");
    static_cast<DBusSleepMonitor::State *>(data)->fire(!starting);
}

void subscribe(GBusType type, const char *sender, const char *interface, const char *member, const char *path,
               DBusSleepMonitor::State *state, std::vector<Subscription> &out) {
    GError *error = nullptr;
    GDBusConnection *connection = g_bus_get_sync(type, nullptr, &error);
    if (connection == nullptr) {
        QL_LOG_WARNING("No {} bus for {}: {}", type == G_BUS_TYPE_SYSTEM ? "system" : "session", member,
                       error ? error->message : "unknown error");
        if (error) g_error_free(error);
        return;
    }
    // The sender is the service's bus name, so only that service's signals arrive.
    guint id = g_dbus_connection_signal_subscribe(connection, sender, interface, member, path, nullptr,
                                                  G_DBUS_SIGNAL_FLAGS_NONE, onSignal, state, nullptr);
    out.push_back({connection, id});
}

}  // namespace

DBusSleepMonitor::DBusSleepMonitor() : state_(std::make_shared<State>()) {}

std::shared_ptr<DBusSleepMonitor> DBusSleepMonitor::create() {
    std::shared_ptr<DBusSleepMonitor> monitor(new DBusSleepMonitor());
    State *state = monitor->state_.get();
    auto subscriptions = std::make_shared<std::vector<Subscription>>();
    monitor->loop_ = std::make_unique<GLibLoopThread>(
        [state, subscriptions] {
            subscribe(G_BUS_TYPE_SYSTEM, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                      "/org/freedesktop/login1", state, *subscriptions);
            subscribe(G_BUS_TYPE_SESSION, "org.freedesktop.ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged",
                      nullptr, state, *subscriptions);
            subscribe(G_BUS_TYPE_SESSION, "org.gnome.ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged", nullptr,
                      state, *subscriptions);
        },
        [subscriptions] {
            for (const auto &s : *subscriptions) {
                g_dbus_connection_signal_unsubscribe(s.connection, s.id);
                g_object_unref(s.connection);
            }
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

std::shared_ptr<Disposable> DBusSleepMonitor::onSleep(Handler handler) { return add(false, std::move(handler)); }

std::shared_ptr<Disposable> DBusSleepMonitor::onWake(Handler handler) { return add(true, std::move(handler)); }

}  // namespace hearthcore
