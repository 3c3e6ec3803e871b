#!/usr/bin/python3
"""The main job as 'make run' starts it on a desktop: scripts/run-main on a
build tree, with a display (Xvfb) and a session bus that has a tray (a
StatusNotifierWatcher played by python-dbusmock). The helper's tray icon
registers with the watcher; clicking its "Settings…" entry through the
exported menu (com.canonical.dbusmenu, as a panel does) starts the tree's own
settings application, which comes up on the session bus. Ctrl-C ends the
helper with status 0, and so does a SIGTERM of run-main alone (as make sends
it), after which nothing it started runs and a second run starts; the same
holds for a background job that starts with Ctrl-C ignored.

usage: run_main_test.py <build folder>
"""

import os
import pathlib
import signal
import subprocess
import sys
import unittest

import dbus

from test_processes import processes_of, wait_for
from tray_desktop import TrayDesktopTest, menu_entries

BUILD = pathlib.Path(sys.argv.pop(1)).resolve() if len(sys.argv) > 1 else None
SOURCE = pathlib.Path(__file__).resolve().parents[2]


class RunMainOnADesktop(TrayDesktopTest):
    def settings_applications(self):
        """Process ids of this test's settings applications of the tree."""
        return processes_of(self.environment["WEXLO_HOME"], (BUILD / "Wexlo/App/Wexlo").resolve())

    def test_settings_from_the_tray_starts_the_trees_settings_application(self):
        log_path = pathlib.Path(self.folder.name) / "run-main.log"
        log = open(log_path, "w")
        self.addCleanup(log.close)
        job = self.start([str(SOURCE / "scripts/run-main"), str(BUILD)], stdout=log, stderr=subprocess.STDOUT)

        menu = self.tray_menu(job, log_path)

        def settings_entry():
            entries = menu_entries(self.layout(menu))
            return next((identifier for identifier, label in entries if label == "Settings…"), None)

        entry = wait_for(settings_entry, 30, "the tray menu's Settings… entry")
        self.assertEqual(self.settings_applications(), [], "a settings application ran before the click")
        self.click(menu, entry)

        pids = wait_for(self.settings_applications, 60, "the tree's settings application")
        # It comes up: it holds a connection to the session bus.
        bus_object = self.bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")

        def on_the_bus():
            for name in bus_object.ListNames(dbus_interface="org.freedesktop.DBus"):
                try:
                    if int(bus_object.GetConnectionUnixProcessID(name, dbus_interface="org.freedesktop.DBus")) in pids:
                        return True
                except dbus.DBusException:
                    continue
            return False

        wait_for(on_the_bus, 60, "the settings application on the session bus")

        for pid in pids:
            os.kill(pid, signal.SIGTERM)
        os.killpg(job.pid, signal.SIGINT)
        self.expect_a_clean_end(job, log_path, "run-main", "Ctrl-C")

    def expect_a_clean_end(self, job, log_path, which, sent):
        """`job` ends with status 0 within a minute of what it was `sent`."""
        try:
            status = job.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.fail(f"{which} did not end on {sent}")
        self.assertEqual(status, 0, log_path.read_text()[-4000:])

    def test_a_sigterm_of_run_main_alone_ends_what_it_started_and_a_second_run_starts(self):
        self.sigterm_then_a_second_run(preexec_fn=None)

    def test_the_same_for_a_background_job_that_starts_with_ctrl_c_ignored(self):
        # A non-interactive shell's background job (a CI runner's, a script's
        # 'make run &') starts with SIGINT ignored, which a script cannot trap.
        self.sigterm_then_a_second_run(preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_IGN))

    def sigterm_then_a_second_run(self, preexec_fn):
        # make passes its SIGTERM to the recipe's process only, not to its group.
        log_path = pathlib.Path(self.folder.name) / "run-main.log"
        log = open(log_path, "w")
        self.addCleanup(log.close)
        home = self.environment["WEXLO_HOME"]
        helper = (BUILD / "helper/WexloHelper").resolve()
        widget_host = (BUILD / "WexloWidgetKitExtension/wexlo-widgets").resolve()
        job = self.start([str(SOURCE / "scripts/run-main"), str(BUILD)], stdout=log, stderr=subprocess.STDOUT,
                         preexec_fn=preexec_fn)
        self.tray_menu(job, log_path)
        # A new user's widgets: the helper has started its widget host.
        wait_for(lambda: processes_of(home, widget_host), 60, "the widget host")

        os.kill(job.pid, signal.SIGTERM)
        self.expect_a_clean_end(job, log_path, "run-main", "SIGTERM")
        wait_for(lambda: not processes_of(home, helper) and not processes_of(home, widget_host), 30,
                 "the helper and its widget host to end: " + log_path.read_text()[-2000:])

        self.watcher.ClearCalls(dbus_interface="org.freedesktop.DBus.Mock")
        second = self.start([str(SOURCE / "scripts/run-main"), str(BUILD)], stdout=log, stderr=subprocess.STDOUT,
                            preexec_fn=preexec_fn)
        self.tray_menu(second, log_path)
        os.killpg(second.pid, signal.SIGINT)
        self.expect_a_clean_end(second, log_path, "the second run-main", "Ctrl-C")


if __name__ == "__main__":
    unittest.main()
