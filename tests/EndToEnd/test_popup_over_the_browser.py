"""The helper's popup over the browser, opened by a fake browser extension paired with the real helper: the
extension's toolbar button opens the popup with the vault's logins between the search field and the sync status;
a search narrows them; Escape closes it; the same page again brings the list back with the search reset; a lock
takes the popup back to its lock screen and closes it; a click while locked unlocks in the popup itself."""

import json
import os
import unittest

from quenlock_e2e import E2ETestCase, HarnessError, read, wait_until

EMAIL = "e2e-popup@example.com"
PASSWORD = "correct horse battery staple"
LOGINS = [("Bank", "https://bank.example.com"), ("Mail", "https://mail.example.com")]
PAGE = "https://bank.example.com/login"


def fake_extension_program():
    """The fake extension beside the helper's build (tests/FakeExtension), unless QL_FAKE_EXTENSION names it."""
    path = os.environ.get("QL_FAKE_EXTENSION")
    if not path:
        build = os.path.dirname(os.path.dirname(os.environ.get("QL_HELPER", "")))
        path = os.path.join(build, "tests", "FakeExtension", "ql-fake-extension")
    if not os.access(path, os.X_OK):
        raise HarnessError(f"no fake extension at {path} (build ql-fake-extension)")
    return path


class Helper:
    """The session's helper, as the accessibility queries name a program: by its process id."""

    def __init__(self, pid):
        self.pid = pid

    def running(self):
        return os.path.exists(f"/proc/{self.pid}")


class FakeExtension:
    """The fake extension program connected to the helper's relay; it keeps its identity in the session's HOME,
    so a second run is the same, paired, extension."""

    def __init__(self, session, name):
        import subprocess

        self.session = session
        self.output = os.path.join(session.home, f"{name}.out")
        self.process = session._spawn(name, [fake_extension_program(), "--identity",
                                             os.path.join(session.home, "extension")], stdin=subprocess.PIPE)

    def said(self, text):
        return text in read(self.output)

    def wait_said(self, text, seconds=60):
        wait_until(lambda: self.said(text), seconds, f"the fake extension to say {text!r}:\n{read(self.output)}")

    def send(self, message):
        self.process.stdin.write((json.dumps(message) + "\n").encode())
        self.process.stdin.flush()

    def click_toolbar(self, number):
        self.send({"requestId": f"click-{number}", "type": "command", "command": "extensionClicked",
                   "param": {"query": PAGE}})


class PopupOverTheBrowser(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.session.seed_account(EMAIL, PASSWORD, logins=LOGINS)
        self.clicks = 0

    def type_password(self, where):
        session = self.session
        field = session.wait_for("Master password", "password text", app=where,
                                 where=lambda c: "enabled" in c.states)
        field.click()
        session.wait_for("Master password", "password text", app=where, where=lambda c: "focused" in c.states)
        session.type(PASSWORD)
        session.key("Return")

    def rows(self, name):
        return self.session.find(name, "table cell", app=self.helper)

    def wait_rows(self, condition, what):
        try:
            wait_until(condition, 60, what)
        except HarnessError as error:
            raise HarnessError(f"{error}; the helper shows:\n{self.session.tree(self.helper)}") from None

    def open_popup(self, extension, shown):
        """Clicks the toolbar button until `shown` (a control's name and role) is in the popup: a click right
        after the popup closed is swallowed once, as a click on the button that closes it would be."""

        def opened():
            self.clicks += 1
            extension.click_toolbar(self.clicks)
            try:
                return self.session.wait_for(*shown, seconds=5, app=self.helper)
            except HarnessError:
                return None

        return wait_until(opened, 120, f"the popup to show {shown}")

    def test_the_toolbar_button_opens_the_popup_over_the_vault(self):
        s = self.session
        # Free ports for the bridge, recorded where the fake extension reads them: other sessions may run beside.
        s.env["QUENLOCK_BRIDGE_PORTS"] = "0,0"
        app = s.launch()
        self.type_password(app)
        lock = s.wait_for("Lock", "push button", seconds=180)
        wait_until(lambda: os.path.exists(os.path.join(s.home, "runtime", "quenlock", "bridge.json")), 60,
                   "the helper's bridge to record its port")
        self.helper = Helper(s.helper_pids()[0])

        # Pairing: the first connection asks, the helper's window answers Yes, the next connection is let in.
        asking = FakeExtension(s, "extension-asking")
        s.wait_for("Yes", "push button", app=self.helper).click()
        asking.wait_said("the helper should show the phrase")
        extension = FakeExtension(s, "extension")
        extension.wait_said("paired: type a message per line")

        # The toolbar button: the logins between the search field and the sync status.
        search = self.open_popup(extension, ("Search", "text"))
        s.wait_for("Sync now", "push button", app=self.helper)
        self.wait_rows(lambda: self.rows("Bank") and self.rows("Mail"), "the vault's logins in the popup")

        # A search narrows them.
        search.click()
        wait_until(lambda: "focused" in search.refresh().states, 30, "the search field to take the focus")
        s.type("Mail")
        self.wait_rows(lambda: self.rows("Mail") and not self.rows("Bank"), "the search to leave out Bank")

        # Escape closes the popup; the same page again shows the whole list, the search reset.
        s.key("Escape")
        s.wait_gone("Search", "text", app=self.helper)
        search = self.open_popup(extension, ("Search", "text"))
        self.wait_rows(lambda: self.rows("Bank") and self.rows("Mail"), "the whole list again")
        self.assertEqual(search.refresh().text, "")

        # A lock (from the app, as a screen reader presses its button: the popup keeps the keyboard) takes the
        # popup back to its lock screen, which closes a moment later.
        lock.press()
        s.wait_for("Master password", "password text", seconds=30, app=self.helper)
        s.wait_gone("Master password", "password text", seconds=30, app=self.helper)
        s.wait_gone("Search", "text", app=self.helper)

        # While locked the button opens the popup's lock screen; its unlock shows the list there.
        self.open_popup(extension, ("Master password", "password text"))
        self.type_password(self.helper)
        s.wait_for("Search", "text", seconds=120, app=self.helper)
        self.wait_rows(lambda: self.rows("Bank"), "the list after the popup's unlock")
        s.key("Escape")
        s.wait_gone("Search", "text", app=self.helper)
        # The keyboard was the popup's: the app ends on its signal rather than on its shortcut.
        self.assertEqual(app.terminate(), 0)


if __name__ == "__main__":
    unittest.main()
