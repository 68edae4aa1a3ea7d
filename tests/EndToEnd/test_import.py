"""The import, on the real app, helper and local web service: File > Import… takes a CSV file of logins chosen in
the file dialog (a byte order mark, CRLF line ends, quoted commas, quotes and line breaks, one record that makes no
item), reviews its rows with every one ticked, and imports them once; the vault then holds exactly the rows the
file gave, every text byte for byte (the website as the host of the row's address). The same file imported again offers nothing twice: every row is unticked as
already in the vault, and the button reads "Import 0 Items" and is disabled."""

import os
import subprocess
import unittest
from urllib.parse import urlsplit

from quenlock_e2e import E2ETestCase, patience, place, program, wait_until

EMAIL = "import-user@example.com"
PASSWORD = "a master password to import with"
ROWS = 200


def enabled(control):
    return "enabled" in control.states


def focused(control):
    return "focused" in control.states


def quoted(text):
    return '"' + text.replace('"', '""') + '"'


def logins():
    """The file's logins: (name, username, website, password, notes), the texts a CSV file can make hard."""
    hard = ['comma, "quoted" and \\ back', " spaces at both ends ", "=1+2", "line\r\nbreak", "ünïcödé 密码 🔑",
            '"', "tab\there", ""]
    rows = []
    for i in range(ROWS):
        name = f"Site {i:03d}" if i % 7 else f"Site {i:03d}, the \"{i}\" one"
        username = f"user{i}@example.com" if i % 5 else ""
        website = f"https://site{i}.example.com/login?a={i}&b=2" if i % 3 else ""
        password = f"pw-{i}-" + hard[i % len(hard)]
        notes = "" if i % 4 else f"note {i}\r\nsecond line, with a comma"
        rows.append((name, username, website, password, notes))
    return rows


class Import(E2ETestCase):
    def write_file(self):
        lines = ["name,url,username,password,notes"]
        for name, username, website, password, notes in logins():
            lines.append(",".join(quoted(v) if any(c in v for c in ',"\r\n ') else v
                                  for v in (name, website, username, password, notes)))
            if len(lines) == 51:
                lines.append("Only a name,,,,")  # no password, no username, no notes: no item
        path = os.path.join(self.session.home, "Downloads", "logins.csv")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(b"\xef\xbb\xbf" + "\r\n".join(lines).encode() + b"\r\n")
        return path

    def unlock(self):
        s = self.session
        s.wait_for("Master password", "password text", where=enabled).click()
        s.wait_for("Master password", "password text", where=focused)
        s.type(PASSWORD)
        s.wait_for("Unlock", "push button", where=enabled)
        s.key("Return")
        s.wait_for("Lock", "push button", seconds=180)

    def choose_file(self, path):
        """File > Import…, then the file named in the file dialog."""
        s = self.session
        s.wait_for("File", "menu item").click()
        s.wait_for("Import…", "menu item", where=enabled).click()
        s.wait_for("or Browse for CSV file", "push button", where=enabled).click()
        field = wait_until(lambda: [c for c in s.find(role="text") if enabled(c) and "editable" in c.states
                                    and c.name in ("File name:", "File name")], 60, "the file dialog's name field")[0]
        field.click()
        wait_until(lambda: focused(field.refresh()), 30, "the name field to take the focus")
        s.key("a", ["control"])
        s.type(path)
        s.key("Return")

    def stored_logins(self):
        """The vault's logins, read by the seed program as the app beside a helper of its own, once the app and
        its helper are gone."""
        s = self.session
        folder = os.path.join(s.home, "seed-read")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        place(program("QL_E2E_SEED"), os.path.join(folder, "Quenlock"))
        s._place_helper(folder)
        done = subprocess.run([os.path.join(folder, "Quenlock"), "--items", PASSWORD],
                              env=dict(s.env, QUENLOCK_HELPER_LAUNCH="child"), stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=patience(300))
        output = done.stdout.decode(errors="replace")
        self.assertEqual(done.returncode, 0, output)
        wait_until(lambda: not s.helper_pids(), 60, "the reading helper to end")
        stored = []
        for line in output.splitlines():
            if line.startswith("seed: item "):
                texts = [bytes.fromhex(t).decode() if t != "-" else None
                         for t in line[len("seed: item "):].split(" ")]
                stored.append(tuple(texts))
        return stored

    def test_a_file_of_logins_is_imported_once_byte_for_byte(self):
        s = self.session
        s.seed_account(EMAIL, PASSWORD)
        path = self.write_file()
        app = s.launch()
        self.unlock()

        self.choose_file(path)
        button = s.wait_for(f"Import {ROWS} Items", "push button", where=enabled, seconds=180)
        for name in ("Site 001", "Site 007, the \"7\" one", "Site 199"):
            self.assertTrue(s.find(name, "table cell", showing=False), name)
        self.assertEqual(s.find("Only a name", "table cell", showing=False), [])
        button.click()
        # The import is celebrated on the import window, which closes when that is over; the vault shows the
        # items.
        s.wait_gone("Items to import", "table", seconds=300)
        wait_until(lambda: not s.find("Skip", "push button") and s.find("Site 001", "table cell"), 300,
                   "the import window to close over the vault's list")

        # The same file again: every row is in the vault already, none ticked, and nothing to import.
        self.choose_file(path)
        again = s.wait_for("Import 0 Items", "push button", seconds=180)
        self.assertNotIn("enabled", again.states)
        app.terminate()
        s._end_helpers()

        # A row's address is kept as the login's address; the website the vault lists it under is its host.
        expected = sorted((name, username, urlsplit(website).hostname or "", password, notes)
                          for name, username, website, password, notes in logins())
        stored = sorted(tuple(v or "" for v in row) for row in self.stored_logins())
        self.assertEqual(len(stored), ROWS)
        self.assertEqual(stored, expected)


if __name__ == "__main__":
    unittest.main()
