"""The export, on the real app, helper and local web service: File > Export asks for the master password (a wrong
one exports nothing), warns, and writes quenlock_export.csv into the Downloads folder, private to the user, with a
row for each item of the vault that matches it field for field; the file manager is asked to show it (here a
stand-in on the PATH). A second export, from the account settings, gets a new name and leaves the first file as it
was. A window closed while its export runs leaves no file."""

import csv
import glob
import os
import signal
import stat
import time
import unittest

from quenlock_e2e import E2ETestCase, wait_until

EMAIL = "export-user@example.com"
PASSWORD = "a master password to export with"
LOGINS = [("Bank", "https://bank.example.com"), ("Mail", "https://mail.example.com"),
          ("Shop, the \"good\" one", "https://shop.example.com/a?b=1")]

OPENER = """#!/bin/sh
# Stands in for the desktop's opener: notes what it is asked to open.
printf '%s\\n' "$1" >> "$HOME/opener-calls"
"""


def enabled(control):
    return "enabled" in control.states


def focused(control):
    return "focused" in control.states


class Export(E2ETestCase):
    def setUp(self):
        super().setUp()
        folder = os.path.join(self.session.home, "opener")
        os.makedirs(folder, mode=0o700)
        with open(os.path.join(folder, "xdg-open"), "w") as script:
            script.write(OPENER)
        os.chmod(os.path.join(folder, "xdg-open"), 0o700)
        self.session.env["PATH"] = f"{folder}:{self.session.env['PATH']}"
        self.downloads = os.path.join(self.session.home, "Downloads")

    def exported(self):
        return sorted(os.path.basename(p) for p in glob.glob(os.path.join(self.downloads, "*")))

    def opener_calls(self):
        try:
            with open(os.path.join(self.session.home, "opener-calls")) as calls:
                return calls.read().split()
        except FileNotFoundError:
            return []

    def strays(self):
        return glob.glob(os.path.join(self.downloads, ".*"))

    def unlock(self):
        s = self.session
        s.wait_for("Master password", "password text", where=enabled).click()
        s.wait_for("Master password", "password text", where=focused)
        s.type(PASSWORD)
        s.wait_for("Unlock", "push button", where=enabled)
        s.key("Return")
        s.wait_for("Lock", "push button", seconds=180)

    def open_from_menu(self):
        s = self.session
        s.wait_for("File", "menu item").click()
        s.wait_for("Export…", "menu item", where=enabled).click()

    def authenticate(self, password):
        s = self.session
        field = s.wait_for("Master password", "password text", where=enabled)
        field.click()
        s.wait_for("Master password", "password text", where=focused)
        s.key("a", ["control"])
        s.type(password)
        s.wait_for("Continue", "push button", where=enabled)
        s.key("Return")

    def quit(self, app):
        # From the menu: with no window manager in the session, the keyboard does not come back to the main window
        # once the export window is gone.
        s = self.session
        s.wait_for("File", "menu item").click()
        s.wait_for("Quit Quenlock", "menu item", where=enabled).click()
        return app.wait_exit()

    def rows(self, name):
        path = os.path.join(self.downloads, name)
        with open(path, newline="") as f:
            return list(csv.DictReader(f))

    def check_file(self, name):
        path = os.path.join(self.downloads, name)
        mode = os.stat(path).st_mode
        self.assertTrue(stat.S_ISREG(mode))
        self.assertEqual(stat.S_IMODE(mode), 0o600)
        with open(path, newline="") as f:
            header = next(csv.reader(f))
        self.assertEqual(header, ["name", "dateCreated", "dateUpdated", "type", "trash", "username", "website",
                                  "password", "otp", "notes"])
        rows = self.rows(name)
        self.assertEqual(len(rows), len(LOGINS), rows)
        by_name = {row["name"]: row for row in rows}
        for login, url in LOGINS:
            row = by_name[login]
            self.assertEqual({k: v for k, v in row.items() if not k.startswith("date")},
                             {"name": login, "type": "LoginItem", "trash": "0", "username": "me", "website": url,
                              "password": "pw-" + login, "otp": "", "notes": ""})
            # Dates in milliseconds since 1970, as the vault keeps them: the item was made during this run.
            self.assertLessEqual(float(row["dateCreated"]), float(row["dateUpdated"]))
            self.assertLess(abs(float(row["dateCreated"]) / 1000 - time.time()), 3600)

    def test_the_vault_is_exported_after_the_password_and_a_second_export_gets_a_new_name(self):
        s = self.session
        s.seed_account(EMAIL, PASSWORD, logins=LOGINS)
        app = s.launch()
        self.unlock()

        # A wrong password: the lock screen stays and says so; nothing is written.
        self.open_from_menu()
        self.authenticate("not the password")
        s.wait_for("Oops, please try again", "label")
        self.assertEqual(self.exported(), [])

        self.authenticate(PASSWORD)
        s.wait_for("Export Anyway", "push button", where=enabled).click()
        s.wait_for("Export Complete", "label", seconds=120)
        self.assertEqual(self.exported(), ["quenlock_export.csv"])
        self.assertEqual(self.strays(), [])
        self.check_file("quenlock_export.csv")
        # Shown in the file manager: without one on the bus, its folder is opened.
        calls = wait_until(self.opener_calls, 60, "the folder to be opened")
        self.assertTrue(calls[0].endswith("/Downloads"), calls)
        s.wait_for("OK", "push button", where=enabled).click()
        s.wait_gone("Export Complete", "label")
        first = open(os.path.join(self.downloads, "quenlock_export.csv"), "rb").read()

        # The second, from the account settings: a new name, the first file untouched.
        s.wait_for("Settings", "push button").click()
        s.wait_for("Account", "filler").click()
        s.wait_for("Export Items", "push button", where=enabled).click()
        self.authenticate(PASSWORD)
        s.wait_for("Export Anyway", "push button", where=enabled).click()
        s.wait_for("Export Complete", "label", seconds=120)
        self.assertEqual(self.exported(), ["quenlock_export 2.csv", "quenlock_export.csv"])
        self.check_file("quenlock_export 2.csv")
        self.assertEqual(open(os.path.join(self.downloads, "quenlock_export.csv"), "rb").read(), first)
        s.wait_for("OK", "push button", where=enabled).click()
        s.wait_gone("Export Complete", "label")
        app.close_window("Settings")
        self.assertEqual(self.quit(app), 0, app.output())

    def test_a_window_closed_while_its_export_runs_leaves_no_file(self):
        s = self.session
        s.seed_account(EMAIL, PASSWORD, logins=LOGINS)
        app = s.launch()
        self.unlock()
        self.open_from_menu()
        self.authenticate(PASSWORD)
        export = s.wait_for("Export Anyway", "push button", where=enabled)
        # The helper is held still while the export is asked for and the window closed, so the close surely comes
        # first; once it runs again, the export it was asked for must leave nothing behind.
        helpers = s.helper_pids()
        self.assertEqual(len(helpers), 1, helpers)
        os.kill(helpers[0], signal.SIGSTOP)
        try:
            export.click()
            s.wait_for("Exporting", "push button")
            app.close_window("Export")
            s.wait_gone("Exporting", "push button")
        finally:
            os.kill(helpers[0], signal.SIGCONT)
        wait_until(lambda: "an export ended after its window closed" in s.app_log(), 120,
                   "the export to end after the close")
        self.assertEqual(self.exported(), [])
        self.assertEqual(self.strays(), [])
        # The app goes on as before.
        s.wait_for("Lock", "push button")
        self.assertEqual(self.quit(app), 0, app.output())


if __name__ == "__main__":
    unittest.main()
