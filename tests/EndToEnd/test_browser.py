"""The browser and the helper: a browser extension (the fake one, a program of its own speaking the extensions'
WebSocket, TLS and frames) pairs with the real helper, which shows its windows on the session's X server; the test
answers them over AT-SPI as the user does. A program run as the app (the seed's --app form) holds the vault
unlocked, sends a login to the browser as the app's "Log in" does and reports the changes the helper calls back
about."""

import json
import os
import select
import subprocess
import unittest

from quenlock_e2e import E2ETestCase, HarnessError, patience, program, read, wait_until

EMAIL = "browser@example.com"
PASSWORD = "correct horse battery staple"
ORIGIN = "chrome-extension://quenlocktestextensionforthebridge"


class LineProgram:
    """A program of the test driven over its standard input, whose output is read line by line as it comes."""

    def __init__(self, name, argv, env, home):
        self.name = name
        self.lines = []
        self._pending = b""
        self._log = os.path.join(home, f"{name}.out")
        self.process = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, start_new_session=True)

    def _read(self):
        while select.select([self.process.stdout], [], [], 0)[0]:
            piece = os.read(self.process.stdout.fileno(), 65536)
            if not piece:
                break
            self._pending += piece
            *whole, self._pending = self._pending.split(b"\n")
            for line in whole:
                self.lines.append(line.decode(errors="replace"))
                with open(self._log, "a") as log:
                    log.write(self.lines[-1] + "\n")

    def wait_line(self, condition, seconds, what):
        """The first line (from `start` on) that `condition` accepts, waited for."""

        def found():
            self._read()
            return next((line for line in self.lines if condition(line)), None)

        try:
            return wait_until(found, seconds, f"{self.name} to say {what}")
        except HarnessError as error:
            raise HarnessError(f"{error}; it said:\n" + "\n".join(self.lines)) from None

    def said(self, text):
        self._read()
        return any(text in line for line in self.lines)

    def send(self, line):
        self.process.stdin.write((line + "\n").encode())
        self.process.stdin.flush()

    def exit_status(self, seconds):
        try:
            status = self.process.wait(timeout=patience(seconds))
        except subprocess.TimeoutExpired:
            raise HarnessError(f"{self.name} did not end within {patience(seconds):.0f} s") from None
        self._read()
        return status

    def end(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.close()
            except OSError:
                pass
            try:
                self.process.wait(timeout=patience(30))
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()


class Pid:
    """What the session's finders take as an app: the helper's process."""

    def __init__(self, pid):
        self.pid = pid


def command(request, name, param=None):
    message = {"requestId": request, "type": "command", "command": name, "browser": "Chrome"}
    if param is not None:
        message["param"] = param
    return json.dumps(message)


class BrowserPath(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.programs = []
        self.addCleanup(self._end_programs)

    def _end_programs(self):
        for p in reversed(self.programs):
            p.end()

    def start_app(self):
        """The program standing in for the app, with the helper as its child: the helper's windows on the session's
        X server and on its accessibility bus, and its bridge on free ports."""
        s = self.session
        env = dict(s.env, QUENLOCK_HELPER_LAUNCH="child", QUENLOCK_BRIDGE_PORTS="0,0", QT_QPA_PLATFORM="xcb",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
        app = LineProgram("app", [os.path.join(s.home, "seed", "Quenlock"), "--app", PASSWORD], env, s.home)
        self.programs.append(app)
        app.wait_line(lambda line: line == "seed: unlocked", 180, "the vault is unlocked")
        return app

    def bridge_port(self):
        record = os.path.join(self.session.home, "runtime", "quenlock", "bridge.json")

        def port():
            try:
                return json.loads(read(record) or "{}").get("webSocket")
            except ValueError:
                return None

        return wait_until(port, 120, "the bridge's ports record")

    def extension(self, port, origin=ORIGIN):
        s = self.session
        argv = [program("QL_FAKE_EXTENSION"), "--port", str(port), "--origin", origin, "--identity",
                os.path.join(s.home, "extension")]
        extension = LineProgram(f"extension-{len(self.programs)}", argv, s.env, s.home)
        self.programs.append(extension)
        return extension

    def helper(self):
        pids = wait_until(lambda: self.session.helper_pids(), 60, "the helper")
        return Pid(pids[0])

    def received(self, extension, needle, what):
        return extension.wait_line(lambda line: needle in line, 60, what)

    def test_an_extension_pairs_and_fills_and_a_submitted_login_is_saved(self):
        s = self.session
        uuids = s.seed_account(EMAIL, PASSWORD, logins=[("Bank", "https://bank.example.com")])
        app = self.start_app()
        helper = self.helper()
        port = self.bridge_port()

        # A web page's origin is refused before any TLS starts.
        stranger = self.extension(port, origin="http://x")
        self.assertEqual(stranger.exit_status(60), 2)
        self.assertTrue(stranger.said("refused before any certificate arrived"), stranger.lines)

        # The pairing window shows the phrase the extension computed itself; Yes pairs it.
        asking = self.extension(port)
        phrase = asking.wait_line(lambda line: line.startswith("phrase: "), 60, "its phrase")[len("phrase: "):]
        shown = wait_until(lambda: [c for c in s.find(app=helper) if c.description == phrase], 120,
                           f"the pairing window to show {phrase}")
        self.assertEqual(len(shown), 1)
        characters = [c.name for c in s.find(role="label", app=helper) if len(c.name) == 1]
        self.assertIn(list(phrase), [characters[i:i + 6] for i in range(len(characters) - 5)],
                      "one box a character, in order")
        s.wait_for("Yes", "push button", app=helper).click()
        app.wait_line(lambda line: line == "seed: extension Chrome", 60, "the extension is paired")
        app.send("browsers")
        self.assertEqual(app.wait_line(lambda line: line.startswith("seed: browsers"), 60, "the paired browsers"),
                         "seed: browsers Chrome")
        asking.exit_status(60)
        s.wait_gone("Yes", "push button", app=helper)

        # Connecting again needs no question: the extension is ready, and a click in a password field opens the
        # list of the page's logins over the browser; the one chosen is filled with its credentials.
        paired = self.extension(port)
        paired.wait_line(lambda line: line.startswith("paired:"), 60, "it is paired")
        paired.send(command("r1", "ready"))
        paired.send(command("s0", "getAppStatus"))
        status = json.loads(paired.wait_line(lambda line: '"s0"' in line, 60, "the app's status"))
        self.assertEqual(status["result"], {"paired": True, "locked": False})
        paired.send(command("f1", "fieldClicked", {"query": "https://bank.example.com/login",
                                                   "fieldType": "password"}))
        s.wait_for("Bank", "table cell", app=helper).click()
        fill = json.loads(self.received(paired, '"fillVaultItem"', "the chosen login's fill"))["result"]
        self.assertEqual(fill["command"], "fillVaultItem")
        self.assertEqual(fill["param"]["content"]["password"], "pw-Bank")
        self.assertEqual(fill["param"]["metadata"]["username"], "me")
        self.assertEqual(fill["param"]["itemUuid"], uuids["Bank"])
        s.wait_gone("Bank", "table cell", app=helper)

        # The app's "Log in" reaches the same extension.
        app.send(f"fill {uuids['Bank']} https://bank.example.com")
        app.wait_line(lambda line: line.startswith(f"seed: filled {uuids['Bank']}"), 60, "the login is sent")
        fills = wait_until(lambda: paired.said("") and [l for l in paired.lines if '"fillVaultItem"' in l][1:], 60,
                           "the app's fill to reach the extension")
        self.assertEqual(json.loads(fills[0])["result"]["param"]["content"]["password"], "pw-Bank")

        # A login submitted in a page is offered to be remembered; saving stores it and the app hears of it.
        paired.send(command("s1", "updateVaultItem", {
            "metadata": {"website": "mail.example.com", "username": "ana"},
            "content": {"password": "a new secret"},
        }))
        s.wait_for("Remember this login?", "label", app=helper)
        s.wait_for("Remember", "push button", app=helper).click()
        saved = app.wait_line(lambda line: line.startswith("seed: changed new"), 60, "the new login")
        self.assertEqual(saved, "seed: changed new Example", "named after its site")
        s.wait_gone("Remember", "push button", app=helper)
        s.note_log_lines("browser bridge", "pair")

        app.send("quit")
        self.assertEqual(app.exit_status(120), 0)


if __name__ == "__main__":
    unittest.main()
