#include "Hearthcore/Core/Platform/DesktopNotifications.h"

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Platform/BusConnection.h"

namespace hearthcore {

namespace {

constexpr const char *kNotificationsName = "org.freedesktop.Notifications";
constexpr const char *kNotificationsPath = "/org/freedesktop/Notifications";
constexpr const char *kNotificationsInterface = "org.freedesktop.Notifications";
// The screen savers whose ActiveChanged(true) means the screen is locked; the bus name is also the interface.
constexpr const char *kScreenSavers[] = {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"};
// What a click on the notification's body invokes.
constexpr const char *kDefaultAction = "default";
constexpr auto kConnectTimeout = std::chrono::seconds(5);

// The text with every byte that does not start well-formed UTF-8 replaced by U+FFFD; a NUL, which a D-Bus
// string cannot hold, ends it.
std::string validUtf8(const std::string &text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
    gchar *valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out(valid);
    g_free(valid);
    return out;
}

}  // namespace

DesktopNotificationCenter::Delegate::~Delegate() = default;
DesktopNotificationCenter::~DesktopNotificationCenter() = default;

// Everything but the delegate, the identifier counter and the connection's facts is touched only on the centre's
// own thread.
struct FreedesktopNotificationCenter::State {
    std::mutex mutex;
    std::weak_ptr<Delegate> delegate;
    std::atomic<Id> nextId{1};
    std::atomic<bool> connected{false};
    std::string busName;  // set before `connected`
    std::string appName;
    GCancellable *cancellable = g_cancellable_new();
    GDBusConnection *connection = nullptr;
    std::unique_ptr<BusSignals> signals;
    std::map<Id, guint32> shown;  // our identifier -> the server's
    std::set<Id> awaitingReply;
    std::set<Id> closeOnReply;

    ~State() {
        if (connection) g_object_unref(connection);
        g_object_unref(cancellable);
    }

    std::shared_ptr<Delegate> currentDelegate() {
        std::lock_guard lock(mutex);
        return delegate.lock();
    }

    void close(guint32 serverId) {
        g_dbus_connection_call(connection, kNotificationsName, kNotificationsPath, kNotificationsInterface,
                               "CloseNotification", g_variant_new("(u)", serverId), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                               cancellable, nullptr, nullptr);
    }

    void forget(guint32 serverId) {
        std::erase_if(shown, [serverId](const auto &entry) { return entry.second == serverId; });
    }

    void onSignal(std::string_view name, GVariant *parameters) {
        if (name == "ActiveChanged" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) {
            gboolean active = FALSE;
            g_variant_get(parameters, "(b)", &active);
            if (auto d = currentDelegate()) d->screenLockChanged(active != FALSE);
        } else if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
            guint32 serverId = 0;
            const gchar *action = nullptr;
            g_variant_get(parameters, "(u&s)", &serverId, &action);
            if (std::string_view(action) != kDefaultAction) return;
            for (const auto &[id, server] : shown) {
                if (server != serverId) continue;
                if (auto d = currentDelegate()) d->didActivate(id);
                return;
            }
        } else if (name == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
            guint32 serverId = 0;
            guint32 reason = 0;
            g_variant_get(parameters, "(uu)", &serverId, &reason);
            forget(serverId);
        }
    }
};

namespace {

using State = FreedesktopNotificationCenter::State;
using Id = DesktopNotificationCenter::Id;

struct NotifyCall {
    State *state;
    Id id;
};

void onNotifyReply(GObject *source, GAsyncResult *result, gpointer data) {
    std::unique_ptr<NotifyCall> call(static_cast<NotifyCall *>(data));
    State *state = call->state;
    GError *error = nullptr;
    GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    state->awaitingReply.erase(call->id);
    const bool closeNow = state->closeOnReply.erase(call->id) > 0;
    if (reply == nullptr) {
        if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            QL_LOG_WARNING("Notification not shown: {}", error ? error->message : "unknown error");
        }
        if (error) g_error_free(error);
        return;
    }
    guint32 serverId = 0;
    if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(u)"))) g_variant_get(reply, "(u)", &serverId);
    g_variant_unref(reply);
    if (serverId == 0) return;
    if (closeNow) {
        state->close(serverId);
        return;
    }
    state->shown[call->id] = serverId;
    if (auto delegate = state->currentDelegate()) delegate->didDeliver(call->id);
}

}  // namespace

FreedesktopNotificationCenter::FreedesktopNotificationCenter() : state_(std::make_shared<State>()) {}

std::shared_ptr<FreedesktopNotificationCenter> FreedesktopNotificationCenter::create(std::string appName) {
    std::shared_ptr<FreedesktopNotificationCenter> center(new FreedesktopNotificationCenter());
    State *state = center->state_.get();
    state->appName = std::move(appName);
    center->loop_ = std::make_unique<GLibLoopThread>(
        [state] {
            std::string error;
            state->connection = connectToBus(BusKind::session, kConnectTimeout, error);
            if (state->connection == nullptr) {
                QL_LOG_DEBUG("No session bus for desktop notifications: {}", error);
                return;
            }
            state->signals = std::make_unique<BusSignals>(state->connection);
            // Only the current owner of a name speaks for it.
            const auto onSignal = [state](const char *member, GVariant *parameters) {
                state->onSignal(member, parameters);
            };
            for (const char *signal : {"ActionInvoked", "NotificationClosed"})
                state->signals->subscribe(kNotificationsName, kNotificationsInterface, signal, kNotificationsPath,
                                          onSignal);
            for (const char *saver : kScreenSavers)
                state->signals->subscribe(saver, saver, "ActiveChanged", nullptr, onSignal);
            state->busName = g_dbus_connection_get_unique_name(state->connection);
            state->connected = true;
        },
        [state] {
            g_cancellable_cancel(state->cancellable);
            state->signals.reset();
            if (state->connection) g_dbus_connection_close(state->connection, nullptr, nullptr, nullptr);
        });
    return center;
}

// The loop ends (and with it every report) before the state goes.
FreedesktopNotificationCenter::~FreedesktopNotificationCenter() {
    loop_.reset();
}

bool FreedesktopNotificationCenter::isConnected() const {
    return state_->connected;
}

std::string FreedesktopNotificationCenter::busName() const {
    return state_->connected ? state_->busName : std::string();
}

void FreedesktopNotificationCenter::setDelegate(std::weak_ptr<Delegate> delegate) {
    std::lock_guard lock(state_->mutex);
    state_->delegate = std::move(delegate);
}

DesktopNotificationCenter::Id FreedesktopNotificationCenter::deliver(const DesktopNotification &given) {
    const Id id = state_->nextId++;
    if (!state_->connected) return id;
    State *state = state_.get();
    // D-Bus strings must be UTF-8: texts made from outside input (a message, an item's name) are mended first,
    // each bad byte becoming U+FFFD, so that the call is never refused.
    DesktopNotification notification{validUtf8(given.title), validUtf8(given.body), validUtf8(given.imagePath)};
    loop_->run([state, id, notification] {
        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        g_variant_builder_add(&actions, "s", kDefaultAction);
        g_variant_builder_add(&actions, "s", "Open");
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        if (!notification.imagePath.empty()) {
            g_variant_builder_add(&hints, "{sv}", "image-path", g_variant_new_string(notification.imagePath.c_str()));
        }
        state->awaitingReply.insert(id);
        // The call goes out on GIO's own worker; its reply is waited for at most GIO's 25 s.
        g_dbus_connection_call(
            state->connection, kNotificationsName, kNotificationsPath, kNotificationsInterface, "Notify",
            g_variant_new("(susssasa{sv}i)", state->appName.c_str(), 0u, "", notification.title.c_str(),
                          notification.body.c_str(), &actions, &hints, -1),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, state->cancellable, onNotifyReply,
            new NotifyCall{state, id});
    });
    return id;
}

void FreedesktopNotificationCenter::removeDelivered(Id notification) {
    if (!state_->connected) return;
    State *state = state_.get();
    loop_->run([state, notification] {
        if (const auto found = state->shown.find(notification); found != state->shown.end()) {
            state->close(found->second);
            state->shown.erase(found);
        } else if (state->awaitingReply.contains(notification)) {
            state->closeOnReply.insert(notification);
        }
    });
}

void FreedesktopNotificationCenter::removeAllDelivered() {
    if (!state_->connected) return;
    State *state = state_.get();
    loop_->run([state] {
        for (const auto &[id, server] : state->shown) state->close(server);
        state->shown.clear();
        state->closeOnReply.insert(state->awaitingReply.begin(), state->awaitingReply.end());
    });
}

}  // namespace hearthcore
