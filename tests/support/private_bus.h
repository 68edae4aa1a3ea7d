// A message bus of a test's own: a dbus-daemon on a socket in a scratch folder, with the session bus's policy and
// no services to start on demand (a name nobody owns is unknown at once, and no keyring daemon is ever started
// for it); and a peer on it with a GLib loop of its own, for fake services and forgers.
#pragma once

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace testsupport {

class PrivateBus {
public:
    PrivateBus() {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "ql-private-bus-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
        const fs::path config = folder_ / "bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>session</type><listen>unix:path="
                              << (folder_ / "bus").string()
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>\n";
        int out[2];
        if (::pipe(out) != 0) return;
        const std::string configArg = "--config-file=" + config.string();
        const std::string printArg = "--print-address=" + std::to_string(out[1]);
        char *argv[] = {const_cast<char *>("dbus-daemon"), const_cast<char *>(configArg.c_str()),
                        const_cast<char *>("--nofork"), const_cast<char *>(printArg.c_str()), nullptr};
        pid_ = ::fork();
        if (pid_ == 0) {
            // The daemon ends with the test, however the test ends, and holds none of its output.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::close(out[0]);
            ::execvp("dbus-daemon", argv);
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        char c = 0;
        while (pid_ > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        address_ = line;
    }
    ~PrivateBus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    // Empty when the daemon could not be started.
    const std::string &address() const { return address_; }

private:
    std::filesystem::path folder_;
    pid_t pid_ = -1;
    std::string address_;
};

// A connection of its own to a bus, with a GLib loop on its own thread; `run` hands it work to do there.
class BusPeer {
public:
    explicit BusPeer(const std::string &address) {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        std::promise<void> ready;
        auto started = ready.get_future();
        thread_ = std::thread([this, address, &ready] {
            g_main_context_push_thread_default(context_);
            connection_ = g_dbus_connection_new_for_address_sync(
                address.c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
            ready.set_value();
            g_main_loop_run(loop_);
            while (g_main_context_iteration(context_, FALSE)) {
            }
            if (connection_) {
                g_dbus_connection_close_sync(connection_, nullptr, nullptr);
                g_object_unref(connection_);
            }
            g_main_context_pop_thread_default(context_);
        });
        started.wait();
    }
    virtual ~BusPeer() { stop(); }
    BusPeer(const BusPeer &) = delete;
    BusPeer &operator=(const BusPeer &) = delete;

    GDBusConnection *connection() const { return connection_; }
    std::string uniqueName() const { return connection_ ? g_dbus_connection_get_unique_name(connection_) : ""; }

    // True when the peer is now the name's primary owner.
    bool requestName(const char *name) {
        GVariant *reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (!reply) return false;
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        return result == 1;
    }

    // Sends the message, then makes a round trip to the bus, so that the bus has routed (or refused) the message
    // by the time this returns.
    void sendAndSettle(GDBusMessage *message) {
        g_dbus_connection_send_message(connection_, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        GVariant *id = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", "GetId", nullptr, G_VARIANT_TYPE("(s)"),
                                                   G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (id) g_variant_unref(id);
    }

    // Runs the task on the peer's thread.
    void run(std::function<void()> task) {
        g_main_context_invoke_full(
            context_, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()> *>(data))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(task)),
            [](gpointer data) { delete static_cast<std::function<void()> *>(data); });
    }

protected:
    // Ends the loop and the connection; a subclass whose work runs there calls it from its own destructor.
    void stop() {
        if (!thread_.joinable()) return;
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

private:
    GMainContext *context_ = nullptr;
    GMainLoop *loop_ = nullptr;
    GDBusConnection *connection_ = nullptr;
    std::thread thread_;
};

}  // namespace testsupport
