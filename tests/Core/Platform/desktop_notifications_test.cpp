#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Hearthcore/Core/Platform/DesktopNotifications.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/session_bus.h"

namespace {

using hearthcore::DesktopNotification;
using hearthcore::DesktopNotificationCenter;
using hearthcore::FreedesktopNotificationCenter;
using Id = DesktopNotificationCenter::Id;

constexpr auto kWait = std::chrono::seconds(30);  // an upper bound only

// Waits on a condition over shared state, never on time alone.
template <class T>
class Guarded {
public:
    template <class F>
    void change(F f) {
        {
            std::lock_guard lock(mutex_);
            f(value_);
        }
        changed_.notify_all();
    }
    template <class P>
    bool waitFor(P predicate) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kWait, [&] { return predicate(value_); });
    }
    T get() {
        std::lock_guard lock(mutex_);
        return value_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    T value_{};
};

struct Reports {
    std::vector<Id> delivered;
    std::vector<Id> activated;
    std::vector<bool> locks;
};

class RecordingDelegate final : public DesktopNotificationCenter::Delegate {
public:
    void didDeliver(Id n) override {
        reports.change([n](Reports &r) { r.delivered.push_back(n); });
    }
    void didActivate(Id n) override {
        reports.change([n](Reports &r) { r.activated.push_back(n); });
    }
    void screenLockChanged(bool locked) override {
        reports.change([locked](Reports &r) { r.locks.push_back(locked); });
    }
    Guarded<Reports> reports;
};

struct ServerLog {
    struct Shown {
        std::string app, summary, body;
        std::vector<std::string> actions;
    };
    std::vector<Shown> shown;
    std::vector<guint32> closed;
};

constexpr const char *kIntrospection = R"(<node>
  <interface name='org.freedesktop.Notifications'>
    <method name='Notify'>
      <arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>
      <arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>
      <arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/>
    </method>
    <method name='CloseNotification'><arg type='u' direction='in'/></method>
  </interface>
</node>)";

// A connection of its own to the session bus, with a GLib loop on its own thread. Subclasses call start() from
// their constructor and stop() from their destructor.
class BusPeer {
public:
    virtual ~BusPeer() = default;
    void start() {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        std::promise<void> ready;
        auto started = ready.get_future();
        thread_ = std::thread([this, &ready] {
            g_main_context_push_thread_default(context_);
            connection_ = testsupport::connectToSessionBus();
            if (connection_) onStart();
            ready.set_value();
            g_main_loop_run(loop_);
            while (g_main_context_iteration(context_, FALSE)) {
            }
            if (registration_) g_dbus_connection_unregister_object(connection_, registration_);
            if (connection_) {
                g_dbus_connection_close_sync(connection_, nullptr, nullptr);
                g_object_unref(connection_);
            }
            g_main_context_pop_thread_default(context_);
        });
        started.wait();
    }
    void stop() {
        g_main_context_invoke(
            context_,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop *>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_);
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    GDBusConnection *connection() const { return connection_; }
    bool requestName(const char *name) { return testsupport::requestBusName(connection_, name); }
    // Sends a signal, to `destination` or to everyone, and waits until it has left.
    void emit(const char *destination, const char *path, const char *interface, const char *signal, GVariant *args) {
        g_dbus_connection_emit_signal(connection_, destination, path, interface, signal, args, nullptr);
        g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    }

protected:
    virtual void onStart() {}
    guint registration_ = 0;
    GDBusConnection *connection_ = nullptr;

private:
    GMainContext *context_ = nullptr;
    GMainLoop *loop_ = nullptr;
    std::thread thread_;
};

// A small notification server: shows nothing, records every call, numbers notifications from 1.
class FakeNotificationServer final : public BusPeer {
public:
    FakeNotificationServer() { start(); }
    ~FakeNotificationServer() override { stop(); }
    Guarded<ServerLog> log;

private:
    void onStart() override {
        GDBusNodeInfo *info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        static const GDBusInterfaceVTable vtable = {&FakeNotificationServer::onCall, nullptr, nullptr, {}};
        registration_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                                          info->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(info);
    }
    static void onCall(GDBusConnection *connection, const gchar *, const gchar *path, const gchar *interface,
                       const gchar *method, GVariant *parameters, GDBusMethodInvocation *invocation, gpointer data) {
        auto *self = static_cast<FakeNotificationServer *>(data);
        if (std::string_view(method) == "Notify") {
            const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
            guint32 replaces = 0;
            gint32 timeout = 0;
            GVariantIter *actions = nullptr, *hints = nullptr;
            g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                          &timeout);
            ServerLog::Shown shown{app, summary, body, {}};
            const gchar *action = nullptr;
            while (g_variant_iter_next(actions, "&s", &action)) shown.actions.emplace_back(action);
            g_variant_iter_free(actions);
            g_variant_iter_free(hints);
            guint32 id = 0;
            self->log.change([&](ServerLog &l) {
                l.shown.push_back(shown);
                id = static_cast<guint32>(l.shown.size());
            });
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
        } else {
            guint32 id = 0;
            g_variant_get(parameters, "(u)", &id);
            self->log.change([id](ServerLog &l) { l.closed.push_back(id); });
            g_dbus_method_invocation_return_value(invocation, nullptr);
            g_dbus_connection_emit_signal(connection, nullptr, path, interface, "NotificationClosed",
                                          g_variant_new("(uu)", id, 3u), nullptr);
        }
    }
};

class PlainPeer final : public BusPeer {
public:
    PlainPeer() { start(); }
    ~PlainPeer() override { stop(); }
};

bool onPrivateBus() {
    return std::getenv("QL_PRIVATE_SESSION_BUS") != nullptr;
}

TEST(DesktopNotificationsOnAPrivateBus, ShowsClicksClosesAndHearsTheScreenSaver) {
    if (!onPrivateBus()) GTEST_SKIP() << "needs the private session bus of run-in-session-bus.sh";
    FakeNotificationServer server;
    ASSERT_NE(server.connection(), nullptr);
    ASSERT_TRUE(server.requestName("org.freedesktop.Notifications"));
    ASSERT_TRUE(server.requestName("org.freedesktop.ScreenSaver"));

    auto center = FreedesktopNotificationCenter::create();
    ASSERT_TRUE(center->isConnected());
    auto delegate = std::make_shared<RecordingDelegate>();
    center->setDelegate(delegate);

    const Id first = center->deliver(DesktopNotification{"Achievement", "You did it", ""});
    ASSERT_TRUE(delegate->reports.waitFor([&](const Reports &r) { return r.delivered.size() == 1; }));
    EXPECT_EQ(delegate->reports.get().delivered[0], first);
    const auto shown = server.log.get().shown.at(0);
    EXPECT_EQ(shown.app, "Quenlock");
    EXPECT_EQ(shown.summary, "Achievement");
    EXPECT_EQ(shown.body, "You did it");
    EXPECT_NE(std::find(shown.actions.begin(), shown.actions.end(), "default"), shown.actions.end());

    // A click that another peer makes up, sent straight to the centre's connection, is not the server's.
    ASSERT_FALSE(center->busName().empty());
    {
        PlainPeer spoofer;
        spoofer.emit(center->busName().c_str(), "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                     "ActionInvoked", g_variant_new("(us)", 1u, "default"));
    }
    server.emit(nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked",
                g_variant_new("(us)", 1u, "default"));
    ASSERT_TRUE(delegate->reports.waitFor([](const Reports &r) { return !r.activated.empty(); }));

    // A second notification's round trip lets anything still on its way arrive.
    // Its texts are not UTF-8: they are mended, not refused by the bus.
    const Id second = center->deliver(DesktopNotification{"Second\xFF", "caf\xC3", ""});
    ASSERT_TRUE(delegate->reports.waitFor([](const Reports &r) { return r.delivered.size() == 2; }));
    EXPECT_EQ(delegate->reports.get().activated, std::vector<Id>{first});
    EXPECT_EQ(server.log.get().shown.at(1).summary, "Second\xEF\xBF\xBD");
    EXPECT_EQ(server.log.get().shown.at(1).body, "caf\xEF\xBF\xBD");

    center->removeDelivered(first);
    ASSERT_TRUE(server.log.waitFor([](const ServerLog &l) { return l.closed == std::vector<guint32>{1}; }));
    center->removeAllDelivered();
    ASSERT_TRUE(server.log.waitFor([](const ServerLog &l) { return l.closed == std::vector<guint32>{1, 2}; }));
    EXPECT_NE(second, first);

    server.emit(nullptr, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged",
                g_variant_new("(b)", TRUE));
    server.emit(nullptr, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged",
                g_variant_new("(b)", FALSE));
    ASSERT_TRUE(delegate->reports.waitFor([](const Reports &r) { return r.locks.size() == 2; }));
    EXPECT_EQ(delegate->reports.get().locks, (std::vector<bool>{true, false}));
}

// Without a session bus the centre hands out identifiers, shows nothing, reports nothing and stops cleanly.
TEST(DesktopNotifications, WithoutASessionBusNothingIsShown) {
    if (onPrivateBus()) GTEST_SKIP() << "this process already has a session bus";
    hearthcore::testing::ScopedEnvironment environment;
    environment.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ql-no-bus");
    auto center = FreedesktopNotificationCenter::create();
    EXPECT_FALSE(center->isConnected());
    auto delegate = std::make_shared<RecordingDelegate>();
    center->setDelegate(delegate);
    const Id a = center->deliver(DesktopNotification{"t", "b", ""});
    const Id b = center->deliver(DesktopNotification{"t", "b", ""});
    EXPECT_NE(a, b);
    center->removeDelivered(a);
    center->removeAllDelivered();
    center.reset();
    EXPECT_TRUE(delegate->reports.get().delivered.empty());
}

}  // namespace
