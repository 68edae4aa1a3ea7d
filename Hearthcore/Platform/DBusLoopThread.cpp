#include "Platform/DBusLoopThread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <utility>

#include "Core/Foundation/Log.h"

namespace hearthcore {

namespace {

using dbus::kBusName;

const char *busLabel(dbus::BusKind kind) { return kind == dbus::BusKind::system ? "system" : "session"; }

// A missing bus is said once a process, however many of its parts look for it: it is a fact of the machine (a
// container has no system bus), and what needs it goes without.
void reportMissingBus(dbus::BusKind kind, const std::string &error) {
    static std::atomic<bool> said[2];
    if (said[kind == dbus::BusKind::system ? 0 : 1].exchange(true)) return;
    QL_LOG_INFO("No {} bus: {}", busLabel(kind), error);
}

}  // namespace

DBusLoopThread::DBusLoopThread(std::vector<dbus::BusKind> buses, std::function<void(DBusLoopThread &)> setup)
    : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    for (dbus::BusKind kind : buses) buses_.push_back(Bus{kind, nullptr, {}, {}, {}});
    std::promise<void> started;
    std::future<void> ready = started.get_future();
    thread_ = std::thread([this, setup = std::move(setup), started = std::move(started)]() mutable {
        for (Bus &bus : buses_) {
            std::string error;
            bus.connection = dbus::Connection::open(bus.kind, kConnectTimeout, error);
            if (!bus.connection) reportMissingBus(bus.kind, error);
        }
        setup(*this);
        started.set_value();
        loop();
    });
    ready.wait();
}

DBusLoopThread::~DBusLoopThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof(one));
    if (thread_.joinable()) thread_.join();
    if (wake_ >= 0) ::close(wake_);
}

void DBusLoopThread::run(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        tasks_.push_back(std::move(task));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof(one));
}

bool DBusLoopThread::connected(std::size_t bus) const {
    return bus < buses_.size() && buses_[bus].connection && buses_[bus].connection->isOpen();
}

std::string DBusLoopThread::uniqueName(std::size_t bus) const {
    return connected(bus) ? buses_[bus].connection->uniqueName() : std::string();
}

void DBusLoopThread::call(std::size_t index, dbus::OutgoingMessage message, ReplyHandler onReply) {
    if (!connected(index)) {
        if (onReply) onReply(nullptr);
        return;
    }
    Bus &bus = buses_[index];
    message.noReplyExpected = !onReply;
    std::string error;
    const auto now = std::chrono::steady_clock::now();
    // Our calls are small; a bus that does not take one within the call's time is gone for us.
    const std::uint32_t serial = bus.connection->send(message, now + kCallTimeout, error);
    if (serial == 0) {
        drop(bus, error);
        if (onReply) onReply(nullptr);
        return;
    }
    if (!onReply) return;
    const auto owner = bus.owners.find(message.destination);
    bus.pending[serial] = Pending{std::move(onReply),
                                  dbus::replySender(message, owner == bus.owners.end() ? "" : owner->second),
                                  now + kCallTimeout};
}

void DBusLoopThread::subscribe(std::size_t index, const std::string &sender, const std::string &interface,
                               const std::string &member, const std::string &path, SignalHandler handler) {
    if (!connected(index)) return;
    Bus &bus = buses_[index];
    if (!bus.owners.contains(sender)) {
        bus.owners[sender] = "";
        // The owner is watched before it is asked for, so that no change between the two is missed.
        dbus::OutgoingMessage watch = dbus::busCall("AddMatch", "s");
        watch.body.string(dbus::matchRule(kBusName, kBusName, "NameOwnerChanged", "/org/freedesktop/DBus", sender));
        call(index, std::move(watch));
        dbus::OutgoingMessage ask = dbus::busCall("GetNameOwner", "s");
        ask.body.string(sender);
        call(index, std::move(ask), [this, index, sender](const dbus::Message *reply) {
            if (reply && reply->type == dbus::MessageType::methodReturn && reply->hasArgs("s"))
                buses_[index].owners[sender] = std::string(reply->args[0].text);
        });
    }
    dbus::OutgoingMessage match = dbus::busCall("AddMatch", "s");
    match.body.string(dbus::matchRule(sender, interface, member, path));
    call(index, std::move(match));
    bus.subscriptions.push_back(Subscription{sender, interface, member, path, std::move(handler)});
}

void DBusLoopThread::dispatch(Bus &bus, const dbus::Message &message) {
    if (message.type == dbus::MessageType::methodReturn || message.type == dbus::MessageType::error) {
        const auto found = bus.pending.find(message.replySerial);
        if (found == bus.pending.end() || !dbus::isReplyTo(message, found->first, found->second.sender)) return;
        ReplyHandler handler = std::move(found->second.handler);
        bus.pending.erase(found);
        handler(&message);
        return;
    }
    if (message.type != dbus::MessageType::signal) return;
    if (message.sender == kBusName && message.member == "NameOwnerChanged" && message.hasArgs("sss")) {
        const std::string name(message.args[0].text);
        if (const auto watched = bus.owners.find(name); watched != bus.owners.end())
            watched->second = std::string(message.args[2].text);
        return;
    }
    for (const Subscription &s : bus.subscriptions) {
        if (s.interface != message.interface || s.member != message.member) continue;
        if (!s.path.empty() && s.path != message.path) continue;
        const auto owner = bus.owners.find(s.sender);
        if (owner == bus.owners.end() || owner->second.empty() || owner->second != message.sender) continue;
        s.handler(message);
    }
}

void DBusLoopThread::drop(Bus &bus, const std::string &why) {
    if (!bus.connection) return;
    QL_LOG_WARNING("Lost the {} bus: {}", busLabel(bus.kind), why);
    bus.connection.reset();
    auto pending = std::move(bus.pending);
    bus.pending.clear();
    for (auto &[serial, p] : pending) p.handler(nullptr);
}

void DBusLoopThread::expire() {
    const auto now = std::chrono::steady_clock::now();
    for (Bus &bus : buses_) {
        for (auto it = bus.pending.begin(); it != bus.pending.end();) {
            if (it->second.deadline > now) {
                ++it;
                continue;
            }
            ReplyHandler handler = std::move(it->second.handler);
            it = bus.pending.erase(it);
            handler(nullptr);
        }
    }
}

void DBusLoopThread::runTasks() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof(count));
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

void DBusLoopThread::loop() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
        }
        std::vector<pollfd> fds{{wake_, POLLIN, 0}};
        std::vector<std::size_t> owners;
        auto next = std::chrono::steady_clock::time_point::max();
        for (std::size_t i = 0; i < buses_.size(); ++i) {
            if (!connected(i)) continue;
            fds.push_back({buses_[i].connection->fd(), POLLIN, 0});
            owners.push_back(i);
            for (const auto &[serial, p] : buses_[i].pending) next = std::min(next, p.deadline);
        }
        int timeout = -1;
        if (next != std::chrono::steady_clock::time_point::max()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(next - std::chrono::steady_clock::now()).count();
            timeout = static_cast<int>(std::clamp<long long>(left + 1, 0, 60 * 1000));
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
        if (fds[0].revents) runTasks();
        for (std::size_t k = 1; k < fds.size(); ++k) {
            if (!fds[k].revents) continue;
            Bus &bus = buses_[owners[k - 1]];
            if (!bus.connection) continue;
            std::deque<dbus::Message> messages;
            std::string error;
            const bool ok = bus.connection->receiveAvailable(messages, error);
            for (const auto &m : messages) dispatch(bus, m);
            if (!ok) drop(bus, error);
        }
        expire();
    }
    // Calls still waiting are dropped unanswered; the connections close with the object.
}

}  // namespace hearthcore
