// Connections of the platform layer's own to the desktop's message buses, over GIO's D-Bus (GDBus): private ones,
// so that a bus that goes away never ends the process (GIO's shared connections do) and each client can be told
// apart by its unique name; and signals taken only from the current owner of the name they speak for.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/Export.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

namespace hearthcore {

enum class BusKind { session, system };

// The bus's address as the desktop names it: DBUS_SESSION_BUS_ADDRESS, else the session bus socket in
// XDG_RUNTIME_DIR (never a bus started for the occasion, as GIO's own lookup may do); DBUS_SYSTEM_BUS_ADDRESS,
// else the system bus's socket. Empty when the session has none.
HEARTHCORE_EXPORT std::string busAddress(BusKind kind);

// A new private connection to the bus, made and authenticated within `timeout`, on the calling thread's
// thread-default main context (which the call runs until it is done). Null, with `error` set, when none is made.
HEARTHCORE_EXPORT GDBusConnection *connectToBus(BusKind kind, std::chrono::milliseconds timeout, std::string &error);

// Makes the connection take a reply (a method return or an error) only from the peer it must come from: the bus
// for its own calls, the callee for a call to a unique name, the current owner of a well-known name called (an
// error the bus sends in the callee's place is the reply too). GIO matches a reply to its call by the serial alone,
// and a session bus lets any peer send a reply nobody asked of it; one from elsewhere is dropped, and the call
// waits on for its real one. Put on a connection once, before its calls; later calls on it do nothing.
HEARTHCORE_EXPORT void takeRepliesOnlyFromTheirSenders(GDBusConnection *connection);

// Signals on one connection, each handed on only when it comes from the current owner of the bus name its
// subscription names (anyone on the bus may send a signal straight to our connection). Used on the thread whose
// main context was the thread default when it was made; the handlers run there.
class HEARTHCORE_EXPORT BusSignals {
public:
    using Handler = std::function<void(const char *member, GVariant *parameters)>;

    explicit BusSignals(GDBusConnection *connection);  // takes a reference of its own
    ~BusSignals();
    BusSignals(const BusSignals &) = delete;
    BusSignals &operator=(const BusSignals &) = delete;

    // Signals of `interface`.`member` (at `path`, or any path when empty) from the owner of `name`.
    void subscribe(const std::string &name, const char *interface, const char *member, const char *path,
                   Handler handler);

    struct Subscription;

private:
    void watch(const std::string &name);

    GDBusConnection *connection_;
    std::map<std::string, std::string> owners_;  // watched name -> its owner's unique name ("" for none)
    std::vector<unsigned> watches_;
    std::vector<unsigned> subscriptions_;
    std::vector<std::unique_ptr<Subscription>> entries_;
};

}  // namespace hearthcore
