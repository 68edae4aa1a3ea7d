"""The end-to-end harness: the built Quenlock program, its helper and the local web service in a desktop session
of their own, driven from outside over AT-SPI as a user (or a screen reader) drives them. See README.md.

    with Session() as session:                      # fresh HOME, X server, session bus, keyring, web service
        session.seed_account(EMAIL, PASSWORD)        # an account on this computer, made through the app's services
        app = session.launch()                       # the real program; the helper starts beside it
        field = session.wait_for("Master password", "password text")
        field.click(); session.type(PASSWORD); session.key("Return")
        session.wait_for("Lock", "push button")
        app.quit()                                   # Ctrl+Q, waits for the exit

Every wait is on a condition with a generous deadline (scaled by QL_E2E_PATIENCE, default 1); nothing sleeps for
a fixed time to let something happen.
"""

import contextlib
import json
import os
import pwd
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
PATIENCE = float(os.environ.get("QL_E2E_PATIENCE", "1"))
THROWAWAY_KEYRING_PASSWORD = "throwaway-e2e-keyring"


class HarnessError(AssertionError):
    """A wait that ran out, or a part of the session that did not start: a test failure, with what was seen."""


def patience(seconds):
    return seconds * PATIENCE


def wait_until(condition, seconds, what):
    """Calls `condition` until it answers something true, which is returned; fails with `what` past the deadline.
    Polls quickly at first, then every 100 ms."""
    deadline = time.monotonic() + patience(seconds)
    pause = 0.01
    last = None
    while True:
        last = condition()
        if last:
            return last
        if time.monotonic() > deadline:
            raise HarnessError(f"waited {patience(seconds):.0f} s for {what}")
        time.sleep(pause)
        pause = min(pause * 2, 0.1)


def read_line(fd, seconds):
    """The first line a child writes to the pipe `fd`, read whole (closing the pipe before the line's end would
    make the writer fail); "" when none comes in time."""
    deadline = time.monotonic() + patience(seconds)
    text = b""
    while not text.endswith(b"\n"):
        ready, _, _ = select.select([fd], [], [], max(deadline - time.monotonic(), 0))
        if not ready:
            return ""
        piece = os.read(fd, 4096)
        if not piece:
            break
        text += piece
    return text.decode().strip()


def program(variable):
    path = os.environ.get(variable)
    if not path or not os.access(path, os.X_OK):
        raise HarnessError(f"{variable} does not name a built program (run the tests through ctest)")
    return path


def place(source, target):
    """`source` at `target`: a hard link where one can be made (the same file, as the app's check of its helper
    compares by device and inode), else a copy."""
    try:
        os.link(source, target)
    except OSError:
        shutil.copy2(source, target)


def read(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


class Control:
    """A control of the app found over AT-SPI: what it showed when found (name, role, states, extents, text), and
    what a user does with it. Actions go through the session's driver."""

    def __init__(self, session, node):
        self._session = session
        self._node = node

    name = property(lambda self: self._node["name"])
    role = property(lambda self: self._node["role"])
    description = property(lambda self: self._node["description"])
    states = property(lambda self: set(self._node["states"]))
    extents = property(lambda self: tuple(self._node["extents"]))
    text = property(lambda self: self._node.get("text"))

    def refresh(self):
        self._node = self._session._request({"op": "node", "ref": self._node["ref"]})["node"]
        return self

    def settled(self, seconds=30):
        """Waits until the control stands still (the same place on two reads 50 ms apart), as it does once a
        screen's slide or fade has ended; returns it."""
        previous = None

        def still():
            nonlocal previous
            current = self.refresh().extents
            stands = current == previous and current[2] > 0 and current[3] > 0
            previous = current
            if not stands:
                time.sleep(0.05)
            return stands

        wait_until(still, seconds, f"{self!r} to stand still")
        return self

    def click(self):
        """A real mouse click at the control's centre, once it stands still."""
        self.settled()
        self._session._request({"op": "click", "ref": self._node["ref"]})

    def press(self, action="Press"):
        """The control's own press action (or another of its actions, such as a menu's "ShowMenu"), as a screen
        reader gives it."""
        self._session._request({"op": "action", "ref": self._node["ref"], "action": action})

    def focus(self):
        self._session._request({"op": "focus", "ref": self._node["ref"]})

    def __repr__(self):
        return f"<{self.role} {self.name!r} {sorted(self.states)} {self.extents}>"


def close_x_window(display_name, title):
    """Sends WM_DELETE_WINDOW to every mapped child of the root window named `title` (through Xlib, by ctypes:
    no X tool is needed). Fails when there is none."""
    import ctypes
    import ctypes.util

    x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                             ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                             ctypes.POINTER(ctypes.c_uint)]
    x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x.XFree.argtypes = [ctypes.c_void_p]

    class XWindowAttributes(ctypes.Structure):
        _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                    ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                    ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                    ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                    ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                    ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                    ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                    ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                    ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]

    class XClientMessageEvent(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]

    class XEvent(ctypes.Union):
        _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]

    x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
    display = x.XOpenDisplay(display_name.encode())
    if not display:
        raise HarnessError(f"cannot open the X display {display_name}")
    try:
        root = x.XDefaultRootWindow(display)
        protocols = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
        delete = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        parent, root_out = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not x.XQueryTree(display, root, ctypes.byref(root_out), ctypes.byref(parent), ctypes.byref(children),
                            ctypes.byref(count)):
            raise HarnessError("the X server did not list its windows")
        sent = 0
        for i in range(count.value):
            window = children[i]
            name = ctypes.c_char_p()
            attributes = XWindowAttributes()
            if not x.XGetWindowAttributes(display, window, ctypes.byref(attributes)) or attributes.map_state != 2:
                continue  # not viewable
            if not x.XFetchName(display, window, ctypes.byref(name)) or not name.value:
                continue
            matches = name.value.decode(errors="replace") == title
            x.XFree(name)
            if not matches:
                continue
            event = XEvent()
            event.xclient.type = 33  # ClientMessage
            event.xclient.window = window
            event.xclient.message_type = protocols
            event.xclient.format = 32
            event.xclient.l[0] = delete
            event.xclient.l[1] = 0  # CurrentTime
            x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
            sent += 1
        if children:
            x.XFree(children)
        x.XFlush(display)
        if not sent:
            raise HarnessError(f"no shown window named {title!r}")
    finally:
        x.XCloseDisplay(display)


class App:
    """One run of the Quenlock program: its process (in a process group of its own) and its output."""

    def __init__(self, session, process, output):
        self.session = session
        self.process = process
        self.output_path = output

    @property
    def pid(self):
        return self.process.pid

    def output(self):
        return read(self.output_path)

    def running(self):
        return self.process.poll() is None

    def wait_exit(self, seconds=60):
        try:
            return self.process.wait(timeout=patience(seconds))
        except subprocess.TimeoutExpired:
            raise HarnessError(f"the app (pid {self.pid}) did not end within {patience(seconds):.0f} s") from None

    def quit(self, seconds=60):
        """Ctrl+Q, as the user quits; the exit status."""
        self.session.key("q", ["control"])
        return self.wait_exit(seconds)

    def close_window(self, title="Quenlock"):
        """Asks the app's shown top-level window of that title to close, as a window manager's close button does
        (WM_DELETE_WINDOW); the session has no window manager of its own."""
        close_x_window(self.session.env["DISPLAY"], title)

    def terminate(self, seconds=60):
        """SIGTERM, as the session's end sends it; the exit status."""
        self.process.send_signal(signal.SIGTERM)
        return self.wait_exit(seconds)

    def kill(self):
        if self.running():
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.process.wait()


class Session:
    """A desktop session of its own in a fresh HOME: an X server (Xvfb), a private session bus with the
    accessibility bus and gnome-keyring (its login keyring unlocked), the local web service, and the folder the
    app runs from, with the helper beside it. Used as a context manager; everything it started is ended, by
    process id, when it closes, and the HOME removed (kept when QL_E2E_KEEP is set)."""

    def __init__(self, screen="1280x1024x24", service_of=None):
        self.home = tempfile.mkdtemp(prefix="ql-e2e-")
        # Another session whose local web service this one uses (a second computer of the same user); none
        # starts a service of its own.
        self._service_of = service_of
        os.chmod(self.home, 0o700)
        self._screen = screen
        self._processes = []  # (name, Popen), ended in reverse order
        self._apps = []
        self._driver = None
        self._runs = 0
        self.env = {}
        self.log = []

    # --- set-up and tear-down ---

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, kind, value, trace):
        self.close(failed=kind is not None)

    def note(self, line):
        self.log.append(line)
        print(f"e2e: {line}", file=sys.stderr, flush=True)

    def start(self):
        user = pwd.getpwuid(os.geteuid()).pw_name
        self.note(f"running as {user} (uid {os.geteuid()}){' - root' if os.geteuid() == 0 else ', an ordinary user'}")
        h = self.home
        for folder in ("data", "config", "state", "cache", "runtime", "app", "service"):
            os.makedirs(os.path.join(h, folder), mode=0o700, exist_ok=True)
        self.env = {
            "PATH": "/usr/bin:/bin",
            "HOME": h,
            "USER": user,
            "LOGNAME": user,
            "LANG": "C.UTF-8",
            "XDG_DATA_HOME": f"{h}/data",
            "XDG_CONFIG_HOME": f"{h}/config",
            "XDG_STATE_HOME": f"{h}/state",
            "XDG_CACHE_HOME": f"{h}/cache",
            "XDG_RUNTIME_DIR": f"{h}/runtime",
            "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=/nonexistent",
            "NO_AT_BRIDGE": "0",
        }
        for sanitizer in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if sanitizer in os.environ:
                self.env[sanitizer] = os.environ[sanitizer]
        self._start_x()
        self._start_bus()
        self._start_keyring()
        if self._service_of is not None:
            self.env["QUENLOCK_SERVICE"] = self._service_of.env["QUENLOCK_SERVICE"]
            self.note(f"the local web service of {self._service_of.home}")
        else:
            self._start_service()
        self._place_app()
        self._start_driver()

    def _spawn(self, name, argv, stdin=None, **kwargs):
        out = open(os.path.join(self.home, f"{name}.out"), "wb")
        process = subprocess.Popen(
            argv, env=self.env, stdout=out, stderr=subprocess.STDOUT, stdin=stdin, start_new_session=True, **kwargs
        )
        out.close()
        self._processes.append((name, process))
        return process

    def _start_x(self):
        read_end, write_end = os.pipe()
        log = open(os.path.join(self.home, "xvfb.out"), "wb")
        process = subprocess.Popen(
            # -noreset: the server stays up as clients come and go (a reset refuses connections meanwhile).
            ["/usr/bin/Xvfb", "-displayfd", str(write_end), "-screen", "0", self._screen, "-nolisten", "tcp",
             "-noreset"],
            env=self.env, pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=log, start_new_session=True,
        )
        log.close()
        os.close(write_end)
        self._processes.append(("xvfb", process))
        number = read_line(read_end, 60)
        os.close(read_end)
        if not number:
            raise HarnessError("Xvfb did not start:\n" + read(os.path.join(self.home, "xvfb.out")))
        self.env["DISPLAY"] = f":{number}"
        self.note(f"X server on display :{number}")

    def _start_bus(self):
        read_end, write_end = os.pipe()
        config = os.path.join(self.home, "session-bus.conf")
        with open(config, "w") as f:
            # A session bus with the system's session services (the accessibility bus among them), listening
            # only here.
            f.write(
                "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig><type>session</type><keep_umask/>"
                f"<listen>unix:dir={self.home}/runtime</listen><standard_session_servicedirs/>"
                "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n"
            )
        log = open(os.path.join(self.home, "bus.out"), "wb")
        process = subprocess.Popen(
            ["/usr/bin/dbus-daemon", f"--config-file={config}", "--nofork", "--nopidfile",
             f"--print-address={write_end}"],
            env=self.env, pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=log, start_new_session=True,
        )
        log.close()
        os.close(write_end)
        self._processes.append(("bus", process))
        address = read_line(read_end, 60)
        os.close(read_end)
        if not address:
            raise HarnessError("the session bus did not start:\n" + read(os.path.join(self.home, "bus.out")))
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.note(f"private session bus at {address}")

    def _name_has_owner(self, name):
        result = subprocess.run(
            ["/usr/bin/dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
            env=self.env, capture_output=True, text=True, timeout=patience(30),
        )
        return result.returncode == 0 and "boolean true" in result.stdout

    def _start_keyring(self):
        process = self._spawn(
            "keyring",
            ["/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
            stdin=subprocess.PIPE,
        )
        process.stdin.write(THROWAWAY_KEYRING_PASSWORD.encode())
        process.stdin.close()
        wait_until(lambda: self._name_has_owner("org.freedesktop.secrets") or self._ended("keyring"), 60,
                   "gnome-keyring on the session bus")
        if self._ended("keyring"):
            raise HarnessError("gnome-keyring ended:\n" + read(os.path.join(self.home, "keyring.out")))
        self.note("gnome-keyring serves the Secret Service, its login keyring unlocked")

    def _ended(self, name):
        return any(n == name and p.poll() is not None for n, p in self._processes)

    def _start_service(self):
        data = os.path.join(self.home, "service")
        self._spawn("service", [program("QL_LOCAL_SERVICE"), "--data", data, "--port", "0"])
        service_file = os.path.join(data, "service.json")

        def ready():
            if self._ended("service"):
                raise HarnessError("the local web service ended:\n" + read(os.path.join(self.home, "service.out")))
            try:
                with open(service_file) as f:
                    return json.load(f).get("api_root")
            except (FileNotFoundError, ValueError):
                return None

        api = wait_until(ready, 60, "the local web service's service.json")
        self.env["QUENLOCK_SERVICE"] = service_file
        self.note(f"local web service at {api}")

    def _place_helper(self, folder):
        helper = program("QL_HELPER")
        place(helper, os.path.join(folder, "QuenlockHelper"))
        module = os.path.join(os.path.dirname(helper), "QuenlockHelperDisplay.so")
        if os.path.exists(module):
            place(module, os.path.join(folder, "QuenlockHelperDisplay.so"))

    def _place_app(self):
        self.app_folder = os.path.join(self.home, "app")
        place(program("QL_APP"), os.path.join(self.app_folder, "Quenlock"))
        self._place_helper(self.app_folder)

    def _start_driver(self):
        log = open(os.path.join(self.home, "driver.out"), "wb")
        self._driver = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(HERE, "atspi_driver.py")],
            env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log, text=True,
            start_new_session=True,
        )
        log.close()
        self._processes.append(("driver", self._driver))

    def close(self, failed=False):
        for app in self._apps:
            app.kill()
        self._end_helpers()
        for name, process in reversed(self._processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                try:
                    process.wait(timeout=patience(10))
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait()
        self._processes.clear()
        if self._driver is not None:
            for stream in (self._driver.stdin, self._driver.stdout):
                try:
                    stream.close()
                except OSError:
                    pass
            self._driver = None
        if failed or os.environ.get("QL_E2E_KEEP"):
            print(f"e2e: the session's HOME is kept at {self.home}", file=sys.stderr)
        else:
            shutil.rmtree(self.home, ignore_errors=True)

    def helper_pids(self):
        """The helpers running from this session's folders (found by their program file, or, where an ordinary
        user may not read it - the helper keeps it private - by the path they were started as)."""
        pids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                exe = os.readlink(f"/proc/{entry}/exe")
            except OSError:
                try:
                    with open(f"/proc/{entry}/cmdline", "rb") as f:
                        exe = f.read().split(b"\0")[0].decode(errors="replace")
                except OSError:
                    continue
            if exe.startswith(self.home + "/") and os.path.basename(exe) == "QuenlockHelper":
                pids.append(int(entry))
        return pids

    def _end_helpers(self):
        for pid in self.helper_pids():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        wait_until(lambda: not self.helper_pids(), 30, "the session's helpers to end")

    # --- the programs ---

    def seed_account(self, email, password, logins=()):
        """An account on this computer, made through the app's services by a program run as the app beside a copy
        of the helper (quicker than signing up through the window); the vault is left locked and the helper stopped.
        `logins` are (name, url) pairs added to the vault; returns their item uuids by name."""
        folder = os.path.join(self.home, "seed")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        place(program("QL_E2E_SEED"), os.path.join(folder, "Quenlock"))
        self._place_helper(folder)
        argv = [os.path.join(folder, "Quenlock"), email, password] + [f"{n}={u}" for n, u in logins]
        env = dict(self.env, QUENLOCK_HELPER_LAUNCH="child")
        out = os.path.join(self.home, "seed.out")
        with open(out, "wb") as f:
            try:
                status = subprocess.run(argv, env=env, stdout=f, stderr=subprocess.STDOUT,
                                        timeout=patience(300)).returncode
            except subprocess.TimeoutExpired:
                status = None
        if status != 0:
            raise HarnessError(f"the account could not be made (status {status}):\n{read(out)}\n"
                               f"helper log:\n{self.helper_log()}")
        wait_until(lambda: not self.helper_pids(), 60, "the seeding helper to end")
        self.note(f"account {email} made on this computer")
        # The logins' item uuids by name, as the seed reports them.
        uuids = {}
        for line in read(out).splitlines():
            if line.startswith("seed: login "):
                uuid, _, name = line[len("seed: login "):].partition(" ")
                uuids[name] = uuid
        return uuids

    def launch(self, *arguments, accessible=True):
        """Starts the Quenlock program (a second launch hands its arguments to the first and ends). The app starts
        its helper as its child (no systemd user manager runs here)."""
        self._runs += 1
        env = dict(self.env)
        env.update({"QT_QPA_PLATFORM": "xcb", "QUENLOCK_HELPER_LAUNCH": "child"})
        if accessible:
            env.update({"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_ACCESSIBILITY": "1"})
        output = os.path.join(self.home, f"app-{self._runs}.out")
        with open(output, "wb") as out:
            process = subprocess.Popen([os.path.join(self.app_folder, "Quenlock"), *arguments], env=env,
                                       stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        app = App(self, process, output)
        self._apps.append(app)
        self.note(f"launched Quenlock {' '.join(arguments)} as pid {process.pid}")
        return app

    def app_log(self):
        return read(os.path.join(self.home, "state", "Quenlock", "logs", "quenlock.txt"))

    def helper_log(self):
        return read(os.path.join(self.home, "state", "Quenlock", "logs", "helper.txt"))

    def note_log_lines(self, *needles):
        """Copies into the test's own output the lines of the app's and the helper's logs that hold any of
        `needles`, so that a run's log shows what the real programs said; returns them."""
        lines = [f"app: {line}" for line in self.app_log().splitlines() if any(n in line for n in needles)]
        lines += [f"helper: {line}" for line in self.helper_log().splitlines() if any(n in line for n in needles)]
        for line in lines:
            self.note(line)
        return lines

    def logs(self):
        """Everything the session's programs wrote, for a failure's message."""
        parts = ["--- harness\n" + "\n".join(self.log)]
        for name in sorted(os.listdir(self.home)):
            if name.endswith(".out"):
                parts.append(f"--- {name}\n{read(os.path.join(self.home, name))[-6000:]}")
        parts.append("--- quenlock.txt\n" + self.app_log()[-8000:])
        parts.append("--- helper.txt\n" + self.helper_log()[-8000:])
        return "\n".join(parts)

    # --- the accessibility driver ---

    def _request(self, request, seconds=60):
        if self._driver is None or self._driver.poll() is not None:
            raise HarnessError("the accessibility driver is not running:\n" + read(os.path.join(self.home,
                                                                                                  "driver.out")))
        self._driver.stdin.write(json.dumps(request) + "\n")
        self._driver.stdin.flush()
        ready, _, _ = select.select([self._driver.stdout], [], [], patience(seconds))
        if not ready:
            os.killpg(self._driver.pid, signal.SIGKILL)
            raise HarnessError(f"the accessibility driver did not answer {request} within {patience(seconds):.0f} s")
        line = self._driver.stdout.readline()
        if not line:
            raise HarnessError("the accessibility driver ended:\n" + read(os.path.join(self.home, "driver.out")))
        reply = json.loads(line)
        if not reply.pop("ok"):
            raise HarnessError(f"{request['op']}: {reply['error']}")
        return reply

    def _app_pid(self, app):
        app = app or next((a for a in reversed(self._apps) if a.running()), None)
        if app is None:
            raise HarnessError("no app runs")
        return app.pid

    def find(self, name=None, role=None, app=None, showing=True):
        """The controls of the app (the last one launched that runs) with this accessible name and role (AT-SPI's
        role name: "push button", "password text", "text", "label", "check box", ...), shown ones only (with
        everything above them shown) unless `showing` is False. An app not yet on the accessibility bus has none."""
        request = {"op": "find", "pid": self._app_pid(app), "showing": showing}
        if name is not None:
            request["name"] = name
        if role is not None:
            request["role"] = role
        try:
            return [Control(self, n) for n in self._request(request)["nodes"]]
        except HarnessError as error:
            if "no application of process" in str(error):
                return []
            raise

    def wait_for(self, name, role=None, seconds=120, app=None, where=None):
        """The one shown control with this name and role, waiting for it; `where` (a Control -> bool) narrows
        the wait further (enabled, focused, a text...)."""

        def found():
            controls = [c for c in self.find(name, role, app) if where is None or where(c)]
            return controls[0] if len(controls) == 1 else None

        try:
            return wait_until(found, seconds, f"a shown {role or 'control'} named {name!r}")
        except HarnessError as error:
            raise HarnessError(f"{error}; the app shows:\n{self.tree(app)}") from None

    def wait_for_screen(self, *controls, seconds=120, app=None):
        """Waits until every (name, role) of `controls` is shown: the screen that holds them is up."""
        return [self.wait_for(name, role, seconds, app) for name, role in controls]

    def wait_gone(self, name, role=None, seconds=60, app=None):
        wait_until(lambda: not self.find(name, role, app), seconds, f"the {role or 'control'} {name!r} to go")

    def tree(self, app=None):
        """The app's accessibility tree as text: one line a node (role, name, extents, states)."""
        try:
            return self._request({"op": "tree", "pid": self._app_pid(app)})["tree"]
        except HarnessError as error:
            return f"(no tree: {error})"

    def type(self, text):
        """Types `text` on the keyboard, into whatever has the focus."""
        self._request({"op": "type", "text": text})

    def key(self, keysym, modifiers=()):
        """Presses one key (an X keysym name: "Return", "Tab", "Escape", "q"...) with `modifiers` held
        ("control", "shift", "alt")."""
        self._request({"op": "key", "keysym": keysym, "modifiers": list(modifiers)})

    @contextlib.contextmanager
    def popup_menus(self):
        """Within it, `find` and the waits also find the items of a menu that pops up from a button (a window of
        its own, which the app's tree leaves out; a menu bar's menus are found anyway): the driver watches for
        them as they show."""
        self._request({"op": "popups", "watch": True})
        try:
            yield
        finally:
            self._request({"op": "popups", "watch": False})

    def apps(self):
        """The applications on the accessibility bus: [{"name", "pid"}]."""
        return self._request({"op": "apps"})["apps"]


class E2ETestCase(unittest.TestCase):
    """A test case with a fresh session for each test (`self.session`). A test that fails prints the session's
    logs and the app's accessibility tree, and keeps its HOME."""

    def setUp(self):
        self.session = Session()
        self.addCleanup(self._close_session)
        self.session.start()

    def _close_session(self):
        result = getattr(self._outcome, "result", None)
        failed = result is not None and any(
            test is self for test, _ in list(getattr(result, "failures", [])) + list(getattr(result, "errors", []))
        )
        if failed:
            print(f"\n=== the app shows:\n{self.session.tree()}\n=== logs:\n{self.session.logs()}", file=sys.stderr)
        self.session.close(failed=failed)
