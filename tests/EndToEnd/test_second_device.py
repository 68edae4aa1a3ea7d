"""A second computer joins an account: on the first (its own HOME, helper and desktop) the user opens "Add a New
Device", gives the master password and reads the new-device key; on the second, against the same local web
service, the user chooses "I already have an account", goes through the login's screens in order (each reporting
its stage to the service), types the key into the five boxes, then the e-mail address and the master password,
and the synced vault shows the first computer's items. An item renamed on the second computer reaches the first
after a sync."""

import os
import re
import sqlite3
import unittest

from quenlock_e2e import E2ETestCase, HarnessError, Session, wait_until

EMAIL = "e2e-devices@example.com"
PASSWORD = "two computers one master password"
LOGINS = [("Bank", "https://bank.example.com"), ("Mail", "https://mail.example.com")]
# The stages the second computer's screens report, in the order they come.
STAGES = ["OPENING_SCREEN", "SELECT_OTHER_DEVICE", "ENTER_NEW_DEVICE_KEY_MANUALLY", "FINISH_ADDING_DEVICE"]
RENAMED = "Bank of the Second Computer"


def enabled(control):
    return "enabled" in control.states


def focused(control):
    return "focused" in control.states


def labels(session, name, app=None):
    """The list's rows are table cells named by their item; texts elsewhere are labels."""
    return session.find(name, "table cell", app=app) or session.find(name, "label", app=app)


def wait_label(session, name, seconds=120, app=None):
    wait_until(lambda: labels(session, name, app), seconds, f"the text {name!r}")
    return labels(session, name, app)[0]


def stages_reported(service_home):
    """The stage names in the local web service's records, in the order they came."""
    path = os.path.join(service_home, "service", "service.sqlite")
    with sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=30) as db:
        bodies = [body for (body,) in db.execute("SELECT body FROM records ORDER BY id")]
    found = []
    for body in bodies:
        found += [name for name in re.findall(r"[A-Z_]{6,}", body) if name in STAGES]
    return found


def rename_shown_item(session, app, old, new):
    """Opens the item shown for editing and types `new` over its name, then saves. The form's fields are
    looked for once the form takes typing (a field still read-only calls itself editable too)."""
    session.wait_for("Edit", "push button", app=app, where=enabled).click()
    session.wait_for("Save", "push button", app=app, where=enabled)

    def name_field():
        return [c for c in session.find(role="text", app=app) if c.text == old and "read-only" not in c.states]

    field = wait_until(name_field, 60, f"an editable field with {old!r}")[0]
    field.click()
    wait_until(lambda: "focused" in field.refresh().states, 30, "the name field to take the focus")
    session.key("a", ["control"])
    session.type(new)
    wait_until(lambda: [c for c in session.find(role="text", app=app) if c.text == new], 30,
               f"the name to read {new!r}")
    session.wait_for("Save", "push button", app=app, where=enabled).click()
    session.wait_for("Edit", "push button", app=app, where=enabled)


def unlock(session, app):
    field = session.wait_for("Master password", "password text", app=app, where=enabled)
    field.click()
    session.wait_for("Master password", "password text", app=app, where=focused)
    session.type(PASSWORD)
    session.key("Return")
    return session.wait_for("Lock", "push button", seconds=180, app=app)


class SecondDevice(E2ETestCase):
    def read_key_on_first_computer(self, first, app):
        first.wait_for("Account", "menu item", app=app).click()
        first.wait_for("Add a New Device", "menu item", app=app).click()
        # The key is shown only once the master password has been given again.
        field = first.wait_for("Master password", "password text", app=app, where=enabled)
        self.assertEqual(first.find("New Device Key", app=app), [])
        field.click()
        first.wait_for("Master password", "password text", app=app, where=focused)
        first.type(PASSWORD)
        first.wait_for("Continue", "push button", app=app, where=enabled)
        first.key("Return")
        first.wait_for("Another computer", "push button", app=app, where=enabled).click()
        shown = first.wait_for("New Device Key", app=app, where=lambda c: c.description.startswith("BROM - "))
        first.wait_for(EMAIL, "label", app=app)
        key = shown.description.replace("BROM", "").replace(" - ", "").strip()
        self.assertEqual(len(key), 25, shown.description)
        return key

    def test_a_second_computer_logs_in_with_the_key_and_shares_the_vault(self):
        first = self.session
        first.seed_account(EMAIL, PASSWORD, logins=LOGINS)
        app_a = first.launch()
        unlock(first, app_a)
        for name, _ in LOGINS:
            wait_label(first, name, app=app_a)
        key = self.read_key_on_first_computer(first, app_a)

        with Session(service_of=first) as second:
            app_b = second.launch()
            second.wait_for("I already have an account", "push button", app=app_b, where=enabled).click()
            # A pushed screen's buttons take clicks once its slide in has ended. First what the login needs,
            # then where the key comes from, then the key.
            second.wait_for("Next", "push button", app=app_b, where=enabled)
            self.assertEqual(second.find("Another computer", "push button", app=app_b), [])
            second.wait_for("Next", "push button", app=app_b, where=enabled).click()
            second.wait_for("Another computer", "push button", app=app_b, where=enabled).click()
            # Five boxes; each full one hands the focus on, so the key is typed in one go, in lower case.
            second.wait_for("New device key, part 1 of 5", "text", app=app_b, where=focused)
            second.type(key.lower())
            second.wait_for("New device key, part 5 of 5", "text", app=app_b, where=lambda c: c.text == key[20:])
            second.wait_for("Next", "push button", app=app_b, where=enabled).click()

            second.wait_for("Email address", "text", app=app_b, where=focused)
            second.type(EMAIL)
            second.key("Tab")
            second.wait_for("Master password", "password text", app=app_b, where=focused)
            second.type(PASSWORD)
            second.wait_for("Log In", "push button", app=app_b, where=enabled)
            second.key("Return")
            second.wait_for("Lock", "push button", seconds=300, app=app_b)
            for name, _ in LOGINS:
                wait_label(second, name, seconds=180, app=app_b)
            wait_until(lambda: stages_reported(first.home) == STAGES, 60,
                       f"the stages in order (so far {stages_reported(first.home)})")

            # An edit on the second computer reaches the first after a sync there.
            wait_label(second, "Bank", app=app_b).click()
            rename_shown_item(second, app_b, "Bank", RENAMED)
            wait_label(second, RENAMED, app=app_b)
            # The second computer's upload may come after a sync asked for at once: the sync is asked again.
            for attempt in range(6):
                self.assertEqual(first.launch("quenlock://sync").wait_exit(), 0)
                try:
                    wait_until(lambda: labels(first, RENAMED, app_a), 30, f"the first computer to show {RENAMED!r}")
                    break
                except HarnessError:
                    if attempt == 5:
                        raise
            self.assertEqual(labels(first, "Bank", app_a), [])
            for log in (second.app_log(), second.helper_log(), first.app_log(), first.helper_log()):
                self.assertNotIn(PASSWORD, log)
                self.assertNotIn(key, log)

            self.assertEqual(app_b.quit(), 0, app_b.output())
        self.assertEqual(app_a.quit(), 0, app_a.output())


if __name__ == "__main__":
    unittest.main()
