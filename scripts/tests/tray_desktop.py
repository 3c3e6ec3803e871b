"""A desktop for tests of the helper's tray, as a panel meets it: a display
(Xvfb) and a private session bus with a tray (a StatusNotifierWatcher played
by python-dbusmock with a host registered), in a home of the test's own."""

import os
import pathlib
import signal
import subprocess
import tempfile
import unittest

import dbus

from test_processes import end_processes_of, wait_for

WATCHER = "org.kde.StatusNotifierWatcher"
MOCK = "org.freedesktop.DBus.Mock"
PROPERTIES = "org.freedesktop.DBus.Properties"
MENU = "com.canonical.dbusmenu"


def entries_below(layout, path=()):
    """(id, label path, properties) of every entry of a GetLayout answer below its root, depth first."""
    entries = []
    for identifier, properties, children in layout[2]:
        label = str(properties.get("label", "")).replace("_", "")
        entries.append((int(identifier), path + (label,), dict(properties)))
        entries += entries_below((identifier, properties, children), path + (label,))
    return entries


def home_environment(home):
    """This process's environment without its desktop, buses and verbosity,
    with every home folder below `home` and no system bus."""
    environment = {key: value for key, value in os.environ.items()
                   if key not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "WEXLO_VERBOSE",
                                  "WEXLO_LOG_DEBUG", "DBUS_SESSION_BUS_ADDRESS", "INVOCATION_ID")}
    environment.update({
        "HOME": str(home), "WEXLO_HOME": str(home / "wexlo"), "XDG_DATA_HOME": str(home / "data"),
        "XDG_CONFIG_HOME": str(home / "config"), "XDG_CACHE_HOME": str(home / "cache"),
        "XDG_STATE_HOME": str(home / "state"), "XDG_RUNTIME_DIR": str(home / "runtime"),
        "DBUS_SYSTEM_BUS_ADDRESS": f"unix:path={home}/no-system-bus",
        "USBMUXD_SOCKET_ADDRESS": f"UNIX:{home}/no-usbmuxd.sock",
    })
    return environment


def start_display(start):
    """A display (Xvfb, started by `start`) with OpenGL (GLX, Mesa's software
    rasteriser) as a desktop has it: its name for DISPLAY."""
    display_read, display_write = os.pipe()
    start(["Xvfb", "-displayfd", str(display_write), "-nolisten", "tcp", "-screen", "0", "1280x800x24",
           "+extension", "GLX"],
          pass_fds=(display_write,))
    os.close(display_write)
    with os.fdopen(display_read) as stream:
        number = stream.readline().strip()
    if not number.isdigit():
        raise AssertionError("Xvfb did not say its display")
    return f":{number}"


def start_tray(start, bus):
    """The tray on `bus`: a StatusNotifierWatcher (python-dbusmock, started by
    `start`) with a host registered. Answers the watcher's object."""
    start(["/usr/bin/python3", "-m", "dbusmock", WATCHER, "/StatusNotifierWatcher", WATCHER],
          stdout=subprocess.DEVNULL)
    wait_for(lambda: bus.name_has_owner(WATCHER), 30, "the tray's watcher")
    watcher = bus.get_object(WATCHER, "/StatusNotifierWatcher")
    watcher.AddMethod(WATCHER, "RegisterStatusNotifierItem", "s", "", "", dbus_interface=MOCK)
    watcher.AddMethod(WATCHER, "RegisterStatusNotifierHost", "s", "", "", dbus_interface=MOCK)
    watcher.AddProperties(WATCHER, {
        "IsStatusNotifierHostRegistered": True,
        "ProtocolVersion": dbus.Int32(0),
        "RegisteredStatusNotifierItems": dbus.Array([], signature="s"),
    }, dbus_interface=MOCK)
    return watcher


def registered_menu(bus, watcher, started, output):
    """The menu object of the first item registered with the tray; fails if
    `started` (a Popen) ends first, with the end of `output()`."""
    def registered_item():
        if started.poll() is not None:
            raise AssertionError("the program ended: " + output()[-4000:])
        calls = watcher.GetMethodCalls("RegisterStatusNotifierItem", dbus_interface=MOCK)
        return str(calls[0][1][0]) if calls else None

    # Under load the first start of the helper and its services is slow.
    service = wait_for(registered_item, 180, "the helper's tray icon")
    item = bus.get_object(service, "/StatusNotifierItem")
    return bus.get_object(service, item.Get("org.kde.StatusNotifierItem", "Menu", dbus_interface=PROPERTIES))


def menu_entries(layout):
    """(id, label) of every entry of a GetLayout answer, depth first."""
    identifier, properties, children = layout
    entries = [(int(identifier), str(properties.get("label", "")))]
    for child in children:
        entries += menu_entries(child)
    return entries


class TrayDesktopTest(unittest.TestCase):
    def setUp(self):
        self.children = []
        self.folder = tempfile.TemporaryDirectory(prefix="wexlo-tray-desktop-")
        self.addCleanup(self.folder.cleanup)
        home = pathlib.Path(self.folder.name)
        self.environment = home_environment(home)
        (home / "runtime").mkdir(mode=0o700)

        # A display of this test's own.
        self.environment["DISPLAY"] = start_display(self.start)

        # A session bus whose service folders are the standard ones below
        # XDG_DATA_HOME.
        bus = self.start(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE)
        address = bus.stdout.readline().strip()
        bus.stdout.close()
        self.assertTrue(address, "the bus did not say its address")
        self.environment["DBUS_SESSION_BUS_ADDRESS"] = address
        self.bus = dbus.bus.BusConnection(address)

        self.watcher = start_tray(self.start, self.bus)

    def tearDown(self):
        for child in reversed(self.children):
            if child.poll() is None:
                os.killpg(child.pid, signal.SIGKILL)
            child.wait()
        # What the bus started runs in sessions of its own: the home goes
        # only once every process of this test has ended.
        end_processes_of(self.environment["WEXLO_HOME"])

    def start(self, command, **options):
        child = subprocess.Popen(command, env=self.environment, stdin=subprocess.DEVNULL,
                                 stderr=options.pop("stderr", subprocess.DEVNULL), start_new_session=True,
                                 text=True, **options)
        self.children.append(child)
        return child

    def tray_menu(self, started, log_path):
        """The menu object of the first item registered with the tray; fails if `started` ends first."""
        return registered_menu(self.bus, self.watcher, started, log_path.read_text)

    def layout(self, menu):
        """The menu's whole layout, as GetLayout answers it."""
        return menu.GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface=MENU)[1]

    def click(self, menu, entry):
        menu.Event(dbus.Int32(entry), "clicked", dbus.String("", variant_level=1), dbus.UInt32(0), dbus_interface=MENU)
