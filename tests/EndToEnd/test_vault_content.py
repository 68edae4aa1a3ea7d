"""The vault's content pane of the real app: leaving an edited login asks first ("Discard" drops the edit, "Save"
keeps it), a login moved to the Trash and restored, then deleted for good after the question, and a share link
made through the helper and copied; a login, a card and a note made from the File menu, edited and found by a
search; a copied password on the display's clipboard until its time-out; a save the helper's store refuses kept on
screen with its reason."""

import os
import signal
import stat
import subprocess
import time
import unittest

from quenlock_e2e import E2ETestCase, patience, wait_until

EMAIL = "e2e-content@example.com"
PASSWORD = "correct horse battery staple"
LOGINS = [("Bank", "https://bank.example.com"), ("Mail", "https://mail.example.com")]


class VaultContent(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.session.seed_account(EMAIL, PASSWORD, logins=LOGINS)

    def unlock(self):
        session = self.session
        field = session.wait_for("Master password", "password text", where=lambda c: "enabled" in c.states)
        field.click()
        session.wait_for("Master password", "password text", where=lambda c: "focused" in c.states)
        session.type(PASSWORD)
        session.key("Return")
        return session.wait_for("Lock", "push button", seconds=180)

    def labels(self, name):
        return self.session.find(name, "table cell") or self.session.find(name, "label")

    def wait_label(self, name, seconds=60):
        wait_until(lambda: self.labels(name), seconds, f"the text {name!r}")
        return self.labels(name)[0]

    def text_field(self, text):
        wait_until(lambda: [c for c in self.session.find(role="text") if c.text == text], 60, f"a field with {text!r}")
        return [c for c in self.session.find(role="text") if c.text == text][0]

    def retype(self, field, text):
        field.click()
        if "focused" not in field.refresh().states:
            field.focus()
        wait_until(lambda: "focused" in field.refresh().states, 30, "the field to take the focus")
        self.session.key("a", ["control"])
        self.session.type(text)

    def shown_in_pane(self, name):
        """The item pane's title names the item shown (the list's rows are table cells)."""
        wait_until(lambda: self.session.find(name, "label"), 60, f"the pane to show {name!r}")

    def sheet_button(self, name):
        """The question's button: the sheet slides from the top of the window, above the pane's own buttons."""
        def shown():
            return sorted((c for c in self.session.find(name, "push button") if "enabled" in c.states),
                          key=lambda c: c.extents[1])
        wait_until(shown, 60, f"the question's {name!r}")
        return shown()[0]

    def button(self, name):
        """Pressed by its own action: the vault window may reach past the right edge of the test's screen."""
        return self.session.wait_for(name, "push button", where=lambda c: "enabled" in c.states)

    def menu(self, menu, item):
        self.session.wait_for(menu, "menu item").click()
        self.session.wait_for(item, "menu item", where=lambda c: "enabled" in c.states).click()

    def field(self, name, role="text"):
        """An editable field of the pane by its name (the form keeps read-only twins of its fields)."""
        return self.session.wait_for(name, role, where=lambda c: "enabled" in c.states and "read-only" not in c.states)

    def type_into(self, name, text, role="text"):
        field = self.field(name, role)
        field.click()
        if "focused" not in field.refresh().states:
            field.focus()
        wait_until(lambda: "focused" in field.refresh().states, 30, f"{name!r} to take the focus")
        self.session.type(text)

    def cell(self, name):
        return self.session.wait_for(name, "table cell")

    def open_from_list(self, name):
        """Clicks the item's row until the pane shows it: rows still move while the list fills again after a
        search, and a click then can land beside the row."""
        last = [0.0]

        def shown():
            if self.session.find(name, "label"):
                return True
            if time.monotonic() - last[0] > 2:
                cells = self.session.find(name, "table cell")
                if cells:
                    cells[0].settled().click()
                    last[0] = time.monotonic()
            return False

        wait_until(shown, 60, f"the pane to show {name!r}")

    def clipboard(self):
        """The display's clipboard as text; None when it holds none."""
        done = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.session.env, capture_output=True,
                              timeout=30)
        return done.stdout.decode() if done.returncode == 0 else None

    def test_leaving_an_edited_login_asks_and_trash_restore_and_delete_for_good(self):
        session = self.session
        app = session.launch()
        self.unlock()

        # "Discard" drops the edit and the other login opens.
        self.wait_label("Bank").click()
        self.button("Edit").press()
        self.retype(self.text_field("Bank"), "Bank never kept")
        self.wait_label("Mail").click()
        self.wait_label("Would you like to save these changes?")
        self.sheet_button("Discard").press()
        self.shown_in_pane("Mail")
        self.wait_label("Bank")
        self.assertEqual(self.labels("Bank never kept"), [])

        # "Save" keeps it.
        self.button("Edit").press()
        self.retype(self.text_field("Mail"), "Mail at home")
        self.wait_label("Bank").click()
        self.wait_label("Would you like to save these changes?")
        self.sheet_button("Save").press()
        self.wait_label("Mail at home")
        self.shown_in_pane("Bank")

        # To the Trash and back.
        self.button("Trash").press()
        wait_until(lambda: not self.session.find("Bank", "table cell"), 60, "Bank to leave the list")
        self.wait_label("Trash").click()
        self.wait_label("Bank").click()
        self.button("Restore").press()
        wait_until(lambda: not self.session.find("Bank", "table cell"), 60, "Bank to leave the Trash")
        self.wait_label("All Items").click()
        self.wait_label("Bank").click()

        # Deleted for good, after the question.
        self.button("Trash").press()
        self.wait_label("Trash").click()
        self.wait_label("Bank").click()
        self.button("Delete Permanently").press()
        self.wait_label("Are you sure you want to permanently delete the item:")
        self.sheet_button("Delete").press()
        wait_until(lambda: not self.session.find("Bank", "table cell"), 60, "Bank to be deleted")
        self.wait_label("All Items").click()
        self.wait_label("Mail at home")
        self.assertEqual(self.session.find("Bank", "table cell"), [])
        self.assertEqual(app.quit(), 0, app.output())

    def test_a_share_link_is_made_through_the_helper_and_copied(self):
        session = self.session
        app = session.launch()
        self.unlock()
        self.wait_label("Mail").click()
        self.button("Share").press()
        self.wait_label("Are you sure you want to generate a shareable link for this login?")
        self.button("Generate").press()
        link = session.wait_for("Shareable link", "text", seconds=120)
        wait_until(lambda: link.refresh().text.startswith("http"), 120, "the link")
        self.button("Copy").press()
        # The link went to the helper's clipboard service, which clears it again after its time-out.
        self.button("Copied")
        self.button("Done").press()
        session.wait_gone("Shareable link", "text")
        self.assertEqual(app.quit(), 0, app.output())

    def test_new_items_from_the_menu_are_edited_found_by_a_search_and_a_copied_password_is_cleared(self):
        session = self.session
        app = session.launch()
        self.unlock()
        # The vault screen gives the search field the keyboard as it appears.
        session.wait_for("Search", "text", where=lambda c: "focused" in c.states)
        password = 'p@ss w0rd, "quoted"'

        # A login, a card and a note, each made from the File menu, saved, then edited.
        self.menu("File", "New Login")
        self.type_into("Name", "Garden")
        self.type_into("Password", password, role="password text")
        self.button("Save").press()
        self.cell("Garden")
        self.button("Edit").press()
        self.retype(self.text_field("Garden"), "Garden shed")
        self.button("Save").press()
        self.cell("Garden shed")

        self.menu("File", "New Credit Card")
        self.type_into("Credit Card Name", "Travel card")
        self.type_into("Number", "4111111111111111")
        self.button("Save").press()
        self.cell("Travel card")
        self.button("Edit").press()
        self.retype(self.text_field("Travel card"), "Travel card two")
        self.button("Save").press()
        self.cell("Travel card two")

        self.menu("File", "New Secure Note")
        self.type_into("Title", "Door code")
        self.type_into("Note", "1234")
        self.button("Save").press()
        self.cell("Door code")
        self.button("Edit").press()
        self.retype(self.text_field("Door code"), "Door codes")
        self.button("Save").press()
        self.cell("Door codes")

        # Edit > Find gives the search field the keyboard; the results hold only what matches.
        self.menu("Edit", "Find")
        search = session.wait_for("Search", "text", where=lambda c: "focused" in c.states)
        session.type("shed")
        wait_until(lambda: session.find("Garden shed", "table cell") and not session.find("Bank", "table cell"), 60,
                   "the search to show Garden shed alone")
        self.assertEqual(session.find("Travel card two", "table cell"), [])
        session.key("Escape")
        wait_until(lambda: not search.refresh().text, 30, "the search field to clear")
        self.cell("Bank")

        # Item > Copy Password puts the password on the display's clipboard, and it leaves it after its time-out.
        self.open_from_list("Garden shed")
        self.menu("Item", "Copy Password")
        wait_until(lambda: self.clipboard() == password, 60, "the password on the clipboard")
        wait_until(lambda: self.clipboard() != password, 90, "the clipboard to be cleared")
        self.assertEqual(app.quit(), 0, app.output())

    def test_a_save_the_helpers_store_refuses_stays_on_screen_with_its_reason(self):
        if os.geteuid() == 0:
            self.skipTest("root writes to a read-only file; scripts/test runs this as an ordinary user")
        session = self.session
        app = session.launch()
        self.unlock()
        self.assertEqual(app.quit(), 0, app.output())
        for pid in session.helper_pids():
            os.kill(pid, signal.SIGTERM)
        wait_until(lambda: not session.helper_pids(), 60, "the helper to stop")

        # The vault's store read-only: it opens and reads, every write is refused.
        store = os.path.join(session.home, "data", "Quenlock", "db")
        os.chmod(store, stat.S_IRUSR)
        try:
            app = session.launch()
            self.unlock()
            self.wait_label("Bank").click()
            self.button("Edit").press()
            self.retype(self.text_field("Bank"), "Bank kept on screen")
            self.button("Save").press()
            error = session.wait_for("Error", "label", seconds=patience(60))
            self.assertIn("failed", error.description.lower() + " " + (error.text or "").lower(), session.tree())
            # The edit is still there, in edit mode, and Save can be tried again.
            self.field("Name")
            self.text_field("Bank kept on screen")
            self.button("Save")
            self.assertEqual(app.quit(), 0, app.output())
        finally:
            os.chmod(store, stat.S_IRUSR | stat.S_IWUSR)


if __name__ == "__main__":
    unittest.main()
