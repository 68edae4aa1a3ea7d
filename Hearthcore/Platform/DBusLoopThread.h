// A thread of its own that holds connections to message buses, for the D-Bus clients of the platform layer that
// listen to signals: it runs tasks handed to it, sends calls and hands their replies to their handlers, and
// hands each signal to the subscriptions it matches, only when it comes from the current owner of the bus name
// the subscription names (anyone on the bus may send a signal straight to our connection).
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Core/Foundation/Export.h"
#include "Platform/DBusWire.h"

namespace hearthcore {

class HEARTHCORE_EXPORT DBusLoopThread {
public:
    using SignalHandler = std::function<void(const dbus::Message &)>;
    // The reply (a method return or an error), or nullptr when none came in time or the bus went away.
    using ReplyHandler = std::function<void(const dbus::Message *)>;
    static constexpr auto kConnectTimeout = std::chrono::seconds(5);
    static constexpr auto kCallTimeout = std::chrono::seconds(25);

    // Starts the thread, connects to each bus (one that cannot be reached is logged and left unconnected), runs
    // `setup` there and returns once it has run; the loop then runs until the object goes.
    DBusLoopThread(std::vector<dbus::BusKind> buses, std::function<void(DBusLoopThread &)> setup);
    // Stops the loop and waits for the thread; no handler runs after.
    ~DBusLoopThread();
    DBusLoopThread(const DBusLoopThread &) = delete;
    DBusLoopThread &operator=(const DBusLoopThread &) = delete;

    // Runs task on the thread (from any thread); a task handed over after the loop ended is dropped.
    void run(std::function<void()> task);

    // The rest only on the loop thread. `bus` is the index of the bus in the constructor's list.
    bool connected(std::size_t bus) const;
    std::string uniqueName(std::size_t bus) const;
    // Signals of `interface`.`member` (at `path`, or any path when empty) from the owner of the bus name `sender`.
    void subscribe(std::size_t bus, const std::string &sender, const std::string &interface, const std::string &member,
                   const std::string &path, SignalHandler handler);
    // Sends a call; its reply goes to onReply (none when onReply is empty). Only a reply from the bus for its own
    // calls, from the callee for a call to a unique name, or from the watched owner of the name called is taken.
    void call(std::size_t bus, dbus::OutgoingMessage message, ReplyHandler onReply = {});

private:
    struct Subscription {
        std::string sender, interface, member, path;
        SignalHandler handler;
    };
    struct Pending {
        ReplyHandler handler;
        std::string sender;  // whom the reply must come from ("" for any)
        std::chrono::steady_clock::time_point deadline;
    };
    struct Bus {
        dbus::BusKind kind;
        std::unique_ptr<dbus::Connection> connection;
        std::map<std::string, std::string> owners;  // watched bus name -> its owner's unique name ("" for none)
        std::vector<Subscription> subscriptions;
        std::map<std::uint32_t, Pending> pending;
    };

    void loop();
    void runTasks();
    void dispatch(Bus &bus, const dbus::Message &message);
    void drop(Bus &bus, const std::string &why);
    void expire();

    std::vector<Bus> buses_;
    int wake_ = -1;
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace hearthcore
