"""Achievements on the real app, helper and local web service: a card made from the File menu unlocks its
achievement, which the presenter celebrates over the main window; the gallery, opened from the sidebar in place of
the list, lists it unlocked beside the ones still locked; a click on its tile replays it, and the share menu's
"Download GIF" saves the animation the local web service serves into the Downloads folder and shows it in the file
manager, a second download under a numbered name that leaves the first file as it was. A locked tile's call to
action opens the screen that earns it."""

import json
import os
import ssl
import unittest
import urllib.parse
import urllib.request

from quenlock_e2e import E2ETestCase, HarnessError, wait_until

EMAIL = "e2e-achievements@example.com"
PASSWORD = "a master password for the achievements"
CARD = "Add a credit card"  # the achievement a first card unlocks, by its name
CARD_HEADING = "Brom-ly get off the couch"  # its other name, in the celebration and on its tile once earned
CARD_EARNED = "Added your first credit card"  # its earned tile's text
CARD_GIF = "/static/images/social-gifs/creditCardAddedMacOS.gif"
NOTE = "Add a secure note"  # one still locked, with its call to action
NOTE_ACTION = "Add note"

# Stands in for the desktop's file manager on the session's bus: notes the URIs of each ShowItems call, one a line.
FILE_MANAGER = r"""
import os
from gi.repository import Gio, GLib

XML = ('<node><interface name="org.freedesktop.FileManager1"><method name="ShowItems">'
       '<arg type="as" direction="in"/><arg type="s" direction="in"/></method></interface></node>')


def call(connection, sender, path, interface, method, parameters, invocation):
    with open(os.path.join(os.environ["HOME"], "file-manager-calls"), "a") as calls:
        calls.write("".join(uri + "\n" for uri in parameters.unpack()[0]))
    invocation.return_value(None)


def acquired(connection, name):
    connection.register_object("/org/freedesktop/FileManager1", Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0],
                               call, None, None)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.FileManager1", 0, acquired, None, None)
GLib.MainLoop().run()
"""


def enabled(control):
    return "enabled" in control.states


class Achievements(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.downloads = os.path.join(self.session.home, "Downloads")
        self.session._spawn("file-manager", ["/usr/bin/python3", "-c", FILE_MANAGER])
        wait_until(lambda: self.session._name_has_owner("org.freedesktop.FileManager1"), 60,
                   "the stand-in file manager on the session bus")

    def shown_in_file_manager(self):
        """The files the file manager was asked to show, in order, from the URIs it was given (well formed: a
        space in a file name is escaped)."""
        try:
            with open(os.path.join(self.session.home, "file-manager-calls")) as calls:
                uris = calls.read().splitlines()
        except FileNotFoundError:
            return []
        for uri in uris:
            self.assertTrue(uri.startswith("file:///") and " " not in uri, uri)
        return [urllib.parse.unquote(urllib.parse.urlparse(uri).path) for uri in uris]

    def unlock(self):
        s = self.session
        s.wait_for("Master password", "password text", where=enabled).click()
        s.wait_for("Master password", "password text", where=lambda c: "focused" in c.states)
        s.type(PASSWORD)
        s.key("Return")
        s.wait_for("Lock", "push button", seconds=180)

    def type_into(self, name, text):
        field = self.session.wait_for(name, "text", where=lambda c: enabled(c) and "read-only" not in c.states)
        field.click()
        if "focused" not in field.refresh().states:
            field.focus()
        wait_until(lambda: "focused" in field.refresh().states, 30, f"{name!r} to take the focus")
        self.session.type(text)

    def sidebar_row(self, name):
        s = self.session
        return wait_until(lambda: (s.find(name, "table cell") or s.find(name, "label") or [None])[0], 60,
                          f"the sidebar's row {name!r}")

    def served_gif(self):
        """The animation as the local web service serves it."""
        with open(self.session.env["QUENLOCK_SERVICE"]) as f:
            service = json.load(f)
        context = ssl.create_default_context(cafile=service["ca_file"])
        with urllib.request.urlopen(service["site_root"] + CARD_GIF, context=context, timeout=60) as reply:
            return reply.read()

    def saved(self):
        return sorted(os.listdir(self.downloads)) if os.path.isdir(self.downloads) else []

    def tile(self, name):
        """The gallery's tile of that title (a label of the same name lies inside it)."""
        return self.session.wait_for(name, "filler")

    def download_gif(self, files):
        """Replays the card's achievement from its tile, opens the share menu and chooses "Download GIF"; waits for
        the Downloads folder to hold `files` files. The replay lasts as long as its clip (the menu holds it): when
        it ended before the menu opened, the tile replays it again."""
        s = self.session

        def menu_open():
            if s.find("Download GIF", "menu item"):
                return True
            share = [c for c in s.find("Share this achievement", "push button") if enabled(c)]
            try:
                if share:
                    # Pressed as a screen reader does: the gallery's window may lie over the main window's.
                    share[0].press()
                else:
                    self.tile(CARD_HEADING).click()
            except HarnessError:
                pass  # the replay ended meanwhile
            return False

        wait_until(menu_open, 120, "the share menu of the replay")
        s.wait_for("Download GIF", "menu item", where=enabled).click()
        return wait_until(lambda: len(self.saved()) == files and self.saved(), 120, f"{files} file(s) in Downloads")

    def test_a_card_unlocks_its_achievement_which_the_gallery_replays_and_saves_as_a_gif(self):
        s = self.session
        s.seed_account(EMAIL, PASSWORD)
        app = s.launch()
        self.unlock()

        # A first card: the presenter celebrates its achievement over the main window, then goes.
        s.wait_for("File", "menu item").click()
        s.wait_for("New Credit Card", "menu item", where=enabled).click()
        self.type_into("Credit Card Name", "Travel card")
        self.type_into("Number", "4111111111111111")
        s.wait_for("Save", "push button", where=enabled).press()
        s.wait_for("Achievement unlocked!", "label", seconds=120)
        s.wait_for(CARD_HEADING, "label")
        s.wait_gone(CARD_HEADING, "label", seconds=120)

        # The gallery from the sidebar: the card's tile earned (its other name, no call to action), the note's
        # still locked with its call to action.
        self.sidebar_row("Achievements").click()
        self.tile(CARD_HEADING)
        s.wait_for(CARD_EARNED, "label")
        self.tile(NOTE)
        s.wait_for(NOTE_ACTION, "push button")
        self.assertEqual(s.find(CARD, "filler"), [])
        self.assertNotIn("Add card", [c.name for c in s.find(role="push button")])

        # A replay, and the animation saved from the local web service; a second one gets a numbered name.
        gif = self.served_gif()
        self.assertTrue(gif.startswith(b"GIF89a"), gif[:16])
        first = "Quenlock Achievement - Add a credit card.gif"
        with s.popup_menus():
            self.assertEqual(self.download_gif(1), [first])
        with open(os.path.join(self.downloads, first), "rb") as f:
            self.assertEqual(f.read(), gif)
        # Each saved file is shown selected in the file manager.
        wait_until(lambda: self.shown_in_file_manager(), 60, "the file manager to be asked to show the file")
        self.assertEqual(self.shown_in_file_manager(), [os.path.join(self.downloads, first)])
        kept = os.stat(os.path.join(self.downloads, first))
        second = "Quenlock Achievement - Add a credit card (2).gif"
        with s.popup_menus():
            self.assertEqual(self.download_gif(2), [second, first])
        again = os.stat(os.path.join(self.downloads, first))
        self.assertEqual((again.st_ino, again.st_mtime_ns), (kept.st_ino, kept.st_mtime_ns), "the first file replaced")
        for name in (first, second):
            with open(os.path.join(self.downloads, name), "rb") as f:
                self.assertEqual(f.read(), gif, name)
        wait_until(lambda: len(self.shown_in_file_manager()) == 2, 60, "the file manager to show the second file")
        self.assertEqual(self.shown_in_file_manager(), [os.path.join(self.downloads, n) for n in (first, second)])
        s.note_log_lines("gif for")
        self.assertEqual(app.quit(), 0, app.output())

    def test_a_locked_tiles_call_to_action_opens_its_screen_in_place_of_the_gallery(self):
        s = self.session
        s.seed_account(EMAIL, PASSWORD)
        app = s.launch()
        self.unlock()
        self.sidebar_row("Achievements").click()
        self.tile(NOTE)
        # "Add note" opens a new secure note's form where the gallery was.
        s.wait_for(NOTE_ACTION, "push button", where=enabled).press()
        s.wait_for("Title", "text", where=lambda c: enabled(c) and "read-only" not in c.states)
        s.wait_gone(NOTE, "filler")
        self.assertEqual(app.quit(), 0, app.output())


if __name__ == "__main__":
    unittest.main()
