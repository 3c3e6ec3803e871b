#!/usr/bin/python3
"""The main job as 'make run' starts it on a desktop: scripts/run-main on a
build tree, with a display (Xvfb) and a session bus that has a tray (a
StatusNotifierWatcher played by python-dbusmock). The helper's tray icon
registers with the watcher; clicking its "Settings…" entry through the
exported menu (com.canonical.dbusmenu, as a panel does) starts the tree's own
settings application, which comes up on the session bus. Ctrl-C ends the
helper with status 0.

usage: run_main_test.py <build folder>
"""

import os
import pathlib
import signal
import subprocess
import sys
import tempfile
import unittest

import dbus

from test_processes import end_processes_of, processes_of, wait_for

BUILD = pathlib.Path(sys.argv.pop(1)).resolve() if len(sys.argv) > 1 else None
SOURCE = pathlib.Path(__file__).resolve().parents[2]
WATCHER = "org.kde.StatusNotifierWatcher"
MOCK = "org.freedesktop.DBus.Mock"
PROPERTIES = "org.freedesktop.DBus.Properties"
MENU = "com.canonical.dbusmenu"


def menu_entries(layout):
    """(id, label) of every entry of a GetLayout answer, depth first."""
    identifier, properties, children = layout
    entries = [(int(identifier), str(properties.get("label", "")))]
    for child in children:
        entries += menu_entries(child)
    return entries


class RunMainOnADesktop(unittest.TestCase):
    def setUp(self):
        self.children = []
        self.folder = tempfile.TemporaryDirectory(prefix="wexlo-run-main-")
        self.addCleanup(self.folder.cleanup)
        home = pathlib.Path(self.folder.name)
        self.environment = {key: value for key, value in os.environ.items()
                            if key not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "WEXLO_VERBOSE",
                                           "WEXLO_LOG_DEBUG", "DBUS_SESSION_BUS_ADDRESS", "INVOCATION_ID")}
        self.environment.update({
            "HOME": str(home), "WEXLO_HOME": str(home / "wexlo"), "XDG_DATA_HOME": str(home / "data"),
            "XDG_CONFIG_HOME": str(home / "config"), "XDG_CACHE_HOME": str(home / "cache"),
            "XDG_STATE_HOME": str(home / "state"), "XDG_RUNTIME_DIR": str(home / "runtime"),
            "DBUS_SYSTEM_BUS_ADDRESS": f"unix:path={home}/no-system-bus",
            "USBMUXD_SOCKET_ADDRESS": f"UNIX:{home}/no-usbmuxd.sock",
        })
        (home / "runtime").mkdir(mode=0o700)

        # A display of this test's own.
        display_read, display_write = os.pipe()
        self.start(["Xvfb", "-displayfd", str(display_write), "-nolisten", "tcp", "-screen", "0", "1280x800x24"],
                   pass_fds=(display_write,))
        os.close(display_write)
        with os.fdopen(display_read) as stream:
            number = stream.readline().strip()
        self.assertTrue(number.isdigit(), "Xvfb did not say its display")
        self.environment["DISPLAY"] = f":{number}"

        # A session bus whose service folders are the standard ones below
        # XDG_DATA_HOME, where run-main links the tree's services.
        bus = self.start(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE)
        address = bus.stdout.readline().strip()
        bus.stdout.close()
        self.assertTrue(address, "the bus did not say its address")
        self.environment["DBUS_SESSION_BUS_ADDRESS"] = address
        self.bus = dbus.bus.BusConnection(address)

        # The tray: a StatusNotifierWatcher with a host registered.
        self.start(["/usr/bin/python3", "-m", "dbusmock", WATCHER, "/StatusNotifierWatcher", WATCHER],
                   stdout=subprocess.DEVNULL)
        wait_for(lambda: self.bus.name_has_owner(WATCHER), 30, "the tray's watcher")
        self.watcher = self.bus.get_object(WATCHER, "/StatusNotifierWatcher")
        self.watcher.AddMethod(WATCHER, "RegisterStatusNotifierItem", "s", "", "", dbus_interface=MOCK)
        self.watcher.AddMethod(WATCHER, "RegisterStatusNotifierHost", "s", "", "", dbus_interface=MOCK)
        self.watcher.AddProperties(WATCHER, {
            "IsStatusNotifierHostRegistered": True,
            "ProtocolVersion": dbus.Int32(0),
            "RegisteredStatusNotifierItems": dbus.Array([], signature="s"),
        }, dbus_interface=MOCK)

    def tearDown(self):
        for child in reversed(self.children):
            if child.poll() is None:
                os.killpg(child.pid, signal.SIGKILL)
            child.wait()
        # What the bus started, and the settings application, run in sessions
        # of their own: the home goes only once every process of this test
        # has ended.
        end_processes_of(self.environment["WEXLO_HOME"])

    def start(self, command, **options):
        child = subprocess.Popen(command, env=self.environment, stdin=subprocess.DEVNULL,
                                 stderr=options.pop("stderr", subprocess.DEVNULL), start_new_session=True,
                                 text=True, **options)
        self.children.append(child)
        return child

    def settings_applications(self):
        """Process ids of this test's settings applications of the tree."""
        return processes_of(self.environment["WEXLO_HOME"], (BUILD / "Wexlo/App/Wexlo").resolve())

    def test_settings_from_the_tray_starts_the_trees_settings_application(self):
        log_path = pathlib.Path(self.folder.name) / "run-main.log"
        log = open(log_path, "w")
        self.addCleanup(log.close)
        job = self.start([str(SOURCE / "scripts/run-main"), str(BUILD)], stdout=log, stderr=subprocess.STDOUT)

        def registered_item():
            calls = self.watcher.GetMethodCalls("RegisterStatusNotifierItem", dbus_interface=MOCK)
            self.assertIsNone(job.poll(), "run-main ended: " + log_path.read_text()[-4000:])
            return str(calls[0][1][0]) if calls else None

        # Under load the first start of the helper and its services is slow.
        service = wait_for(registered_item, 180, "the helper's tray icon")
        item = self.bus.get_object(service, "/StatusNotifierItem")
        menu_path = item.Get("org.kde.StatusNotifierItem", "Menu", dbus_interface=PROPERTIES)
        menu = self.bus.get_object(service, menu_path)

        def settings_entry():
            entries = menu_entries(menu.GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface=MENU)[1])
            return next((identifier for identifier, label in entries if label == "Settings…"), None)

        entry = wait_for(settings_entry, 30, "the tray menu's Settings… entry")
        self.assertEqual(self.settings_applications(), [], "a settings application ran before the click")
        menu.Event(dbus.Int32(entry), "clicked", dbus.String("", variant_level=1), dbus.UInt32(0),
                   dbus_interface=MENU)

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
        try:
            status = job.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.fail("run-main did not end on Ctrl-C")
        self.assertEqual(status, 0, log_path.read_text()[-4000:])


if __name__ == "__main__":
    unittest.main()
