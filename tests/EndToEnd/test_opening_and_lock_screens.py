"""The opening screen and the lock screen of the real app, found and worked by their accessible names."""

import os
import re
import unittest

from quenlock_e2e import E2ETestCase, wait_until

EMAIL = "e2e-lock@example.com"
PASSWORD = "correct horse battery staple"


class OpeningScreen(E2ETestCase):
    def test_a_computer_without_an_account_opens_on_its_two_choices_and_each_reaches_the_app(self):
        app = self.session.launch()
        create, existing = self.session.wait_for_screen(
            ("Create an account", "push button"), ("I already have an account", "push button")
        )
        self.assertIn("Welcome to Quenlock", [c.name for c in self.session.find(role="label")])
        for button in (create, existing):
            self.assertTrue({"enabled", "focusable", "showing"} <= button.states, button)
        # "Create an account" opens the sign-up form, whose Back comes back here.
        create.click()
        self.session.wait_for_screen(("E-mail address", "text"), ("Master password", "password text"))
        # Back takes clicks once the slide in has ended.
        self.session.wait_for("Back", "push button", where=lambda c: "enabled" in c.states).click()
        # The choices take clicks again once the slide back has ended.
        existing = self.session.wait_for("I already have an account", "push button",
                                         where=lambda c: "enabled" in c.states)
        # The other choice leads to the login on a new device, whose first screen says what it will need.
        existing.press()
        self.session.wait_for_screen(("Add this computer to your account", "label"), ("Next", "push button"))
        self.assertEqual(app.quit(), 0, app.output())


class LockScreen(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.session.seed_account(EMAIL, PASSWORD)

    def lock_screen(self, app=None):
        return self.session.wait_for_screen(("Master password", "password text"), ("Unlock", "push button"), app=app)

    def test_the_right_master_password_typed_into_the_named_field_opens_the_vault_and_lock_closes_it(self):
        session = self.session
        app = session.launch()
        field, unlock = self.lock_screen()
        self.assertIn("editable", field.states)
        self.assertNotIn("enabled", unlock.refresh().states, "Unlock waits for a password")

        # A wrong password: the vault stays locked and the screen says so.
        field.click()
        session.wait_for("Master password", "password text", where=lambda c: "focused" in c.states)
        session.type("not the password")
        session.wait_for("Unlock", "push button", where=lambda c: "enabled" in c.states).click()
        wait_until(lambda: [c for c in session.find(role="label") if c.name], 90, "the lock screen's error message")
        self.assertEqual(session.find("Lock", "push button"), [])

        # The right one, typed into the field found by its name, then Return.
        field = session.wait_for("Master password", "password text", where=lambda c: "enabled" in c.states)
        field.click()
        session.wait_for("Master password", "password text", where=lambda c: "focused" in c.states)
        session.key("a", ["control"])
        session.type(PASSWORD)
        session.key("Return")
        lock = session.wait_for("Lock", "push button", seconds=180)
        self.assertTrue(session.find("Sidebar", "table"), "the vault screen shows its sidebar")
        self.assertEqual(session.find("Master password", "password text"), [])

        # Lock goes back to the lock screen.
        lock.click()
        self.lock_screen()

        # What the run shows of the real programs: the app's start, its helper linked and on the Secret Service.
        shown = "\n".join(session.note_log_lines("main window shown", "returning connected", "App connected",
                                                 "keychain on the Secret Service", "windows on the display"))
        self.assertIn("app: ", shown)
        self.assertRegex(shown, r"app: .*main window shown")
        self.assertRegex(shown, r"app: .*returning connected")
        self.assertRegex(shown, rf"helper: .*App connected \(process {app.pid}\)")
        self.assertRegex(shown, r"helper: .*keychain on the Secret Service")
        with open(os.path.join(session.home, "data", "Quenlock", "keychain", "backend")) as f:
            self.assertEqual(f.read(), "secret-service\n")
        self.assertEqual(app.quit(), 0, app.output())

    def test_a_quit_app_starts_again_on_the_lock_screen_and_a_second_launch_hands_the_first_its_link(self):
        session = self.session
        first = session.launch()
        self.lock_screen()
        helpers = session.helper_pids()
        self.assertEqual(len(helpers), 1)
        self.assertEqual(first.quit(), 0, first.output())
        # The helper stays, serving the browser extensions; the next start links to it again.
        self.assertEqual(session.helper_pids(), helpers)

        again = session.launch()
        self.lock_screen(app=again)
        second = session.launch("quenlock://open")
        self.assertEqual(second.wait_exit(), 0, second.output())
        wait_until(lambda: re.search(r"link opened|opened again", session.app_log()), 60,
                   "the first app to take the second launch's link")
        self.assertTrue(again.running())
        self.assertEqual(again.terminate(), 0, again.output())


if __name__ == "__main__":
    unittest.main()
