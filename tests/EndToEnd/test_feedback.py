"""The feedback form of the real app: Help > Send Feedback… shows what will be sent beside the user's words, Send
passes both through the helper to the local web service, which keeps them, and the form closes, giving the keyboard
back to the main window."""

import os
import sqlite3
import unittest

from quenlock_e2e import E2ETestCase, wait_until

EMAIL = "e2e-feedback@example.com"
PASSWORD = "the feedback master password"
WORDS = "The fill did not work on my bank's page."


def enabled(control):
    return "enabled" in control.states


def focused(control):
    return "focused" in control.states


class Feedback(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.session.seed_account(EMAIL, PASSWORD)

    def kept_feedback(self):
        path = os.path.join(self.session.home, "service", "service.sqlite")
        with sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=30) as db:
            return [body for (body,) in db.execute("SELECT body FROM records WHERE kind = 'feedback'")]

    def test_the_words_and_the_diagnostic_text_reach_the_service(self):
        s = self.session
        app = s.launch()
        field = s.wait_for("Master password", "password text", where=enabled)
        field.click()
        s.wait_for("Master password", "password text", where=focused)
        s.type(PASSWORD)
        s.key("Return")
        s.wait_for("Lock", "push button", seconds=180)

        s.wait_for("Help", "menu item").click()
        s.wait_for("Send Feedback…", "menu item").click()
        shown = s.wait_for("Diagnostic information", "text")
        wait_until(lambda: "Quenlock (Linux)" in (shown.refresh().text or ""), 60, "the diagnostic text")
        self.assertIn(f"Email: {EMAIL}", shown.text)
        message = s.wait_for("Your message", "text", where=enabled)
        message.click()
        s.wait_for("Your message", "text", where=focused)
        s.type(WORDS)
        s.wait_for("Send", "push button", where=enabled).click()

        wait_until(lambda: any(WORDS in body for body in self.kept_feedback()), 120, "the feedback at the service")
        body = next(body for body in self.kept_feedback() if WORDS in body)
        self.assertIn("Quenlock (Linux)", body)
        s.wait_gone("Your message", "text")
        # The closed form gives the keyboard back to the main window, with no window manager to do so: Ctrl+Q quits.
        self.assertEqual(app.quit(), 0, app.output())


if __name__ == "__main__":
    unittest.main()
