"""The settings window of the real app against the local web service: the master password changed (the old one then
fails, the new one opens the vault, and a second device logs in with the new one and not with the old), the e-mail
address changed (the service knows the account by the new one), and the settings turned on and off, each seen where
it takes effect (the helper's stored settings, the autostart entry, the vault locked once idle for its period)."""

import glob
import json
import os
import sqlite3
import subprocess
import unittest

from quenlock_e2e import E2ETestCase, patience, place, program, wait_until

EMAIL = "e2e-settings@example.com"
NEW_EMAIL = "e2e-moved@example.com"
PASSWORD = "the first master password"
NEW_PASSWORD = "the second master password"


def focused(control):
    return "focused" in control.states


def enabled(control):
    return "enabled" in control.states


def checked(control):
    return "checked" in control.states


class Settings(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.session.seed_account(EMAIL, PASSWORD)

    def service_rows(self, query):
        path = os.path.join(self.session.home, "service", "service.sqlite")
        with sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=30) as db:
            return db.execute(query).fetchall()

    def stored_setting(self, key):
        """The value the helper stored for a setting, from its preference files."""
        for path in glob.glob(os.path.join(self.session.home, "**", "*.json"), recursive=True):
            try:
                with open(path) as f:
                    values = json.load(f)
            except (OSError, ValueError):
                continue
            if isinstance(values, dict) and key in values:
                return values[key]
        return None

    def run_seed(self, home, *arguments):
        """The seed program with `arguments`, as the app beside a copy of the helper, in `home` (the session's own,
        or another device's beside it: its own folders and file keychain, the same service); (status, output)."""
        s = self.session
        env = dict(s.env, QUENLOCK_HELPER_LAUNCH="child")
        if home != s.home:
            for folder in ("data", "config", "state", "cache", "runtime"):
                os.makedirs(os.path.join(home, folder), mode=0o700, exist_ok=True)
            keychain = os.path.join(home, "data", "Quenlock", "keychain")
            for folder in (os.path.dirname(keychain), keychain):
                os.makedirs(folder, mode=0o700, exist_ok=True)
                os.chmod(folder, 0o700)
            with open(os.path.join(keychain, "backend"), "w") as f:
                f.write("file\n")
            env.update(HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config",
                       XDG_STATE_HOME=f"{home}/state", XDG_CACHE_HOME=f"{home}/cache",
                       XDG_RUNTIME_DIR=f"{home}/runtime")
        folder = os.path.join(home, "seed-device")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        place(program("QL_E2E_SEED"), os.path.join(folder, "Quenlock"))
        s._place_helper(folder)
        done = subprocess.run([os.path.join(folder, "Quenlock"), *arguments], env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=patience(300))
        return done.returncode, done.stdout.decode(errors="replace")

    def unlock(self, password, app=None):
        s = self.session
        field = s.wait_for("Master password", "password text", where=enabled, app=app)
        field.click()
        s.wait_for("Master password", "password text", where=focused, app=app)
        s.key("a", ["control"])
        s.type(password)
        s.wait_for("Unlock", "push button", where=enabled, app=app)
        s.key("Return")

    def type_into(self, name, role, text):
        s = self.session
        field = s.wait_for(name, role, where=enabled)
        field.click()
        s.wait_for(name, role, where=focused)
        s.type(text)

    def press(self, name):
        self.session.wait_for(name, "push button", where=enabled).click()

    def open_settings_tab(self, tab):
        s = self.session
        if not s.find("Security", "filler"):
            self.press("Settings")
        s.wait_for(tab, "filler").click()

    def test_the_master_password_and_the_email_change_and_every_setting_takes_effect(self):
        s = self.session
        app = s.launch()
        self.unlock(PASSWORD)
        s.wait_for("Lock", "push button", seconds=180)

        # The master password: current, new, the new again, done.
        self.open_settings_tab("Account")
        s.wait_for(EMAIL, "label")
        self.press("Change Master Password")
        self.type_into("Current Master Password", "password text", PASSWORD)
        self.press("Continue")
        self.type_into("New Master Password", "password text", NEW_PASSWORD)
        self.press("Continue")
        self.type_into("Confirm New Master Password", "password text", NEW_PASSWORD)
        self.press("Confirm")
        self.press("Done")
        s.wait_gone("Done", "push button")

        # The e-mail address: the master password (now the new one), the new address read back, confirmed.
        self.press("Change Email")
        self.type_into("Enter Your Master Password", "password text", NEW_PASSWORD)
        self.press("Continue")
        self.type_into("Enter Your New Email Address", "text", NEW_EMAIL)
        self.press("Continue")
        s.wait_for("It's not right! Go back", "push button")
        self.press("Confirm")
        self.press("Done")
        wait_until(lambda: self.service_rows("SELECT email FROM accounts") == [(NEW_EMAIL,)], 60,
                   "the service to know the account by its new address")

        # Start at login: the autostart entry comes and goes with the box.
        entry = os.path.join(s.home, "config", "autostart", "quenlock-helper.desktop")
        self.open_settings_tab("General")
        box = s.wait_for("Start the Quenlock helper when you log in", "check box", where=enabled)
        for _ in range(2):
            was = checked(box)
            box.click()
            box = s.wait_for("Start the Quenlock helper when you log in", "check box",
                             where=lambda c: enabled(c) and checked(c) != was)
            wait_until(lambda: os.path.exists(entry) == checked(box), 60, "the autostart entry to follow the box")
            self.assertEqual(self.stored_setting("launchOnStartup"), checked(box))

        # The locks: each box stored by the helper as it is set.
        self.open_settings_tab("Security")
        for name, key in (("Lock when the computer sleeps or the screen locks", "lockVaultOnSleep"),
                          ("Lock when the Quenlock window is closed", "lockAfterAppWindowClosed"),
                          ("Lock after a period of inactivity", "lockVaultAfterIdle")):
            for _ in range(2):
                box = s.wait_for(name, "check box", where=enabled)
                was = checked(box)
                box.click()
                box = s.wait_for(name, "check box", where=lambda c: enabled(c) and checked(c) != was)
                wait_until(lambda: self.stored_setting(key) == checked(box), 60, f"the helper to store {key}")

        # Locked: the old master password no longer opens the vault, the new one does.
        self.press("Lock")
        self.unlock(PASSWORD)
        wait_until(lambda: [c for c in s.find(role="label") if c.name], 90, "the lock screen's error message")
        self.assertEqual(s.find("Lock", "push button"), [])
        self.unlock(NEW_PASSWORD)
        s.wait_for("Lock", "push button", seconds=180)
        for log in (s.app_log(), s.helper_log()):
            self.assertNotIn(NEW_PASSWORD, log)
            self.assertNotIn(PASSWORD, log)
        s.wait_for("Lock", "push button").click()
        s.wait_for("Master password", "password text")
        self.assertEqual(app.quit(), 0, app.output())

        # A second device: the new-device key from this one, then a login there with the new credentials only.
        s._end_helpers()
        status, output = self.run_seed(s.home, "--key", NEW_PASSWORD)
        self.assertEqual(status, 0, output)
        key = next(line.split()[-1] for line in output.splitlines() if line.startswith("seed: key "))
        wait_until(lambda: not s.helper_pids(), 60, "this device's helper to end")
        status, output = self.run_seed(os.path.join(s.home, "device-old"), "--login", NEW_EMAIL, PASSWORD, key)
        self.assertNotEqual(status, 0, output)
        self.assertIn("seed: logging in on this device:", output, "the old master password is what fails")
        status, output = self.run_seed(os.path.join(s.home, "device-new"), "--login", NEW_EMAIL, NEW_PASSWORD, key)
        self.assertEqual(status, 0, output)
        self.assertIn(f"seed: logged in to {NEW_EMAIL} on this device", output)

    def test_the_idle_lock_locks_the_vault_after_its_time(self):
        # A period shorter than the slider's shortest, stored through the helper as the slider stores its own.
        s = self.session
        status, output = self.run_seed(s.home, "--setting", "lockVaultAfterIdleTimeoutSeconds", "6")
        self.assertEqual(status, 0, output)
        app = s.launch()
        self.unlock(PASSWORD)
        s.wait_for("Lock", "push button", seconds=180)
        self.open_settings_tab("Security")
        s.wait_for("6 sec", "label")
        box = s.wait_for("Lock after a period of inactivity", "check box", where=enabled)
        self.assertTrue(checked(box))
        # Left alone, the vault locks and the lock screen comes back.
        field = s.wait_for("Master password", "password text", seconds=120)
        self.assertEqual(s.find("Lock", "push button"), [])
        # The settings window went with the vault screen; the keyboard goes back to the main window with a click.
        field.click()
        s.wait_for("Master password", "password text", where=focused)
        self.assertEqual(app.quit(), 0, app.output())


if __name__ == "__main__":
    unittest.main()
