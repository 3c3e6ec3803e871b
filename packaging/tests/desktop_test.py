#!/usr/bin/python3
"""The product on a desktop, as a user meets it, over the test tree's
layout (its share/ is laid out as an installation's, and its programs find
one another as installed ones do): an X server (Xvfb), a session bus whose
services are the tree's, a system bus
with python-dbusmock's BlueZ template, its notification daemon, and a
StatusNotifier host (a watcher that says a host is there, as a panel's tray
does), through which the test opens the tray's entries as the panel would.

The tray's entries and the helper's windows are found by their objectName:
the helper's strings table gives each the text a panel or a window manager
sees (an entry's objectName is its text's property there).

- Quit in the tray, answered in the quit alert, ends every process of the
  product within 5 s; with the devices window and the settings application
  open, the helper and its widget host end within 5 s and the application
  the user opened stays;
- Restart in the same alert brings the helper back; with the helper's
  program removed while it runs (the package removed), Restart says so and
  the helper quits with 0, starting nothing;
- closing a helper window (the devices window, the alert with Escape) leaves
  the helper running;
- opening the settings application starts a helper that is enabled but not
  running.

usage: desktop_test.py <build folder>
"""

import json
import os
import pathlib
import plistlib
import re
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import dbus
from Xlib import X, XK, Xatom, display as xdisplay, protocol
from Xlib.ext import xtest

import installed_layout

BUILD = pathlib.Path(sys.argv.pop(1)).resolve() if len(sys.argv) > 1 else None
SOURCE = pathlib.Path(__file__).resolve().parents[2]
PYTHON = "/usr/bin/python3"
HELPER_NAME = "org.wexlo.WexloHelper"
SETTINGS_PROGRAM = "Wexlo/App/Wexlo"
QUIT_BOUND = 5.0
START_BOUND = 90.0


def helper_strings():
    """The helper's English texts by property (an entry's objectName)."""
    table = json.loads((SOURCE / "helper/Localization/HelperStrings.json").read_text())
    texts = {}
    for section in table["sections"]:
        for group in section["groups"]:
            for entry in group["entries"]:
                texts[entry["property"]] = entry["default"]
    return texts


STRINGS = helper_strings()


def wait_for(condition, bound, what):
    """Polls condition until it gives a true value (returned) or bound passes."""
    deadline = time.monotonic() + bound
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"not within {bound} s: {what}")
        time.sleep(0.05)


def read_line_from(fd, bound):
    """One line a program writes on the pipe fd (its address, its display)."""
    deadline = time.monotonic() + bound
    data = b""
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise AssertionError("no line on the pipe in time")
        chunk = os.read(fd, 4096)
        if not chunk:
            raise AssertionError("the pipe closed before a line came")
        data += chunk
    return data.decode().strip()


class Desktop:
    """One user's desktop session for one test: every process it starts ends
    with it."""

    def __init__(self, tree, folder):
        self.tree = tree
        self.home = pathlib.Path(folder) / "home"
        self.home.mkdir()
        self.children = []
        self.logs = pathlib.Path(folder) / "logs"
        self.logs.mkdir()
        self.environment = installed_layout.product_environment(self.home, tree)
        self.environment["PULSE_SERVER"] = f"unix:{self.home}/no-sound-server"
        # On an X server the platform's libraries (loaded and unloaded by Qt)
        # leave allocations LeakSanitizer cannot attribute; the programs' own
        # leaks are checked by their offscreen tests.
        self.environment["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        self.environment["DISPLAY"] = self._start_x_server()
        self.environment["DBUS_SYSTEM_BUS_ADDRESS"] = self._start_bus("system", f"{folder}/no-services")
        self.environment["DBUS_SESSION_BUS_ADDRESS"] = self._start_bus("session", f"{tree}/share")
        self.session = dbus.bus.BusConnection(self.environment["DBUS_SESSION_BUS_ADDRESS"])
        self.system = dbus.bus.BusConnection(self.environment["DBUS_SYSTEM_BUS_ADDRESS"])
        self._start_mock(["--template", "notification_daemon"], self.session, "org.freedesktop.Notifications")
        self._start_mock(["--system", "--template", "bluez5"], self.system, "org.bluez")
        self.system.get_object("org.bluez", "/").AddAdapter("hci0", "this-computer",
                                                             dbus_interface="org.bluez.Mock")
        self._start_status_notifier_host()
        self.x = xdisplay.Display(self.environment["DISPLAY"])

    def close(self):
        self.x.close()
        self.session.close()
        self.system.close()
        for child in reversed(self.children):
            if child.poll() is None:
                os.killpg(child.pid, signal.SIGKILL)
            child.wait()
        for process in self.product_processes():
            os.kill(process, signal.SIGKILL)

    def log_of(self, name):
        return (self.logs / f"{name}.log").read_text(errors="replace")[-6000:]

    def _spawn(self, name, arguments, environment=None, pass_fds=()):
        log = open(self.logs / f"{name}.log", "ab")
        child = subprocess.Popen(arguments, env=environment or self.environment, stdin=subprocess.DEVNULL,
                                 stdout=log, stderr=log, start_new_session=True, pass_fds=pass_fds)
        log.close()
        self.children.append(child)
        return child

    def _start_x_server(self):
        read, write = os.pipe()
        self._spawn("xvfb", ["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-screen", "0", "1280x800x24"],
                    pass_fds=(write,))
        os.close(write)
        try:
            return ":" + read_line_from(read, 30)
        finally:
            os.close(read)

    def _start_bus(self, name, data_dirs):
        # A session-type bus each: its services are the .service files under data_dirs.
        environment = dict(self.environment, XDG_DATA_DIRS=data_dirs, XDG_DATA_HOME=f"{self.home}/data")
        read, write = os.pipe()
        self._spawn(f"{name}-bus", ["dbus-daemon", "--session", "--nofork", f"--print-address={write}"],
                    environment=environment, pass_fds=(write,))
        os.close(write)
        try:
            return read_line_from(read, 30)
        finally:
            os.close(read)

    def _start_mock(self, arguments, bus, name):
        self._spawn(name, [PYTHON, "-m", "dbusmock", *arguments])
        wait_for(lambda: bus.name_has_owner(name), 30, f"{name} on the bus")

    def _start_status_notifier_host(self):
        name = "org.kde.StatusNotifierWatcher"
        self._spawn("tray", [PYTHON, "-m", "dbusmock", name, "/StatusNotifierWatcher", name])
        wait_for(lambda: self.session.name_has_owner(name), 30, "the StatusNotifier watcher")
        watcher = self.session.get_object(name, "/StatusNotifierWatcher")
        watcher.AddMethods(name, [("RegisterStatusNotifierItem", "s", "", ""),
                                  ("RegisterStatusNotifierHost", "s", "", "")],
                           dbus_interface="org.freedesktop.DBus.Mock")
        watcher.AddProperties(name, {"IsStatusNotifierHostRegistered": dbus.Boolean(True),
                                     "ProtocolVersion": dbus.Int32(0),
                                     "RegisteredStatusNotifierItems": dbus.Array([], signature="s")},
                              dbus_interface="org.freedesktop.DBus.Mock")
        self.watcher = watcher

    # The installed programs.

    def product_processes(self):
        """The processes of this desktop's user running a program of the
        product (other tests may run the tree's programs meanwhile)."""
        found = []
        home = f"WEXLO_HOME={self.home}".encode()
        for entry in pathlib.Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                program = os.readlink(entry / "exe")
                environment = (entry / "environ").read_bytes().split(b"\0")
            except OSError:
                continue
            if program.startswith(f"{self.tree}/") and home in environment:
                found.append(int(entry.name))
        return found

    def start_helper(self, program=None):
        environment = dict(self.environment, WEXLOHELPER_LAUNCH_CONTEXT="launchAgent")
        return self._spawn("helper", [str(program or self.tree / "helper/WexloHelper")], environment=environment)

    def start_settings(self):
        return self._spawn("settings", [str(self.tree / SETTINGS_PROGRAM)])

    def helper_holder(self):
        """The process holding the helper's bus name, if any."""
        try:
            return int(self.session.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetConnectionUnixProcessID", "s",
                                                  [HELPER_NAME], timeout=5))
        except dbus.DBusException:
            return None

    def store_returning_user(self):
        """The user went through onboarding before and enabled the helper with
        this build: the settings application's standard suite (named after
        its executable, a binary property list) says so, and the helper's
        autostart entry is there (no user manager on this bus)."""
        folder = self.home / "config/Preferences"
        folder.mkdir(parents=True, exist_ok=True)
        with open(folder / "Wexlo.plist", "wb") as file:
            plistlib.dump({"hasCompletedOrvaneOnboarding": True, "appBuildWhenHelperLastStarted": "1"}, file,
                          fmt=plistlib.FMT_BINARY)
        autostart = self.home / "config/autostart"
        autostart.mkdir(parents=True, exist_ok=True)
        (autostart / f"{HELPER_NAME}.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Wexlo Helper\n"
            f'Exec=env WEXLOHELPER_LAUNCH_CONTEXT=launchAgent "{self.tree}/helper/WexloHelper"\n')

    # The tray, as the panel's StatusNotifier host reaches it.

    def tray_items(self):
        """The items registered with the watcher, latest last."""
        calls = self.watcher.GetMethodCalls("RegisterStatusNotifierItem", dbus_interface="org.freedesktop.DBus.Mock")
        return [str(call[1][0]) for call in calls]

    def tray_menu(self, item):
        """The bus name and menu path of a registered item."""
        path = self.session.call_blocking(item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                                          "ss", ["org.kde.StatusNotifierItem", "Menu"], timeout=10)
        return item, str(path)

    def tray_entry(self, menu, object_name):
        """The id of the menu entry whose objectName is object_name."""
        service, path = menu
        label = STRINGS[object_name].replace("&", "&&")
        _, layout = self.session.call_blocking(service, path, "com.canonical.dbusmenu", "GetLayout", "iias",
                                               [0, -1, dbus.Array([], signature="s")], timeout=10)
        for child in layout[2]:
            identifier, properties, _ = child
            if str(properties.get("label", "")).replace("_", "") == label.replace("&&", "&"):
                return int(identifier)
        raise AssertionError(f"no entry {object_name} ({label}) in the tray's menu")

    def click_tray_entry(self, menu, object_name):
        service, path = menu
        entry = self.tray_entry(menu, object_name)
        self.session.call_blocking(service, path, "com.canonical.dbusmenu", "Event", "isvu",
                                   [entry, "clicked", dbus.Int32(0), dbus.UInt32(0)], timeout=10)

    def wait_for_tray(self, after=0):
        """The menu of the tray item registered after the first `after` ones."""
        items = wait_for(lambda: self.tray_items()[after:], START_BOUND, "the helper's tray item")
        return self.tray_menu(items[-1])

    # The windows, as a window manager meets them.

    def shown_windows(self):
        """The viewable windows of programs that say their process: (window, title, process id)."""
        found = []
        utf8 = self.x.intern_atom("UTF8_STRING")
        net_name = self.x.intern_atom("_NET_WM_NAME")
        net_pid = self.x.intern_atom("_NET_WM_PID")

        def visit(window):
            try:
                name = window.get_full_property(net_name, utf8)
                pid = window.get_full_property(net_pid, Xatom.CARDINAL)
                attributes = window.get_attributes()
                children = window.query_tree().children
            except Exception:
                return
            if pid and attributes.map_state == X.IsViewable:
                title = name.value.decode(errors="replace") if name else ""
                found.append((window, title, int(pid.value[0])))
            for child in children:
                visit(child)

        visit(self.x.screen().root)
        return found

    def windows_titled(self, title):
        return [window for window, shown, _ in self.shown_windows() if shown == title]

    def window(self, title):
        return wait_for(lambda: self.windows_titled(title), 30, f"the window {title!r}")[0]

    def alert_of(self, process, besides=()):
        """The alert a process shows: its one window titled other than `besides`."""
        return wait_for(lambda: [window for window, title, pid in self.shown_windows()
                                 if pid == process and title not in besides], 30, "the alert")[0]

    def close_window(self, window):
        """What a window manager's close button sends: WM_DELETE_WINDOW."""
        protocols = self.x.intern_atom("WM_PROTOCOLS")
        delete = self.x.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                             data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event)
        self.x.flush()

    def press_keys(self, window, *keys):
        """Focuses the window as a window manager would and types the keys."""
        window.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.x.sync()
        for key in keys:
            code = self.x.keysym_to_keycode(XK.string_to_keysym(key))
            xtest.fake_input(self.x, X.KeyPress, code)
            xtest.fake_input(self.x, X.KeyRelease, code)
            self.x.sync()


class DesktopWalk(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="wexlo-desktop-")
        self.desktop = Desktop(BUILD, self.folder.name)

    def tearDown(self):
        self.desktop.close()
        self.folder.cleanup()

    def running_helper(self, program=None):
        desktop = self.desktop
        helper = desktop.start_helper(program)
        menu = desktop.wait_for_tray()
        wait_for(lambda: desktop.helper_holder() == helper.pid, START_BOUND, "the helper serving its name")
        # Launched: the widget host runs once the coordinator serves.
        wait_for(lambda: "WexloHelper: widget host started" in desktop.log_of("helper"), START_BOUND,
                 "the helper's launch")
        return helper, menu

    def answer_quit_alert(self, helper, *keys):
        alert = self.desktop.alert_of(helper.pid, besides=[STRINGS["trayDevicesWindowTitle"]])
        self.desktop.press_keys(alert, *keys)
        return alert

    def assert_all_end_within_quit_bound(self, keep=()):
        desktop = self.desktop

        def left():
            found = {}
            for process in desktop.product_processes():
                try:
                    if process not in keep:
                        found[process] = os.readlink(f"/proc/{process}/exe")
                except OSError:
                    pass
            return found

        try:
            wait_for(lambda: not left(), QUIT_BOUND, "every process of the product ended")
        except AssertionError:
            raise AssertionError(f"still running {QUIT_BOUND} s after the end: {left()}\n{desktop.log_of('helper')}\n"
                                 f"{desktop.log_of('session-bus')}")

    def test_quit_in_the_tray_ends_every_process_of_the_installation(self):
        helper, menu = self.running_helper()
        self.desktop.click_tray_entry(menu, "trayQuit")
        # The alert's first button, its default, is Quit.
        self.answer_quit_alert(helper, "Return")
        self.assert_all_end_within_quit_bound()
        self.assertEqual(helper.wait(timeout=10), 0, self.desktop.log_of("helper"))

    def test_quit_with_the_devices_window_and_the_settings_application_open(self):
        desktop = self.desktop
        desktop.store_returning_user()
        helper, menu = self.running_helper()
        desktop.click_tray_entry(menu, "trayShowDevices")
        desktop.window(STRINGS["trayDevicesWindowTitle"])
        desktop.click_tray_entry(menu, "traySettings")
        settings = wait_for(lambda: [p for p in desktop.product_processes()
                                     if os.readlink(f"/proc/{p}/exe") == str(BUILD / SETTINGS_PROGRAM)], START_BOUND,
                            "the settings application")
        # Launched: its window shows (its launch checks the helper first).
        wait_for(lambda: [pid for _, _, pid in desktop.shown_windows() if pid in settings], START_BOUND,
                 "the settings window")
        widget_host = int(re.search(r"widget host started: process (\d+)", desktop.log_of("helper")).group(1))
        desktop.click_tray_entry(menu, "trayQuit")
        self.answer_quit_alert(helper, "Return")
        # The helper and its widget host end; the application the user opened
        # stays (and, "Enable Wexlo" being on, may start a helper again when
        # its window is shown anew).
        self.assertEqual(helper.wait(timeout=QUIT_BOUND), 0, desktop.log_of("helper"))
        wait_for(lambda: not os.path.exists(f"/proc/{widget_host}"), QUIT_BOUND, "the widget host ended")
        self.assertTrue(all(os.path.exists(f"/proc/{p}") for p in settings), "the settings application stays")

    def test_restart_in_the_quit_alert_brings_the_helper_back(self):
        desktop = self.desktop
        helper, menu = self.running_helper()
        desktop.click_tray_entry(menu, "trayQuit")
        registered = len(desktop.tray_items())
        # The second button, next in the focus chain after the default.
        self.answer_quit_alert(helper, "Tab", "space")
        # Outside a user manager the helper executes itself again, in place.
        desktop.wait_for_tray(after=registered)
        wait_for(lambda: desktop.helper_holder() == helper.pid, START_BOUND, "the restarted helper serving its name")
        self.assertIn("WexloHelper: ", desktop.log_of("helper"))

    def test_restart_without_its_program_says_so_and_quits(self):
        desktop = self.desktop
        # The tree's helper under a name of this test's own (a hard link), so
        # that removing it leaves the tree's program in place.
        program = desktop.tree / "helper" / f"WexloHelper-walk-{os.getpid()}"
        os.link(desktop.tree / "helper/WexloHelper", program)
        self.addCleanup(lambda: program.unlink(missing_ok=True))
        helper, menu = self.running_helper(program)
        program.unlink()
        desktop.click_tray_entry(menu, "trayQuit")
        self.answer_quit_alert(helper, "Tab", "space")
        said = f"Cannot restart: {program} is no longer installed; quitting"
        wait_for(lambda: said in desktop.log_of("helper"), 30, "the helper saying it cannot restart")
        # Its alert says so; OK, its one button, quits.
        self.answer_quit_alert(helper, "Return")
        self.assertEqual(helper.wait(timeout=30), 0, desktop.log_of("helper"))
        self.assert_all_end_within_quit_bound()
        self.assertIsNone(desktop.helper_holder(), "nothing started a helper again")

    def test_closing_a_helper_window_leaves_the_helper_running(self):
        desktop = self.desktop
        helper, menu = self.running_helper()
        title = STRINGS["trayDevicesWindowTitle"]
        for _ in range(2):
            desktop.click_tray_entry(menu, "trayShowDevices")
            desktop.close_window(desktop.window(title))
            wait_for(lambda: not desktop.windows_titled(title), 30, "the devices window closed")
        # The quit alert, closed with Escape (its Cancel).
        desktop.click_tray_entry(menu, "trayQuit")
        alert = self.answer_quit_alert(helper, "Escape")
        wait_for(lambda: alert.id not in [window.id for window, _, _ in desktop.shown_windows()], 30, "the alert closed")
        # The helper still answers: its tray opens the window again.
        desktop.click_tray_entry(menu, "trayShowDevices")
        desktop.window(title)
        self.assertIsNone(helper.poll(), desktop.log_of("helper"))
        self.assertEqual(desktop.helper_holder(), helper.pid)

    def test_opening_the_settings_application_starts_a_helper_that_should_run(self):
        desktop = self.desktop
        desktop.store_returning_user()
        # Started as the session starts it from the autostart entry, then quit
        # in the tray: the registration stays, "Enable Wexlo" stays on.
        helper, menu = self.running_helper()
        desktop.click_tray_entry(menu, "trayQuit")
        self.answer_quit_alert(helper, "Return")
        self.assert_all_end_within_quit_bound()
        self.assertEqual(helper.wait(timeout=10), 0, desktop.log_of("helper"))
        # Opened, the settings application starts the helper again.
        desktop.start_settings()
        started = wait_for(desktop.helper_holder, START_BOUND, "a helper started by the settings application")
        self.assertNotEqual(started, helper.pid, desktop.log_of("settings"))

if __name__ == "__main__":
    unittest.main()
