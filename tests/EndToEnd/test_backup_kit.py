"""The backup kit after signing up, against the local web service: "Open and print" writes the kit's PDF into the
private runtime folder (the file 0600 in a folder 0700) and hands it to the desktop's PDF viewer (here a stand-in
on the PATH that notes what it was given); the page carries the e-mail address and the new-device key as text and
a QR code of both that a QR reader reads back. No PDF remains after "keep it safe", after the window is closed
half-way, or after the app is killed and started again."""

import glob
import json
import os
import re
import stat
import subprocess
import unittest

from quenlock_e2e import E2ETestCase, wait_until

EMAIL = "kit-user@example.com"
PASSWORD = "a master password for the kit"
KEY_SHOWN = re.compile(r"BROM-([0-9A-Z]{5})-([0-9A-Z]{5})-([0-9A-Z]{5})-([0-9A-Z]{5})-([0-9A-Z]{5})")

VIEWER = """#!/bin/sh
# Stands in for the desktop's viewer: notes what it is asked to open.
printf '%s\\n' "$1" >> "$HOME/viewer-calls"
"""


def enabled(control):
    return "enabled" in control.states


def focused(control):
    return "focused" in control.states


class BackupKit(E2ETestCase):
    def setUp(self):
        super().setUp()
        folder = os.path.join(self.session.home, "viewer")
        os.makedirs(folder, mode=0o700)
        with open(os.path.join(folder, "xdg-open"), "w") as script:
            script.write(VIEWER)
        os.chmod(os.path.join(folder, "xdg-open"), 0o700)
        self.session.env["PATH"] = f"{folder}:{self.session.env['PATH']}"
        self.kits = os.path.join(self.session.home, "runtime", "quenlock")

    def sign_up(self):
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
        session.wait_for("I accept the terms of service and privacy policy", "check box",
                         where=lambda c: "checked" in c.states)
        session.key("Return")
        session.wait_for("Confirm master password", "password text", where=focused)
        session.type(PASSWORD)
        session.wait_for("Confirm", "push button", where=enabled)
        session.key("Return")
        return app

    def viewer_calls(self):
        try:
            with open(os.path.join(self.session.home, "viewer-calls")) as calls:
                return [line.strip() for line in calls if line.strip()]
        except FileNotFoundError:
            return []

    def pdfs(self):
        return glob.glob(os.path.join(self.kits, "kit-*", "NewDeviceKey.pdf"))

    def print_kit(self, calls_before=0):
        """Presses "Open and print" and waits for the viewer to be handed the kit; its path."""
        self.session.wait_for("Open and print", "push button", seconds=300, where=enabled).click()
        calls = wait_until(lambda: self.viewer_calls()[calls_before:], 120, "the viewer to be asked to open the kit")
        self.assertEqual(len(calls), 1, calls)
        self.assertTrue(calls[0].startswith("file:///"), calls[0])
        path = calls[0][len("file://"):]
        self.assertEqual(self.pdfs(), [path])
        self.session.wait_for("I have kept it safe", "push button")
        return path

    def test_the_printed_kit_reads_back_and_is_gone_after_keep_safe(self):
        session = self.session
        app = self.sign_up()
        path = self.print_kit()

        # Private: the file is the user's alone, in a folder that is too.
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(path)).st_mode), 0o700)
        self.assertEqual(stat.S_IMODE(os.stat(self.kits).st_mode), 0o700)

        # The page's text and its code.
        text = subprocess.run(["pdftotext", path, "-"], capture_output=True, text=True, check=True).stdout
        self.assertIn(EMAIL, text)
        shown = KEY_SHOWN.search(text)
        self.assertIsNotNone(shown, text)
        png = os.path.join(session.home, "page")
        subprocess.run(["pdftoppm", "-r", "150", "-png", "-singlefile", path, png], check=True)
        decoded = subprocess.run(["zbarimg", "--quiet", "--raw", "-Sbinary", png + ".png"], capture_output=True,
                                 check=True).stdout.decode("ascii").strip()
        payload = json.loads(decoded)
        self.assertEqual(payload, {"email": EMAIL, "new_device_key": "".join(shown.groups())})
        self.assertTrue(decoded.isascii())
        # The key never reaches the logs.
        for log in (session.app_log(), session.helper_log()):
            self.assertNotIn(payload["new_device_key"], log)

        session.wait_for("I have kept it safe", "push button").click()
        session.wait_for("Import from Chrome", "push button", seconds=60)
        self.assertEqual(self.pdfs(), [])
        self.assertEqual(glob.glob(os.path.join(self.kits, "kit-*")), [])
        self.assertEqual(app.quit(), 0, app.output())

    def test_no_kit_outlives_a_closed_window_or_a_killed_app(self):
        session = self.session
        app = self.sign_up()
        path = self.print_kit()

        # The window closed half-way through the kit: the file goes, the app stays.
        app.close_window()
        wait_until(lambda: not os.path.exists(path), 60, "the kit to go with the closed window")
        self.assertTrue(app.running())

        # Opened again, the kit is made anew from its first screen; then the app is killed while it is there.
        session.launch()
        session.wait_for("I have kept it safe", "push button")
        session.wait_for("Back", "push button").click()
        again = self.print_kit(calls_before=1)
        app.kill()
        self.assertEqual(self.pdfs(), [again], "a killed app leaves its kit behind, until the next start")

        restarted = session.launch()
        wait_until(lambda: not glob.glob(os.path.join(self.kits, "kit-*")), 60, "the next start to sweep the kit away")
        # The helper kept the new vault as it was: the restarted app shows it, locked or open.
        wait_until(lambda: session.find("Master password", "password text", app=restarted)
                   or session.find("Lock", "push button", app=restarted), 180, "the restarted app's first screen")
        self.assertEqual(restarted.quit(), 0, restarted.output())


if __name__ == "__main__":
    unittest.main()
