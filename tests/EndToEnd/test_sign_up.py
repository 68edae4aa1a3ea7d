"""Signing up from the opening screen, by keyboard alone as a screen reader's user does, against the local web
service: the account is made on the service, the new vault opens, and after the app is quit and started again the
lock screen opens with the new master password."""

import os
import sqlite3
import unittest

from quenlock_e2e import E2ETestCase, wait_until

TYPED_EMAIL = "E2E-New@Example.com"
EMAIL = "e2e-new@example.com"
PASSWORD = "a brand new master password"


def focused(control):
    return "focused" in control.states


def enabled(control):
    return "enabled" in control.states


def tab_to(session, name, most=8):
    """Tabs on until the push button of that name has the focus."""
    for _ in range(most):
        if session.find(name, "push button") and focused(session.find(name, "push button")[0]):
            return
        session.key("Tab")
    session.wait_for(name, "push button", where=focused, seconds=5)


class SignUp(E2ETestCase):
    def service_rows(self, query):
        """Rows of the local web service's database, read without writing to it."""
        path = os.path.join(self.session.home, "service", "service.sqlite")
        with sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=30) as db:
            return db.execute(query).fetchall()

    def test_a_new_user_signs_up_by_keyboard_and_the_new_master_password_opens_the_vault_after_a_restart(self):
        session = self.session
        app = session.launch()
        session.wait_for("Create an account", "push button").click()

        # The form: the address field has the focus; Tab goes on in reading order.
        session.wait_for("E-mail address", "text", where=focused)
        session.type(TYPED_EMAIL)
        session.wait_for("E-mail address", "text", where=lambda c: c.text == EMAIL)
        session.key("Tab")
        session.wait_for("Master password", "password text", where=focused)
        session.type(PASSWORD)
        session.key("Tab")
        terms = session.wait_for("I accept the terms of service and privacy policy", "check box", where=focused)
        self.assertNotIn("checked", terms.states)
        session.key("space")
        session.wait_for("I accept the terms of service and privacy policy", "check box",
                         where=lambda c: "checked" in c.states)
        session.key("Return")

        # The confirmation, then the account's creation.
        session.wait_for("Confirm master password", "password text", where=focused)
        session.type(PASSWORD)
        session.wait_for("Confirm", "push button", where=enabled)  # the typing has arrived
        session.key("Return")
        # The backup kit comes next, its print button with the focus; this user tabs on to skip it.
        session.wait_for("Open and print", "push button", seconds=300, where=focused)
        session.key("Tab")
        session.wait_for("Write it down", "push button", where=focused)
        session.key("Tab")
        session.wait_for("Skip", "push button", where=focused)
        session.key("space")
        # Then the onboarding, each screen with its way on focused: past the import offer and the extension to
        # the congratulations, whose button opens the vault.
        session.wait_for("Import from Chrome", "push button", where=focused)
        tab_to(session, "Skip")
        session.key("space")
        session.wait_for("Continue", "push button", where=focused)
        tab_to(session, "Skip")
        session.key("space")
        session.wait_for("Open my vault", "push button", where=focused)
        session.key("space")
        session.wait_for("Lock", "push button", seconds=180)
        self.assertTrue(session.find("Sidebar", "table"), "the vault screen shows its sidebar")
        self.assertEqual(session.find("Master password", "password text"), [])

        # The account is on the service, under the address in its one form, with its vault.
        self.assertEqual(self.service_rows("SELECT email FROM accounts"), [(EMAIL,)])
        self.assertEqual(
            self.service_rows("SELECT COUNT(*) FROM vaults JOIN accounts ON vaults.account_id = accounts.id")[0][0], 1)
        # What the app and its helper reported on the way carries neither the address nor the password.
        for kind, body in self.service_rows("SELECT kind, body FROM records"):
            self.assertNotIn(EMAIL, body.lower(), kind)
            self.assertNotIn(PASSWORD, body, kind)
        for log in (session.app_log(), session.helper_log()):
            self.assertNotIn(PASSWORD, log)
        # Locked, then quit: the helper, which keeps an open vault open for the next start, keeps it locked.
        session.wait_for("Lock", "push button").click()
        session.wait_for("Master password", "password text")
        self.assertEqual(app.quit(), 0, app.output())

        # Started again: the lock screen, which the new master password opens.
        again = session.launch()
        field = session.wait_for("Master password", "password text", app=again)
        session.wait_for("Unlock", "push button", app=again)
        field.click()
        session.wait_for("Master password", "password text", where=focused, app=again)
        session.type(PASSWORD)
        session.wait_for("Unlock", "push button", where=enabled, app=again)  # the typing has arrived
        session.key("Return")
        session.wait_for("Lock", "push button", seconds=180, app=again)
        self.assertTrue(session.find("Sidebar", "table", app=again), "the vault screen shows its sidebar")
        self.assertEqual(again.quit(), 0, again.output())


if __name__ == "__main__":
    unittest.main()
