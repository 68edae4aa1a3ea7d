#include "Hearthcore/Core/Platform/BusConnection.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>

namespace hearthcore {

namespace {

// A path as a D-Bus address value: every byte but the ones the address syntax leaves as they are, escaped.
std::string escapedAddressValue(const std::string &value) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : value) {
        if (g_ascii_isalnum(c) || c == '-' || c == '_' || c == '/' || c == '.' || c == '\\' || c == '*') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

constexpr const char *kBus = "org.freedesktop.DBus";
// Calls that never got their reply are forgotten, oldest first, beyond this many.
constexpr std::size_t kPendingCalls = 4096;

// Run by GIO's worker thread for every message, outgoing and incoming, in the connection's order.
struct ReplyCheck {
    std::mutex mutex;
    std::map<guint32, std::string> pending;     // our call's serial -> whom it went to
    std::map<guint32, std::string> ownerAsked;  // our GetNameOwner's serial -> the name asked about
    std::map<std::string, std::string> owners;  // well-known name -> its owner, as the bus told it

    static GDBusMessage *filter(GDBusConnection *, GDBusMessage *message, gboolean incoming, gpointer data) {
        return static_cast<ReplyCheck *>(data)->check(message, incoming != FALSE);
    }

    static std::string text(const char *value) { return value ? value : ""; }

    GDBusMessage *check(GDBusMessage *message, bool incoming) {
        const GDBusMessageType type = g_dbus_message_get_message_type(message);
        std::lock_guard lock(mutex);
        if (!incoming) {
            if (type != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
                (g_dbus_message_get_flags(message) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED))
                return message;
            const guint32 serial = g_dbus_message_get_serial(message);
            const std::string destination = text(g_dbus_message_get_destination(message));
            if (pending.size() >= kPendingCalls) pending.erase(pending.begin());
            pending[serial] = destination;
            GVariant *body = g_dbus_message_get_body(message);
            if (destination == kBus && text(g_dbus_message_get_member(message)) == "GetNameOwner" && body &&
                g_variant_is_of_type(body, G_VARIANT_TYPE("(s)"))) {
                const gchar *name = nullptr;
                g_variant_get(body, "(&s)", &name);
                if (ownerAsked.size() >= kPendingCalls) ownerAsked.erase(ownerAsked.begin());
                ownerAsked[serial] = name;
            }
            return message;
        }
        const std::string sender = text(g_dbus_message_get_sender(message));
        if (type == G_DBUS_MESSAGE_TYPE_SIGNAL) {
            GVariant *body = g_dbus_message_get_body(message);
            if (sender == kBus && text(g_dbus_message_get_member(message)) == "NameOwnerChanged" && body &&
                g_variant_is_of_type(body, G_VARIANT_TYPE("(sss)"))) {
                const gchar *name = nullptr, *before = nullptr, *after = nullptr;
                g_variant_get(body, "(&s&s&s)", &name, &before, &after);
                if (*after) {
                    owners[name] = after;
                } else {
                    owners.erase(name);
                }
            }
            return message;
        }
        if (type != G_DBUS_MESSAGE_TYPE_METHOD_RETURN && type != G_DBUS_MESSAGE_TYPE_ERROR) return message;
        const guint32 serial = g_dbus_message_get_reply_serial(message);
        const auto call = pending.find(serial);
        if (call == pending.end()) return message;
        const std::string &callee = call->second;
        bool fromCallee;
        if (callee.empty() || callee.front() == ':' || callee == kBus) {
            fromCallee = sender == (callee.empty() ? sender : callee);
        } else {
            // A name whose owner the bus has not told is taken from whoever it is (the bus names the owner it
            // starts for a call before that one can answer).
            const auto owner = owners.find(callee);
            fromCallee = owner == owners.end() || owner->second == sender;
        }
        const bool busInPlace = type == G_DBUS_MESSAGE_TYPE_ERROR && sender == kBus;
        if (!fromCallee && !busInPlace) {
            g_object_unref(message);
            return nullptr;
        }
        pending.erase(call);
        if (const auto asked = ownerAsked.find(serial); asked != ownerAsked.end()) {
            GVariant *body = g_dbus_message_get_body(message);
            if (type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN && body &&
                g_variant_is_of_type(body, G_VARIANT_TYPE("(s)"))) {
                const gchar *owner = nullptr;
                g_variant_get(body, "(&s)", &owner);
                owners[asked->second] = owner;
            }
            ownerAsked.erase(asked);
        }
        return message;
    }
};

}  // namespace

void takeRepliesOnlyFromTheirSenders(GDBusConnection *connection) {
    static const char *kMark = "ql-replies-from-their-senders";
    if (g_object_get_data(G_OBJECT(connection), kMark)) return;
    // The check lives exactly as long as the connection: its object data is freed as the connection is, on any
    // thread. (A filter's own free function runs later on the context the connection was made in, which may
    // no longer run by then: the check was left behind at exit.) No filter runs once the connection is gone.
    auto *check = new ReplyCheck();
    g_object_set_data_full(G_OBJECT(connection), kMark, check,
                           [](gpointer data) { delete static_cast<ReplyCheck *>(data); });
    g_dbus_connection_add_filter(connection, &ReplyCheck::filter, check, nullptr);
}

std::string busAddress(BusKind kind) {
    if (kind == BusKind::system) {
        const char *address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        return address && *address ? address : "unix:path=/var/run/dbus/system_bus_socket";
    }
    if (const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::string socket = std::string(runtime) + "/bus";
        struct stat st {};
        if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + escapedAddressValue(socket);
    }
    return {};
}

GDBusConnection *connectToBus(BusKind kind, std::chrono::milliseconds timeout, std::string &error) {
    const std::string address = busAddress(kind);
    if (address.empty()) {
        error = "the session names no bus";
        return nullptr;
    }
    struct Outcome {
        bool done = false;
        GDBusConnection *connection = nullptr;
        GError *error = nullptr;
    } outcome;
    GMainContext *context = g_main_context_ref_thread_default();
    GCancellable *cancellable = g_cancellable_new();
    g_dbus_connection_new_for_address(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable,
        [](GObject *, GAsyncResult *result, gpointer data) {
            auto *o = static_cast<Outcome *>(data);
            o->connection = g_dbus_connection_new_for_address_finish(result, &o->error);
            o->done = true;
        },
        &outcome);
    GSource *timer = g_timeout_source_new(static_cast<guint>(timeout.count()));
    g_source_set_callback(
        timer,
        [](gpointer c) -> gboolean {
            g_cancellable_cancel(static_cast<GCancellable *>(c));
            return G_SOURCE_REMOVE;
        },
        cancellable, nullptr);
    g_source_attach(timer, context);
    while (!outcome.done) g_main_context_iteration(context, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    g_object_unref(cancellable);
    g_main_context_unref(context);
    if (!outcome.connection) {
        error = g_error_matches(outcome.error, G_IO_ERROR, G_IO_ERROR_CANCELLED)
                    ? "the bus did not answer within " + std::to_string(timeout.count()) + " ms"
                    : std::string(outcome.error ? outcome.error->message : "unknown error");
        if (outcome.error) g_error_free(outcome.error);
        return nullptr;
    }
    // A private connection's end is told to its users; the process goes on.
    g_dbus_connection_set_exit_on_close(outcome.connection, FALSE);
    takeRepliesOnlyFromTheirSenders(outcome.connection);
    return outcome.connection;
}

struct BusSignals::Subscription {
    BusSignals *owner;
    std::string name;
    Handler handler;
};

BusSignals::BusSignals(GDBusConnection *connection)
    : connection_(static_cast<GDBusConnection *>(g_object_ref(connection))) {}

BusSignals::~BusSignals() {
    for (guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(connection_, id);
    for (guint id : watches_) g_bus_unwatch_name(id);
    g_object_unref(connection_);
}

void BusSignals::watch(const std::string &name) {
    if (owners_.count(name)) return;
    owners_[name] = "";
    watches_.push_back(g_bus_watch_name_on_connection(
        connection_, name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection *, const gchar *watched, const gchar *owner, gpointer self) {
            static_cast<BusSignals *>(self)->owners_[watched] = owner;
        },
        [](GDBusConnection *, const gchar *watched, gpointer self) {
            static_cast<BusSignals *>(self)->owners_[watched].clear();
        },
        this, nullptr));
}

void BusSignals::subscribe(const std::string &name, const char *interface, const char *member, const char *path,
                           Handler handler) {
    entries_.push_back(std::make_unique<Subscription>(Subscription{this, name, std::move(handler)}));
    Subscription *entry = entries_.back().get();
    // The owner is watched before the first signal can come.
    watch(name);
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        connection_, name.c_str(), interface, member, path && *path ? path : nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection *, const gchar *sender, const gchar *, const gchar *, const gchar *signal,
           GVariant *parameters, gpointer data) {
            auto *s = static_cast<Subscription *>(data);
            const auto owner = s->owner->owners_.find(s->name);
            if (sender == nullptr || owner == s->owner->owners_.end() || owner->second.empty() ||
                owner->second != sender)
                return;
            s->handler(signal, parameters);
        },
        entry, nullptr));
}

}  // namespace hearthcore
