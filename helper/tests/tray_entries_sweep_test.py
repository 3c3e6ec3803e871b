#!/usr/bin/python3
"""Every entry of the helper's tray menu, as a panel reaches it: the real
WexloHelper on a display (Xvfb) and a private session bus with a tray (a
StatusNotifierWatcher played by python-dbusmock). The entries are read from
the menu the helper exports (com.canonical.dbusmenu GetLayout), so entries
added later are swept too; each enabled one is clicked (Event "clicked"), and
the sweep fails when a click ends the helper or the helper answers that the
entry is not offered, not available or has none of its own. Entries that end
the helper are in the table below with their reason.

usage: tray_entries_sweep_test.py <build folder>
"""

import os
import pathlib
import signal
import subprocess
import sys
import unittest

import dbus

BUILD = pathlib.Path(sys.argv.pop(1)).resolve() if len(sys.argv) > 1 else None
SOURCE = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE / "scripts/tests"))
from test_processes import wait_for  # noqa: E402
from tray_desktop import TrayDesktopTest, entries_below  # noqa: E402

DEAD_ANSWERS = ("not offered", "not available", "has none of its own", "No action is registered")

# Entries not clicked, by label, with the reason.
NOT_CLICKED = {
    "Quit Wexlo": "ends the helper; its stop is tested by WexloHelperStopTests",
}


def clickable(properties):
    return (str(properties.get("type", "standard")) != "separator" and bool(properties.get("enabled", True))
            and bool(properties.get("visible", True)) and str(properties.get("children-display", "")) != "submenu")


class TrayEntriesSweep(TrayDesktopTest):
    def setUp(self):
        super().setUp()
        home = pathlib.Path(self.folder.name)
        # Help and links open through xdg-open: a stand-in records what it was asked to open.
        tools = home / "bin"
        tools.mkdir()
        opener = tools / "xdg-open"
        opener.write_text(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{home}/opened"\n')
        opener.chmod(0o755)
        self.environment.update({
            "PATH": f"{tools}:{os.environ.get('PATH', '/usr/bin:/bin')}",
            # Verbose: a done action says so.
            "WEXLO_VERBOSE": "1", "WEXLOHELPER_LAUNCH_CONTEXT": "launchAgent",
        })

    def test_every_tray_entry_runs_in_the_running_helper(self):
        log_path = pathlib.Path(self.folder.name) / "helper.log"
        log = open(log_path, "w")
        self.addCleanup(log.close)
        helper = self.start([str(BUILD / "helper/WexloHelper")], stdout=log, stderr=subprocess.STDOUT)

        def output():
            return log_path.read_text()

        menu = self.tray_menu(helper, log_path)

        def entries():
            return entries_below(self.layout(menu))

        listed = wait_for(lambda: [e for e in entries() if e[1][-1] == "Settings…"] and entries(), 30,
                          "the tray menu's entries")
        labels = {path[-1] for _, path, _ in listed}
        for label in NOT_CLICKED:
            self.assertIn(label, labels, f"the table names {label}, which the tray does not offer")

        clicked = []
        clicks_start = len(output())
        for identifier, path, properties in listed:
            name = " → ".join(path)
            if path[-1] in NOT_CLICKED or not clickable(properties):
                continue
            with self.subTest(entry=name):
                before = len(output())
                try:
                    self.click(menu, identifier)
                    # The next call answers once the helper has handled the click.
                    entries()
                except dbus.DBusException as error:
                    self.fail(f"the helper stopped answering after {name} ({error}): " + output()[-4000:])
                self.assertIsNone(helper.poll(), f"the helper ended on {name}: " + output()[-4000:])
                written = output()[before:]
                for dead in DEAD_ANSWERS:
                    self.assertNotIn(dead, written, f"{name} answers \"{dead}\"")
                clicked.append(name)
        self.assertIn("Settings…", clicked)

        os.kill(helper.pid, signal.SIGTERM)
        try:
            status = helper.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.fail("the helper did not end on SIGTERM")
        self.assertEqual(status, 0, output()[-4000:])
        # Work a click posts may end after the next round trip: nothing since the first click answers dead.
        for dead in DEAD_ANSWERS:
            self.assertNotIn(dead, output()[clicks_start:], f"an entry answers \"{dead}\"")


if __name__ == "__main__":
    unittest.main()
