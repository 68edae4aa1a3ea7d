// The helper's surroundings as on a desktop, for a benchmark's run: a private session bus (a dbus-daemon with the
// session's policy), the real gnome-keyring's Secret Service on it, unlocked with a throwaway password, and an X
// display (Xvfb), so that the helper keeps its secrets in the Secret Service and loads its display module. Made
// after the run's private home is set in the environment (the keyring keeps its files below it); the bus address
// and the display are set in the environment for the programs started after it, and all three end with the object.
//
// The program standing for the app makes its application on the display as the real app does (through the helper's
// display module beside it, `actAsTheAppOnTheDisplay`), so that the pages of Qt's and X's libraries that both
// processes touch count as shared between the two, as they are beside the real app.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "QuenlockHelper/Display/DisplayModule.h"

class QCoreApplication;

namespace qlbench {

class DesktopSession {
public:
    // `folder` is the run's scratch folder for the bus's socket and configuration.
    explicit DesktopSession(const std::filesystem::path &folder) {
        const std::filesystem::path config = folder / "session-bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>session</type><listen>unix:path="
                              << (folder / "session-bus").string()
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>\n";
        bus_ = spawnPrinting({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=@"},
                             address_);
        if (bus_ <= 0 || address_.empty()) {
            fail("dbus-daemon did not start");
            return;
        }
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        std::string display;
        xvfb_ = spawnPrinting({"Xvfb", "-displayfd", "@", "-nolisten", "tcp", "-screen", "0", "1280x800x24"}, display);
        if (xvfb_ <= 0 || display.empty()) {
            fail("Xvfb did not start");
            return;
        }
        ::setenv("DISPLAY", (":" + display).c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        keyring_ = spawnKeyring();
        if (keyring_ <= 0) {
            fail("gnome-keyring-daemon did not start");
            return;
        }
        if (!waitForName("org.freedesktop.secrets")) {
            fail("the keyring's Secret Service did not appear");
            return;
        }
    }
    ~DesktopSession() {
        // An application made on the display stays to the end of the program, and its display with it (Xvfb
        // ends when this program does): Qt ends a program whose display goes away under it.
        for (pid_t pid : {keyring_, app_ ? pid_t(-1) : xvfb_, bus_}) {
            if (pid <= 0) continue;
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (!app_) ::unsetenv("DISPLAY");
    }
    DesktopSession(const DesktopSession &) = delete;
    DesktopSession &operator=(const DesktopSession &) = delete;

    // Empty when the session is up; what went wrong otherwise.
    const std::string &error() const { return error_; }

    // Makes this program's application on the display through the display module in `folder`; false (with the
    // error set) when the module cannot be used.
    bool actAsTheAppOnTheDisplay(const std::filesystem::path &folder) {
        namespace display = quenlockhelper::display;
        void *module = ::dlopen((folder / display::kModuleFileName).c_str(), RTLD_NOW | RTLD_LOCAL);
        auto *entry =
            module ? reinterpret_cast<QuenlockHelperDisplayEntryPoint *>(::dlsym(module, display::kEntryPointName))
                   : nullptr;
        const display::Interface *interface = entry ? entry() : nullptr;
        if (!interface || interface->version != display::kInterfaceVersion) {
            fail("the display module cannot be used");
            return false;
        }
        static int argc = 1;
        static char name[] = "Quenlock";
        static char *argv[] = {name, nullptr};
        app_ = interface->createApplication(argc, argv);
        return app_ != nullptr;
    }

private:
    void fail(const std::string &what) { error_ = what; }

    // Starts the program with "@" in its arguments standing for a pipe it prints its first line to, and reads
    // that line (at most 30 s). The program ends with this process, however it ends, and holds none of its output.
    static pid_t spawnPrinting(std::vector<std::string> args, std::string &line) {
        int out[2];
        if (::pipe(out) != 0) return -1;
        for (auto &a : args) {
            if (auto at = a.find('@'); at != std::string::npos) a.replace(at, 1, std::to_string(out[1]));
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::close(out[0]);
            std::vector<char *> argv;
            for (auto &a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        ::fcntl(out[0], F_SETFL, O_NONBLOCK);
        char c = 0;
        while (std::chrono::steady_clock::now() < until) {
            const ssize_t n = ::read(out[0], &c, 1);
            if (n == 1 && c == '\n') break;
            if (n == 1) {
                line += c;
            } else if (n == 0) {
                break;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        ::close(out[0]);
        return pid;
    }

    // gnome-keyring-daemon in the foreground, its secrets component alone, unlocked with a throwaway password
    // (a fresh home makes its login keyring with it).
    static pid_t spawnKeyring() {
        int in[2];
        if (::pipe(in) != 0) return -1;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::close(in[1]);
            ::execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets",
                     nullptr);
            ::_exit(127);
        }
        ::close(in[0]);
        static const char kPassword[] = "throwaway-bench-password";
        [[maybe_unused]] const ssize_t n = ::write(in[1], kPassword, sizeof kPassword - 1);
        ::close(in[1]);
        return pid;
    }

    // Waits (at most 30 s) until the name has an owner on the bus, asking with dbus-send.
    static bool waitForName(const std::string &name) {
        const std::string ask =
            "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
            "org.freedesktop.DBus.NameHasOwner string:" +
            name + " 2>/dev/null | grep -q 'boolean true'";
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            if (std::system(ask.c_str()) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::string address_;
    std::string error_;
    pid_t bus_ = -1, xvfb_ = -1, keyring_ = -1;
    QCoreApplication *app_ = nullptr;
};

}  // namespace qlbench
