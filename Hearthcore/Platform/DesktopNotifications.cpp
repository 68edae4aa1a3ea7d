#include "Platform/DesktopNotifications.h"

#include <glib.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "Core/Foundation/Log.h"

namespace hearthcore {

namespace {

constexpr const char *kNotificationsName = "org.freedesktop.Notifications";
constexpr const char *kNotificationsPath = "/org/freedesktop/Notifications";
constexpr const char *kNotificationsInterface = "org.freedesktop.Notifications";
// The screen savers whose ActiveChanged(true) means the screen is locked; the bus name is also the interface.
constexpr const char *kScreenSavers[] = {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"};
// What a click on the notification's body invokes.
constexpr const char *kDefaultAction = "default";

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
    DBusLoopThread *loop = nullptr;
    std::map<Id, std::uint32_t> shown;  // our identifier -> the server's
    std::set<Id> awaitingReply;
    std::set<Id> closeOnReply;

    std::shared_ptr<Delegate> currentDelegate() {
        std::lock_guard lock(mutex);
        return delegate.lock();
    }

    void close(std::uint32_t serverId) {
        dbus::OutgoingMessage m =
            dbus::methodCall(kNotificationsName, kNotificationsPath, kNotificationsInterface, "CloseNotification", "u");
        m.body.u32(serverId);
        loop->call(0, std::move(m));
    }

    void forget(std::uint32_t serverId) {
        std::erase_if(shown, [serverId](const auto &entry) { return entry.second == serverId; });
    }

    void onNotifyReply(Id id, const dbus::Message *reply) {
        awaitingReply.erase(id);
        const bool closeNow = closeOnReply.erase(id) > 0;
        if (reply == nullptr || reply->type != dbus::MessageType::methodReturn) {
            QL_LOG_WARNING("Notification not shown: {}", reply ? reply->errorText() : "no answer from the server");
            return;
        }
        const std::uint32_t serverId = reply->hasArgs("u") ? static_cast<std::uint32_t>(reply->args[0].number) : 0;
        if (serverId == 0) return;
        if (closeNow) {
            close(serverId);
            return;
        }
        shown[id] = serverId;
        if (auto d = currentDelegate()) d->didDeliver(id);
    }

    void onSignal(const dbus::Message &m) {
        if (m.member == "ActiveChanged" && m.hasArgs("b")) {
            if (auto d = currentDelegate()) d->screenLockChanged(m.args[0].number != 0);
        } else if (m.member == "ActionInvoked" && m.hasArgs("us")) {
            if (m.args[1].text != kDefaultAction) return;
            const auto serverId = static_cast<std::uint32_t>(m.args[0].number);
            for (const auto &[id, server] : shown) {
                if (server != serverId) continue;
                if (auto d = currentDelegate()) d->didActivate(id);
                return;
            }
        } else if (m.member == "NotificationClosed" && m.hasArgs("uu")) {
            forget(static_cast<std::uint32_t>(m.args[0].number));
        }
    }
};

FreedesktopNotificationCenter::FreedesktopNotificationCenter() : state_(std::make_shared<State>()) {}

std::shared_ptr<FreedesktopNotificationCenter> FreedesktopNotificationCenter::create(std::string appName) {
    std::shared_ptr<FreedesktopNotificationCenter> center(new FreedesktopNotificationCenter());
    State *state = center->state_.get();
    state->appName = std::move(appName);
    center->loop_ = std::make_unique<DBusLoopThread>(
        std::vector<dbus::BusKind>{dbus::BusKind::session}, [state](DBusLoopThread &loop) {
            state->loop = &loop;
            if (!loop.connected(0)) {
                QL_LOG_DEBUG("No session bus for desktop notifications");
                return;
            }
            const auto onSignal = [state](const dbus::Message &m) { state->onSignal(m); };
            // Only the current owner of a name speaks for it: the loop checks each signal's sender.
            for (const char *signal : {"ActionInvoked", "NotificationClosed"})
                loop.subscribe(0, kNotificationsName, kNotificationsInterface, signal, kNotificationsPath, onSignal);
            for (const char *saver : kScreenSavers) loop.subscribe(0, saver, saver, "ActiveChanged", "", onSignal);
            state->busName = loop.uniqueName(0);
            state->connected = true;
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
        dbus::OutgoingMessage m = dbus::methodCall(kNotificationsName, kNotificationsPath, kNotificationsInterface,
                                                   "Notify", "susssasa{sv}i");
        dbus::Writer &w = m.body;
        w.string(state->appName);
        w.u32(0);
        w.string("");
        w.string(notification.title);
        w.string(notification.body);
        const auto actions = w.beginArray(4);
        w.string(kDefaultAction);
        w.string("Open");
        w.endArray(actions);
        const auto hints = w.beginArray(8);
        if (!notification.imagePath.empty()) {
            w.beginStruct();
            w.string("image-path");
            w.variant("s");
            w.string(notification.imagePath);
        }
        w.endArray(hints);
        w.i32(-1);
        state->awaitingReply.insert(id);
        state->loop->call(0, std::move(m), [state, id](const dbus::Message *reply) { state->onNotifyReply(id, reply); });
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
