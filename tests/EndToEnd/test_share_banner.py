"""The share banner on the real app, helper and local web service: with more than four items in the vault the helper
finds its share prompt due, and the vault screen slides the banner in as it appears. The banner's "Share About Your
Brom" opens the share prompt; Share there opens the social network's compose page with the post chosen in the
carousel (the desktop's opener is a stand-in on the PATH that notes what it is asked to open) and closes the prompt.
The close control takes the banner away. Each use and dismissal reaches the web service as the helper's event (it
is the helper that keeps the history which holds the banner back afterwards)."""

import json
import os
import sqlite3
import unittest
import urllib.parse

from quenlock_e2e import E2ETestCase, wait_until

EMAIL = "share-banner@example.com"
PASSWORD = "a master password to share with"
# The share prompt is due only with more than four items in the vault.
LOGINS = [(f"Site {n}", f"https://site{n}.example.com") for n in range(1, 6)]
COMPOSE = "https://twitter.com/intent/tweet?"
PROMPT = "tweet_paid_prompt"

OPENER = """#!/bin/sh
# Stands in for the desktop's opener: notes what it is asked to open.
printf '%s\\n' "$1" >> "$HOME/opener-calls"
"""


def enabled(control):
    return "enabled" in control.states


def focused(control):
    return "focused" in control.states


class ShareBanner(E2ETestCase):
    def setUp(self):
        super().setUp()
        folder = os.path.join(self.session.home, "opener")
        os.makedirs(folder, mode=0o700)
        with open(os.path.join(folder, "xdg-open"), "w") as script:
            script.write(OPENER)
        os.chmod(os.path.join(folder, "xdg-open"), 0o700)
        self.session.env["PATH"] = f"{folder}:{self.session.env['PATH']}"
        self.session.seed_account(EMAIL, PASSWORD, logins=LOGINS)

    def opener_calls(self):
        try:
            with open(os.path.join(self.session.home, "opener-calls")) as calls:
                return calls.read().split()
        except FileNotFoundError:
            return []

    def events(self):
        """The titles of the events the helper has posted to the web service, in the order they came."""
        path = os.path.join(self.session.home, "service", "service.sqlite")
        if not os.path.exists(path):
            return []
        with sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=30) as db:
            bodies = [body for (body,) in db.execute("SELECT body FROM records WHERE kind = 'event' ORDER BY id")]
        titles = []
        for body in bodies:
            try:
                titles.append(json.loads(body).get("title"))
            except ValueError:
                pass
        return titles

    def prompt_events(self):
        return [t for t in self.events() if t and t.startswith(PROMPT)]

    def unlock(self):
        s = self.session
        s.wait_for("Master password", "password text", where=enabled).click()
        s.wait_for("Master password", "password text", where=focused)
        s.key("a", ["control"])
        s.type(PASSWORD)
        s.wait_for("Unlock", "push button", where=enabled)
        s.key("Return")
        s.wait_for("Lock", "push button", seconds=180)

    def quit(self, app):
        # From the menu: with no window manager in the session, the keyboard does not come back to the main window
        # once the prompt's window is gone.
        s = self.session
        s.wait_for("File", "menu item").click()
        s.wait_for("Quit Quenlock", "menu item", where=enabled).click()
        return app.wait_exit()

    def banner_button(self):
        return self.session.wait_for("Share About Your Brom", "push button", seconds=120)

    def nearest(self, controls, to):
        """Of `controls`, the one whose centre lies nearest to the centre of `to`."""
        def centre(c):
            x, y, w, h = c.extents
            return x + w / 2, y + h / 2

        tx, ty = centre(to)
        return min(controls, key=lambda c: (centre(c)[0] - tx) ** 2 + (centre(c)[1] - ty) ** 2)

    def test_the_banner_opens_the_share_prompt_whose_post_opens_the_compose_page(self):
        s = self.session
        app = s.launch()
        self.unlock()
        self.banner_button().click()

        # The prompt's carousel chooses its first post a moment after the prompt has appeared.
        post = s.wait_for("Post text", "label")
        text = wait_until(lambda: post.refresh().description, 60, "the post's text")
        s.wait_gone("Share About Your Brom", "push button")
        # The prompt's Share is its default button (the item pane beneath has a Share of its own).
        s.wait_for("Share", "push button", where=lambda c: "is-default" in c.states).click()

        calls = wait_until(lambda: [c for c in self.opener_calls() if c.startswith(COMPOSE)], 60,
                           "the compose page to be opened")
        self.assertEqual(len(calls), 1, self.opener_calls())
        query = urllib.parse.parse_qs(calls[0][len(COMPOSE):], strict_parsing=True)
        self.assertEqual(list(query), ["text"])
        self.assertEqual(" ".join(query["text"][0].split()), " ".join(text.split()))
        s.wait_gone("Post text", "label")

        # The helper recorded the banner's use, the post and, as the prompt went, the dismissal, and reported each.
        wait_until(lambda: self.prompt_events() == [f"{PROMPT}_interaction_open_modal",
                                                    f"{PROMPT}_interaction_open_twitter", f"{PROMPT}_dismiss"],
                   60, f"the prompt's three events (so far {self.prompt_events()})")
        self.assertEqual(self.quit(app), 0)

    def test_the_close_control_takes_the_banner_away_and_reports_the_dismissal(self):
        s = self.session
        app = s.launch()
        self.unlock()
        share = self.banner_button()
        closes = wait_until(lambda: s.find("Close", "push button"), 60, "the banner's close control")
        # Pressed as a screen reader does: with no window manager here the main window is wider than the screen,
        # and the banner's trailing corner lies past its edge.
        self.nearest(closes, share.settled()).press()
        s.wait_gone("Share About Your Brom", "push button")
        wait_until(lambda: self.prompt_events() == [f"{PROMPT}_dismiss"], 60,
                   f"the dismissal's event (so far {self.prompt_events()})")
        self.assertEqual(self.opener_calls(), [])
        self.assertEqual(app.quit(), 0)


if __name__ == "__main__":
    unittest.main()
