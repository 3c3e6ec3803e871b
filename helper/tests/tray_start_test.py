#!/usr/bin/python3
"""The helper's tray at its start, as a panel and a window manager see it:
the real WexloHelper on a display (Xvfb) and a private session bus with a
tray (a StatusNotifierWatcher played by python-dbusmock).

- A second helper started while one runs ends with 0 without ever showing a
  tray icon: only the first registers one with the tray.
- The onboarding's request to show the device list is taken at the start
  and opens no window (the devices window would stay until the user closes
  it): a StatusNotifier panel shows the tray's menu when the user clicks.

usage: tray_start_test.py <build folder>
"""

import pathlib
import plistlib
import signal
import subprocess
import sys
import time
import unittest

from Xlib import X, display as xdisplay

BUILD = pathlib.Path(sys.argv.pop(1)).resolve() if len(sys.argv) > 1 else None
SOURCE = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE / "scripts/tests"))
from test_processes import wait_for  # noqa: E402
from tray_desktop import MOCK, TrayDesktopTest  # noqa: E402

REQUEST_KEY = "helperShouldShowDashboardOnLaunchForOnboarding"


def mapped_window_titles(name):
    """The titles of the mapped top-level windows of the display `name`."""
    screen = xdisplay.Display(name)
    try:
        titles = []
        for window in screen.screen().root.query_tree().children:
            if window.get_attributes().map_state != X.IsViewable:
                continue
            title = window.get_wm_name()
            if title:
                titles.append(title if isinstance(title, str) else title.decode())
        return titles
    finally:
        screen.close()


class TrayStart(TrayDesktopTest):
    def setUp(self):
        super().setUp()
        self.environment["WEXLOHELPER_LAUNCH_CONTEXT"] = "launchAgent"
        self.home = pathlib.Path(self.folder.name)

    def start_helper(self, name):
        log_path = self.home / f"{name}.log"
        log = open(log_path, "w")
        self.addCleanup(log.close)
        return self.start([str(BUILD / "helper/WexloHelper")], stdout=log, stderr=subprocess.STDOUT), log_path

    def registrations(self):
        return self.watcher.GetMethodCalls("RegisterStatusNotifierItem", dbus_interface=MOCK)

    def suite_path(self):
        """The app-group suite's file (the helper's home holds its settings)."""
        with open(BUILD / "generated/identity/WexloHelper_identity.cpp") as source:
            group = source.read().split("appGroup=")[1].split("\\n")[0]
        return pathlib.Path(self.environment["WEXLO_HOME"]) / "config/Preferences" / f"{group}.plist"

    def suite(self):
        with open(self.suite_path(), "rb") as file:
            return plistlib.load(file)

    def stop(self, helper, log_path):
        helper.send_signal(signal.SIGTERM)
        self.assertEqual(helper.wait(timeout=60), 0, log_path.read_text()[-4000:])

    def test_a_second_helper_ends_without_showing_an_icon(self):
        first, first_log = self.start_helper("first")
        self.tray_menu(first, first_log)
        self.assertEqual(len(self.registrations()), 1)

        second, second_log = self.start_helper("second")
        try:
            status = second.wait(timeout=120)
        except subprocess.TimeoutExpired:
            self.fail("the second helper did not end: " + second_log.read_text()[-4000:])
        self.assertEqual(status, 0, second_log.read_text()[-4000:])
        self.assertIn("another helper runs", second_log.read_text())
        self.assertEqual(len(self.registrations()), 1, "the second helper showed a tray icon")
        self.assertIsNone(first.poll(), first_log.read_text()[-4000:])
        self.stop(first, first_log)

    def test_the_onboardings_request_is_taken_and_opens_no_window(self):
        # The onboarding asked for the device list at the helper's next start.
        path = self.suite_path()
        path.parent.mkdir(parents=True, exist_ok=True)
        with open(path, "wb") as file:
            plistlib.dump({REQUEST_KEY: True}, file, fmt=plistlib.FMT_BINARY)

        helper, log_path = self.start_helper("helper")
        self.tray_menu(helper, log_path)
        wait_for(lambda: not self.suite().get(REQUEST_KEY), 30, "the request taken")
        # A window opened on the request is mapped moments after it is taken
        # (no window manager here: mapping is immediate).
        time.sleep(2)
        self.assertEqual(mapped_window_titles(self.environment["DISPLAY"]), [], log_path.read_text()[-4000:])
        self.assertIsNone(helper.poll(), log_path.read_text()[-4000:])
        self.stop(helper, log_path)


if __name__ == "__main__":
    unittest.main()
