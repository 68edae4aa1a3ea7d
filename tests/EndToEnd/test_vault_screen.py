"""The vault screen of the real app: the unlocked vault's items in the list, the sidebar's filters, a search, an item
opened, edited and saved and still changed after a lock and an unlock, and a link from a second instance that opens
an item for editing after asking about the unsaved edits of the one shown."""

import unittest

from quenlock_e2e import E2ETestCase, wait_until

EMAIL = "e2e-vault@example.com"
PASSWORD = "correct horse battery staple"
LOGINS = [("Bank", "https://bank.example.com"), ("Mail", "https://mail.example.com")]


class VaultScreen(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.uuids = self.session.seed_account(EMAIL, PASSWORD, logins=LOGINS)

    def unlock(self, app=None):
        session = self.session
        field = session.wait_for("Master password", "password text", app=app,
                                 where=lambda c: "enabled" in c.states)
        field.click()
        session.wait_for("Master password", "password text", where=lambda c: "focused" in c.states)
        session.key("a", ["control"])
        session.type(PASSWORD)
        session.key("Return")
        return session.wait_for("Lock", "push button", seconds=180)

    def labels(self, name):
        """The list's rows (and the sidebar's) are table cells named by their item; texts elsewhere are labels."""
        return self.session.find(name, "table cell") or self.session.find(name, "label")

    def wait_label(self, name, seconds=60):
        wait_until(lambda: self.labels(name), seconds, f"the text {name!r}")
        return self.labels(name)[0]

    def text_field(self, text, editable=False):
        """The shown text field holding `text` (and taking typing, when `editable`: a read-only field calls
        itself editable too), waited for."""

        def fields():
            return [c for c in self.session.find(role="text")
                    if c.text == text and (not editable or "read-only" not in c.states)]

        return wait_until(fields, 60, f"a{'n editable' if editable else ''} field with {text!r}")[0]

    def edit_name(self, name, text):
        """Opens the login shown for editing and types `text` over its name, once the form takes typing (the
        click on Edit reaches the app after the read-only form may already have been found)."""
        self.session.wait_for("Edit", "push button").click()
        self.session.wait_for("Save", "push button")
        self.retype(self.text_field(name, editable=True), text)
        wait_until(lambda: self.text_field(text), 30, f"the name to read {text!r}")

    def retype(self, field, text):
        field.click()
        wait_until(lambda: "focused" in field.refresh().states, 30, "the field to take the focus")
        self.session.key("a", ["control"])
        self.session.type(text)

    def test_the_vault_is_listed_filtered_edited_and_still_changed_after_a_lock(self):
        session = self.session
        app = session.launch()
        lock = self.unlock()
        for name, _ in LOGINS:
            self.wait_label(name)

        # Each sidebar row filters the list: the two logins show under All Items and Logins only.
        for row, shown in (("Logins", True), ("Secure Notes", False), ("Credit Cards", False), ("Trash", False),
                           ("All Items", True)):
            self.wait_label(row).click()
            if shown:
                self.wait_label("Bank")
                self.wait_label("Mail")
            else:
                wait_until(lambda: not self.labels("Bank"), 60, f"the logins to leave the list under {row}")
                self.assertEqual(self.labels("Mail"), [], row)

        # The search field filters the list as the user types; Escape ends the search.
        session.wait_for("Search", "text").click()
        session.wait_for("Search", "text", where=lambda c: "focused" in c.states)
        session.type("mai")
        wait_until(lambda: not self.labels("Bank"), 60, "the search to leave out the login it does not find")
        self.wait_label("Mail")
        session.key("Escape")
        self.wait_label("Bank")
        self.wait_label("Mail")

        # An item opened, edited and saved.
        self.wait_label("Bank").click()
        self.edit_name("Bank", "Bank of the Quay")
        session.wait_for("Save", "push button").click()
        session.wait_for("Edit", "push button")
        self.wait_label("Bank of the Quay")

        # Locked and unlocked: the change is the vault's.
        lock.click()
        self.unlock()
        self.wait_label("Bank of the Quay", seconds=120)
        self.assertEqual(self.labels("Bank"), [])
        self.assertEqual(app.quit(), 0, app.output())

    def test_an_edit_link_asks_about_unsaved_edits_then_opens_its_item_for_editing(self):
        session = self.session
        app = session.launch()
        self.unlock()
        self.wait_label("Bank").click()
        self.edit_name("Bank", "Bank half typed")

        second = session.launch(f"quenlock://edit?item={self.uuids['Mail']}")
        self.assertEqual(second.wait_exit(), 0, second.output())
        self.wait_label("Would you like to save these changes?")
        session.wait_for("Discard", "push button").click()

        # The linked login is open for editing; the discarded name is gone.
        self.text_field("Mail")
        session.wait_for("Save", "push button")
        self.assertEqual(self.labels("Bank half typed"), [])
        self.wait_label("Bank")
        self.assertEqual(app.quit(), 0, app.output())


if __name__ == "__main__":
    unittest.main()
