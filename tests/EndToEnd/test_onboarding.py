"""The whole post-sign-up sequence against the local web service: the backup kit written down, the import offer
(nothing in Chrome to import here, so the no-logins screen), the browser extension, the congratulations and the
new vault, in that order, with each screen's stage reported to the service in the same order. Later, from the menu,
the extension's screen opens in a window of its own, without the sequence's buttons, and the change of the e-mail
address takes its place."""

import os
import re
import sqlite3
import unittest

from quenlock_e2e import E2ETestCase, wait_until

EMAIL = "onboarding@example.com"
PASSWORD = "a master password for the tour"
STAGES = ["PREPARE_BACKUP_KIT", "WRITE_DOWN_BACKUP_KIT", "IMPORT_LOGINS", "ADD_EXTENSIONS", "CREATE_ACCOUNT_COMPLETE"]


def enabled(control):
    return "enabled" in control.states


def focused(control):
    return "focused" in control.states


class Onboarding(E2ETestCase):
    def stages_reported(self):
        """The stage names in the service's records, in the order they came."""
        path = os.path.join(self.session.home, "service", "service.sqlite")
        with sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=30) as db:
            bodies = [body for (body,) in db.execute("SELECT body FROM records ORDER BY id")]
        found = []
        for body in bodies:
            found += [name for name in re.findall(r"[A-Z_]{6,}", body) if name in STAGES]
        return found

    def test_after_sign_up_the_screens_come_in_order_and_report_their_stages(self):
        session = self.session
        app = session.launch()
        session.wait_for("Create an account", "push button").click()
        session.wait_for("E-mail address", "text", where=focused)
        session.type(EMAIL)
        session.wait_for("E-mail address", "text", where=lambda c: c.text == EMAIL)
        session.wait_for("Master password", "password text").click()
        session.wait_for("Master password", "password text", where=focused)
        session.type(PASSWORD)
        session.wait_for("I accept the terms of service and privacy policy", "check box").click()
        session.key("Return")
        session.wait_for("Confirm master password", "password text", where=focused)
        session.type(PASSWORD)
        session.wait_for("Confirm", "push button", where=enabled)
        session.key("Return")

        # The kit, written down: the screen shows the address to copy.
        session.wait_for("Open and print", "push button", seconds=300, where=focused)
        session.key("Tab")
        session.wait_for("Write it down", "push button", where=focused)
        session.key("space")
        session.wait_for("Write down your backup kit", "label")
        session.wait_for(EMAIL, "label", seconds=60)
        session.wait_gone("Write it down", "push button")  # the slide has ended: the button stays where it is
        session.wait_for("Next", "push button").click()

        # The import offer; Chrome has nothing here, so the no-logins screen comes, and its skip goes on. Each
        # screen starts with its way on focused.
        session.wait_for("Import from Chrome", "push button", where=focused)
        session.key("space")
        session.wait_for("No logins to import", "label")
        session.wait_for("Skip", "push button", where=focused)
        session.key("space")

        # The extension: a row per browser; continuing shows the congratulations, whose button ends the tour.
        session.wait_for("Add to Chrome", "push button")
        session.wait_for("Add to Firefox", "push button")
        session.wait_for("Continue", "push button", where=focused)
        session.key("space")
        session.wait_for("You're all set", "label")
        session.wait_for("Open my vault", "push button", where=focused)
        # Once the extension screen has slid away, nothing is left to skip to on the last screen.
        session.wait_gone("Skip", "push button")
        session.key("space")
        session.wait_for("Lock", "push button", seconds=180)

        wait_until(lambda: self.stages_reported() == STAGES, 60,
                   f"the stages in order (so far {self.stages_reported()})")
        session.wait_for("Lock", "push button").click()
        session.wait_for("Master password", "password text")
        self.assertEqual(app.quit(), 0, app.output())

    def test_the_menu_opens_the_extension_in_a_window_of_its_own_which_the_next_window_replaces(self):
        session = self.session
        session.seed_account(EMAIL, PASSWORD)
        session.launch()
        field = session.wait_for("Master password", "password text", where=enabled)
        field.click()
        session.wait_for("Master password", "password text", where=focused)
        session.type(PASSWORD)
        session.key("Return")
        session.wait_for("Lock", "push button", seconds=180)

        session.wait_for("Help", "menu item").click()
        session.wait_for("Install the Browser Extension", "menu item", where=enabled).click()
        session.wait_for("Add to Chrome", "push button", where=enabled)
        session.wait_for("Add to Firefox", "push button", where=enabled)
        for way_on in ("Continue", "Skip"):
            self.assertEqual(session.find(way_on, "push button"), [], way_on)
        # The vault stays behind it.
        session.wait_for("Lock", "push button")

        # The extension's window is as large as the main window and lies over its menu bar: the menu is opened
        # as a screen reader opens it.
        session.wait_for("Account", "menu item").press("ShowMenu")
        session.wait_for("Change Email", "menu item", where=enabled).press()
        session.wait_for("Enter Your Master Password", "password text")
        session.wait_gone("Add to Chrome", "push button")
        self.assertEqual(session.find("Add to Firefox", "push button"), [])


if __name__ == "__main__":
    unittest.main()
