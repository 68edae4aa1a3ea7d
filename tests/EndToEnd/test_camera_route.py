"""A second computer joins an account through its camera: the first computer gives the new-device key after the
master password; the second, against the same local web service, chooses "A phone or tablet", and its camera (a
folder of pictures standing in for one, QUENLOCK_CAMERA_FRAMES) shows codes made by the app's own QR writer. Codes
with a wrong payload, a number for the key, a non-ASCII e-mail address, a 24-character key or no key at all are
refused with a message while scanning goes on; the code of the first computer's details is taken, the login screen
shows them, and with the master password the synced vault shows the first computer's items."""

import json
import os
import subprocess
import tempfile
import unittest

from quenlock_e2e import E2ETestCase, Session, patience, program, wait_until
import test_second_device as second_device
from test_second_device import EMAIL, LOGINS, PASSWORD, enabled, focused, unlock, wait_label


def frames(folder, **texts):
    subprocess.run([program("QL_E2E_QR_FRAMES"), folder, *[part for pair in texts.items() for part in pair]],
                   check=True, timeout=patience(60))


class CameraRoute(E2ETestCase):
    def test_a_second_computer_scans_the_key_and_shares_the_vault(self):
        first = self.session
        first.seed_account(EMAIL, PASSWORD, logins=LOGINS)
        app_a = first.launch()
        unlock(first, app_a)
        for name, _ in LOGINS:
            wait_label(first, name, app=app_a)
        key = second_device.SecondDevice.read_key_on_first_computer(self, first, app_a)

        with tempfile.TemporaryDirectory(prefix="ql-e2e-camera-") as camera, Session(service_of=first) as second:
            os.chmod(camera, 0o755)
            frames(camera,
                   a_wrong="https://example.com/not-a-key",
                   b_number=json.dumps({"email": EMAIL, "new_device_key": 1234567890123456789012345}),
                   c_accent=json.dumps({"email": "mé@example.com", "new_device_key": key}, ensure_ascii=False),
                   d_short=json.dumps({"email": EMAIL, "new_device_key": key[:24]}),
                   e_missing=json.dumps({"email": EMAIL}))
            second.env["QUENLOCK_CAMERA_FRAMES"] = camera
            app_b = second.launch()
            second.wait_for("I already have an account", "push button", app=app_b, where=enabled).click()
            second.wait_for("Next", "push button", app=app_b, where=enabled).click()
            second.wait_for("A phone or tablet (scan a QR code)", "push button", app=app_b, where=enabled).click()
            second.wait_for("Next", "push button", app=app_b, where=enabled).click()
            second.wait_for("Add without camera", "push button", app=app_b, where=enabled)

            # Every refused code says why; the scan goes on through all of them.
            said = set()

            def refusals():
                for control in second.find("Camera message", app=app_b):
                    text = f"{control.text or ''} {control.description or ''}"
                    for reason in ("does not hold a New Device Key", "e-mail address cannot be used",
                                   "no valid New Device Key"):
                        if reason in text:
                            said.add(reason)
                return len(said) == 3

            wait_until(refusals, patience(120), f"the three reasons for refusing a code (seen: {said})")

            # The first computer's code alone before the camera, as a person holds up one code at a time (with
            # the refused pictures still going round, the scan's pace can keep stepping over the good one).
            for name in os.listdir(camera):
                os.remove(os.path.join(camera, name))
            frames(camera, f_good=json.dumps({"email": EMAIL, "new_device_key": key}))
            # The login screen with the scanned details; the master password finishes it.
            field = second.wait_for("Master password", "password text", app=app_b, seconds=120, where=enabled)
            shown = second.wait_for("Email address", "text", app=app_b)
            self.assertEqual(shown.text, EMAIL)
            field.click()
            second.wait_for("Master password", "password text", app=app_b, where=focused)
            second.type(PASSWORD)
            second.wait_for("Log In", "push button", app=app_b, where=enabled)
            second.key("Return")
            second.wait_for("Lock", "push button", seconds=300, app=app_b)
            for name, _ in LOGINS:
                wait_label(second, name, seconds=180, app=app_b)
            for log in (second.app_log(), second.helper_log(), first.app_log(), first.helper_log()):
                self.assertNotIn(PASSWORD, log)
                self.assertNotIn(key, log)

            self.assertEqual(app_b.quit(), 0, app_b.output())
        self.assertEqual(app_a.quit(), 0, app_a.output())


if __name__ == "__main__":
    unittest.main()
