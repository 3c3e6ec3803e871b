#!/usr/bin/python3
"""Two computers on one machine: two real WexloHelper processes, each with its
own home, display (Xvfb), session bus with a tray (a StatusNotifierWatcher
played by python-dbusmock), system bus with a BlueZ (bluez_fake.py) and
machine id (bound over /etc/machine-id in a mount namespace of its own, so
each has its own host id), paired through the LAN pairing (hostswap-pair-home
in each home, over a folder registry both helpers then share). The same
headset is present in both BlueZ; it starts paired in the first. The user
moves it from the tray's "Transfer To": BlueZ of the first shows it removed,
the second's paired with the name the first gave it, both trays show it in its
new place; and back again. Host Swap switched off closes the helper's port
and withdraws its announcement at once; switched on, they are back and a
headset moves again.

usage: host_swap_two_helpers_test.py <build folder> <hostswap-pair-home> <hostswap-forge>
"""

import json
import os
import pathlib
import signal
import socket
import subprocess
import sys
import tempfile
import unittest

import dbus

BUILD = pathlib.Path(sys.argv.pop(1)).resolve() if len(sys.argv) > 1 else None
PAIR_HOME = pathlib.Path(sys.argv.pop(1)).resolve() if len(sys.argv) > 1 else None
FORGE = pathlib.Path(sys.argv.pop(1)).resolve() if len(sys.argv) > 1 else None
SOURCE = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE / "scripts/tests"))
from test_processes import end_processes_of, wait_for  # noqa: E402
from tray_desktop import MENU, home_environment, MOCK, PROPERTIES, entries_below, registered_menu, start_display, start_tray  # noqa: E402

DEVICE = "org.bluez.Device1"
CONTROL = "org.wexlo.TestBluez"
NOTIFICATIONS = "org.freedesktop.Notifications"
HEADSET = "40:00:00:00:00:01"
HEADSET_PATH = "/org/bluez/hci0/dev_" + HEADSET.replace(":", "_")
HEADSET_CLASS = 0x240404
SERVICE_TYPE = "_wexlo-hostswap._tcp"
HOST_SWAP_OFF = "Host Swap is off: switch it on under Devices in Wexlo’s settings"
NAME = "Kim's Buds"
# Each side's states of a transfer that moved the headset, in order.
SENT = ["waitingForRemoteHostDeviceAcquisitionRequest", "localDeviceReleasing", "localDeviceReleased",
        "remoteHostAcquiredDevice"]
RECEIVED = ["remoteHostReleasingDevice", "localDeviceAcquiring", "localDeviceAcquired"]
# The choices of a transfer's row in the tray.
CANCEL = "Cancel Transfer"
CONFIRM = "The Numbers Match"


def still_connecting(computer):
    """What a computer tells its user a few seconds into a transfer: who is pairing the headset."""
    trying = computer.other_name
    return f"{NAME}: " + (f"{trying} is still trying to connect it" if trying else "This computer is still trying to connect it")

# Each computer has a machine id of its own: a mount namespace binds a file
# over /etc/machine-id, and a nested user namespace gives its programs back
# this user's ids (so the buses take them as this user). A holder process
# keeps the namespaces; the computer's session bus (and so the services it
# starts), its helper and its pairing run in them, where the helper's check
# of its services' executables reads their paths.
NAMESPACED = ('mount --bind "$0" /etc/machine-id && '
              f'exec unshare --user --map-user={os.getuid()} --map-group={os.getgid()} -- "$@"')


def namespaces_work():
    probe = subprocess.run(["unshare", "-r", "-m", "sh", "-c", NAMESPACED, "/dev/null", "true"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return probe.returncode == 0 and subprocess.run(["which", "nsenter"], stdout=subprocess.DEVNULL).returncode == 0


def bus_config(folder, kind, service_folder=None):
    """A bus of the test's own, as testing/PrivateSessionBus writes it."""
    path = folder / f"{kind}.conf"
    services = f"<servicedir>{service_folder}</servicedir>" if service_folder else ""
    path.write_text(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>{kind}</type><listen>unix:dir={folder}</listen>{services}
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
""")
    return path


class Prefix(list):
    """Expected pair log lines that later ones may follow."""


class Computer:
    """One computer: its home, display, buses, BlueZ, tray and, once started, its helper."""

    def __init__(self, test, name, registry, machine_id):
        self.test = test
        self.name = name
        self.registry = registry
        self.folder = pathlib.Path(test.folder.name) / name
        home = self.folder
        (home / "runtime").mkdir(parents=True, mode=0o700)
        (home / "bus").mkdir()
        (home / "system").mkdir()
        machine_id_file = home / "machine-id"
        machine_id_file.write_text(machine_id + "\n")
        self.environment = home_environment(home)
        for variable in ("DBUS_STARTER_ADDRESS", "DBUS_STARTER_BUS_TYPE"):
            self.environment.pop(variable, None)
        self.environment.update({
            "PULSE_SERVER": f"unix:{home}/no-sound-server",
            "WEXLO_TEST_SERVICE_REGISTRY_FOLDER": str(registry),
            "WEXLOHELPER_LAUNCH_CONTEXT": "launchAgent",
        })

        self.holder = self.start(["unshare", "-r", "-m", "sh", "-c", NAMESPACED, str(machine_id_file), "cat"],
                                 stdin=subprocess.PIPE)
        wait_for(lambda: self.namespaced_read("/etc/machine-id") == machine_id + "\n", 30,
                 f"{name}'s namespaces")

        # Its system bus with BlueZ on it, an adapter and the headset.
        self.environment["DBUS_SYSTEM_BUS_ADDRESS"] = self.start_bus(bus_config(home / "system", "system"))
        self.system = dbus.bus.BusConnection(self.environment["DBUS_SYSTEM_BUS_ADDRESS"])
        bluez = self.start(["/usr/bin/python3", str(SOURCE / "testing/bluez/bluez_fake.py")], stdout=subprocess.PIPE)
        test.assertEqual(bluez.stdout.readline().strip(), "ready", "the BlueZ fake did not start")
        self.bluez = self.system.get_object("org.bluez", "/")
        self.bluez.AddAdapter("hci0", "host", dbus_interface="org.bluez.Mock")

        self.environment["DISPLAY"] = start_display(self.start)

        # Its session bus, which starts the build tree's services (the classic
        # service over this BlueZ among them), and its tray.
        self.environment["DBUS_SESSION_BUS_ADDRESS"] = self.start_bus(
            bus_config(home / "bus", "session", BUILD / "share/dbus-1/services"), namespaced=True)
        self.session = dbus.bus.BusConnection(self.environment["DBUS_SESSION_BUS_ADDRESS"])
        self.watcher = start_tray(self.start, self.session)
        # Its desktop's notifications.
        self.start(["/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon"], stdout=subprocess.DEVNULL)
        wait_for(lambda: self.session.name_has_owner(NOTIFICATIONS), 30, "the notification daemon")
        self.notifications = self.session.get_object(NOTIFICATIONS, "/org/freedesktop/Notifications")
        self.helper = None
        self.log_path = home / "helper.log"
        # The other computer as this one's tray names it, once this one sent it a headset.
        self.other_name = None

    def start(self, command, **options):
        child = subprocess.Popen(command, env=self.environment, stdin=options.pop("stdin", subprocess.DEVNULL),
                                 stderr=options.pop("stderr", subprocess.DEVNULL), start_new_session=True,
                                 text=True, **options)
        self.test.children.append(child)
        return child

    def start_bus(self, config, namespaced=False):
        command = ["dbus-daemon", f"--config-file={config}", "--nofork", "--print-address=1"]
        bus = self.start(self.namespaced(command) if namespaced else command, stdout=subprocess.PIPE)
        address = bus.stdout.readline().strip()
        bus.stdout.close()
        self.test.assertTrue(address, "the bus did not say its address")
        return address

    def namespaced(self, command):
        return ["nsenter", "-t", str(self.holder.pid), "-U", "-m", "--preserve-credentials", "--"] + command

    def namespaced_read(self, path):
        read = subprocess.run(self.namespaced(["cat", path]), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True, check=False)
        return read.stdout

    # BlueZ

    def add_headset(self, paired, alias="Buds"):
        """The headset, named "Buds", in range: paired (connected, under `alias`) or only discovered. It
        stays in range: removed, BlueZ discovers it again at once. Pairing it links it up."""
        path = self.bluez.AddDevice("hci0", HEADSET, "Buds", dbus_interface="org.bluez.Mock")
        device = self.system.get_object("org.bluez", path)
        device.UpdateProperties(DEVICE, {"Class": dbus.UInt32(HEADSET_CLASS), "Paired": dbus.Boolean(paired),
                                         "Alias": dbus.String(alias)}, dbus_interface=MOCK)
        if paired:
            self.bluez.ConnectDevice("hci0", HEADSET, dbus_interface="org.bluez.Mock")
        self.pair_with(["connect"])

    def pair_with(self, steps):
        """The headset's Pair, now and once discovered again, runs these steps (bluez_fake.py's script_pairing)."""
        for method in ("ScriptPairing", "KeepInRange"):
            self.bluez.get_dbus_method(method, CONTROL)(dbus.ObjectPath(HEADSET_PATH), dbus.Array(steps, signature="s"))

    def is_pairing(self):
        """Whether a Pair of the headset waits for its answer."""
        return bool(self.bluez.IsPairing(dbus.ObjectPath(HEADSET_PATH), dbus_interface=CONTROL))

    def pair_log(self):
        return [str(line) for line in self.bluez.PairLog(dbus.ObjectPath(HEADSET_PATH), dbus_interface=CONTROL)]

    def headset(self):
        """Paired, Trusted, Alias and Connected of the headset; None when BlueZ has no such device."""
        try:
            properties = self.system.get_object("org.bluez", HEADSET_PATH).GetAll(DEVICE, dbus_interface=PROPERTIES)
        except dbus.exceptions.DBusException:
            return None
        return {key: properties[key] for key in ("Paired", "Trusted", "Alias", "Connected")}

    def is_paired(self):
        state = self.headset()
        return bool(state and state["Paired"])

    def told(self):
        """"<summary>: <body>" of each notification the desktop was asked to show."""
        calls = self.notifications.GetMethodCalls("Notify", dbus_interface=MOCK)
        return [f"{arguments[3]}: {arguments[4]}" for _, arguments in calls]

    def switch_host_swap(self, on):
        """Switches Host Swap as the settings do, in this computer's home."""
        switched = subprocess.run(self.namespaced([str(PAIR_HOME), "--switch", "on" if on else "off"]),
                                  env=self.environment, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                  check=False, timeout=60)
        self.test.assertEqual(switched.returncode, 0, switched.stderr)

    def announced_port(self):
        """The port this computer's helper announces its Host Swap channel on in the shared
        registry; None while it announces none."""
        folder = self.registry / SERVICE_TYPE
        for path in folder.glob("*.json") if folder.is_dir() else []:
            try:
                record = json.loads(path.read_text())
            except (OSError, ValueError):
                continue
            if record.get("pid") == self.helper.pid and record.get("txt", {}).get("r") == "channel":
                return record.get("port")
        return None

    # The helper and its tray

    def start_helper(self):
        log = open(self.log_path, "w")
        self.test.addCleanup(log.close)
        self.helper = self.start(self.namespaced([str(BUILD / "helper/WexloHelper")]), stdout=log,
                                 stderr=subprocess.STDOUT)

        self.menu = registered_menu(self.session, self.watcher, self.helper, self.output)

    def output(self):
        return self.log_path.read_text() if self.log_path.exists() else ""

    def entries(self):
        layout = self.menu.GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface=MENU)[1]
        return entries_below(layout)

    def labels(self):
        return [path for _, path, _ in self.entries()]

    def rows(self):
        """The menu's top entries as the user reads them."""
        return [path[0] for path in self.labels() if len(path) == 1]

    def headset_entry(self):
        """The menu entry of the headset when it is this computer's own (it has a submenu); None otherwise."""
        for identifier, path, properties in self.entries():
            if len(path) == 1 and path[0].startswith(NAME) and str(properties.get("children-display", "")) == "submenu":
                return identifier
        return None

    def transfer_unavailable_reason(self):
        """Opens the headset's entry: the disabled line under its disabled "Transfer To", None when there is
        none."""
        entry = self.headset_entry()
        if entry is None:
            return None
        self.menu.AboutToShow(dbus.Int32(entry), dbus_interface=MENU)
        below = [(path[1], properties) for _, path, properties in self.entries()
                 if len(path) == 2 and path[0].startswith(NAME)]
        titles = [title for title, _ in below]
        if "Transfer To" not in titles or bool(dict(below)["Transfer To"].get("enabled", True)):
            return None
        following = below[titles.index("Transfer To") + 1:]
        if not following or not bool(following[0][1].get("visible", True)) or bool(following[0][1].get("enabled", True)):
            return None
        return following[0][0]

    def transfer_to_other_computer(self):
        """Opens the headset's entry and clicks the one destination under its "Transfer To"; answers
        the destination's name as the tray shows it."""
        entry = wait_for(self.headset_entry, 30, f"the headset's entry in {self.name}'s tray: {self.labels()}")

        def destination():
            self.menu.AboutToShow(dbus.Int32(entry), dbus_interface=MENU)
            for identifier, path, properties in self.entries():
                if len(path) == 3 and path[1] == "Transfer To" and bool(properties.get("enabled", True)):
                    return identifier
            return None
        choice = wait_for(destination, 30, f"a destination under Transfer To in {self.name}'s tray: {self.labels()}")
        name = next(path[2] for identifier, path, _ in self.entries() if identifier == choice)
        self.click(choice)
        self.other_name = name
        return name

    def click(self, identifier):
        self.menu.Event(dbus.Int32(identifier), "clicked", dbus.String("", variant_level=1), dbus.UInt32(0),
                        dbus_interface=MENU)

    def transfer_rows(self):
        """The rows of the transfers under way (the headset has no batteries, so its own entry is its bare
        name): their text, and the choices each offers."""
        rows = {}
        for _, path, _ in self.entries():
            if path[0].startswith(NAME + " — "):
                choices = rows.setdefault(path[0], [])
                if len(path) == 2:
                    choices.append(path[1])
        return rows

    def choose_in_transfer_row(self, choice):
        """Clicks `choice` ("Cancel Transfer", "The Numbers Match") in the one transfer row offering it."""
        def found():
            return next((identifier for identifier, path, _ in self.entries()
                         if len(path) == 2 and path[0].startswith(NAME + " — ") and path[1] == choice), None)
        self.click(wait_for(found, 30, f"{choice} in {self.name}'s tray: {self.labels()}"))

    # The transfer's progress as the helper logs it (the action HUD, which
    # shows each state, is not readable from outside the process)

    def host_swap_log(self):
        logs = list((self.folder / "wexlo").rglob("Logs/*HostSwap/HostSwap.log"))
        return logs[0].read_text(errors="replace") if logs else ""

    def states_since(self, offset):
        """The transfer states the helper logged after `offset` characters of its Host Swap log, in order."""
        return [line.split("State: ", 1)[1].strip() for line in self.host_swap_log()[offset:].splitlines()
                if "[Operation(" in line and "] State: " in line]

    def shows_own_headset(self):
        """The headset is this computer's own in the tray: it offers "Transfer To"."""
        return any(len(path) == 2 and path[0].startswith(NAME) and path[1] == "Transfer To" for path in self.labels())

    def shows_headset_of_other_computer(self):
        """The headset is listed below the other computer's entry (which follows this computer's devices)."""
        labels = [path[0] for path in self.labels() if len(path) == 1]
        return any(label.startswith(NAME) for label in labels[1:]) and not self.shows_own_headset()


class HostSwapBetweenTwoHelpers(unittest.TestCase):
    def setUp(self):
        if not namespaces_work():
            self.skipTest("user and mount namespaces are not available: both helpers would have one host id")
        self.children = []
        self.folder = tempfile.TemporaryDirectory(prefix="wexlo-host-swap-")
        self.addCleanup(self.folder.cleanup)
        registry = pathlib.Path(self.folder.name) / "registry"
        registry.mkdir()
        self.first = Computer(self, "first", registry, "1" * 32)
        self.second = Computer(self, "second", registry, "2" * 32)
        self.addCleanup(self.end)
        self.pair()
        self.first.add_headset(paired=True, alias=NAME)
        self.second.add_headset(paired=False)
        self.first.start_helper()
        self.second.start_helper()

    def end(self):
        if os.environ.get("WEXLO_SHOW_HELPER_LOGS"):
            for computer in (self.first, self.second):
                print(f"---- {computer.name}\n" + computer.output()[-20000:], file=sys.stderr)
                for log in sorted(computer.folder.rglob("*.log")):
                    if log.name != "helper.log":
                        print(f"-- {log}\n" + log.read_text(errors="replace")[-6000:], file=sys.stderr)
        for child in reversed(self.children):
            if child.poll() is None:
                os.killpg(child.pid, signal.SIGKILL)
            child.wait()
        for computer in (self.first, self.second):
            end_processes_of(computer.environment["WEXLO_HOME"])

    def pair(self):
        """The real LAN pairing between the two homes: each side's keys stored in its own home."""
        errors = [computer.folder / "pairing.err" for computer in (self.first, self.second)]
        sides = [computer.start(computer.namespaced([str(PAIR_HOME), "--registry", str(computer.registry)] + invite),
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=open(error, "w"))
                 for computer, invite, error in ((self.first, [], errors[0]), (self.second, ["--invite"], errors[1]))]
        lines = []
        for side in sides:
            said = []
            for line in side.stdout:
                said.append(line.strip())
                if line.startswith("keys "):
                    break
            lines.append(said)
        for side in sides:
            side.stdin.close()
            side.wait(30)
        for said, side in zip(lines, sides):
            self.assertIn("paired", said, lines)
            self.assertEqual(said[-1], "keys 1", lines)
            self.assertEqual(side.returncode, 0, [lines] + [error.read_text()[-3000:] for error in errors])
        self.assertNotEqual(lines[0][0], lines[1][0], "both sides have one host id")

    def marks(self):
        """Where each side's log stands: the states and pairings after it are the next transfer's."""
        return {computer.name: (len(computer.host_swap_log()), len(computer.pair_log()))
                for computer in (self.first, self.second)}

    def ends_paired_on(self, owner, other, marks, expected):
        """Waits until the headset is paired on `owner` only, under its name, and each side's states and
        BlueZ pairing steps since `marks` are the `expected` ones (by computer name: the states as the
        action HUD showed them, in order; the pair log's lines)."""
        def pairs(computer):
            lines = computer.pair_log()[marks[computer.name][1]:]
            wanted = expected[computer.name][1]
            return Prefix(lines[:len(wanted)]) if isinstance(wanted, Prefix) else lines

        def seen():
            return {computer.name: (computer.states_since(marks[computer.name][0]), pairs(computer))
                    for computer in (owner, other)}

        def settled():
            state = owner.headset()
            return (seen() == expected and state and bool(state["Paired"]) and str(state["Alias"]) == NAME
                    and not other.is_paired())
        try:
            wait_for(settled, 60, "the transfer to end")
        except AssertionError:
            self.assertEqual(seen(), expected)
            self.fail(f"the headset is not paired on {owner.name} alone, under its name: "
                      f"{owner.name} {owner.headset()}, {other.name} {other.headset()}")

    def moved(self, sender, receiver, marks):
        """The headset moved from `sender` to `receiver`, and both trays show it there."""
        # The sender's BlueZ removed it (and, in range, discovered it again); the receiver's paired it.
        self.ends_paired_on(receiver, sender, marks, {receiver.name: (RECEIVED, ["Pair ok"]),
                                                       sender.name: (SENT, ["RemoveDevice"])})
        wait_for(receiver.shows_own_headset, 60, f"{receiver.name}'s tray to offer the headset: {receiver.labels()}")
        wait_for(sender.shows_headset_of_other_computer, 60,
                 f"{sender.name}'s tray to show the headset on the other computer: {sender.labels()}")

    def offered(self):
        """The first tray offers the headset, the second shows it on the first computer."""
        wait_for(self.first.shows_own_headset, 60, f"the first tray to offer the headset: {self.first.labels()}")
        wait_for(self.second.shows_headset_of_other_computer, 60,
                 f"the second tray to show the first computer's headset: {self.second.labels()}")

    def test_a_headset_moves_from_the_tray_to_the_other_computer_and_back(self):
        self.offered()
        for sender, receiver in ((self.first, self.second), (self.second, self.first)):
            marks = self.marks()
            sender.transfer_to_other_computer()
            self.moved(sender, receiver, marks)

    def test_a_pairing_the_receiver_refuses_ends_with_the_headset_paired_again_on_the_sender(self):
        first, second = self.first, self.second
        self.offered()
        refused = "org.bluez.Error.AuthenticationFailed"
        second.pair_with([f"fail {refused}"])
        marks = self.marks()
        first.transfer_to_other_computer()
        # The second computer showed its failure; the first paired the headset again and told its user.
        self.ends_paired_on(first, second, marks, {
            first.name: (SENT[:-1] + ["remoteHostFailedToAcquireDevice"], ["RemoveDevice", "Pair ok"]),
            second.name: (RECEIVED[:-1] + ["localDeviceAcquisitionFailed"], Prefix([f"Pair {refused}", "RemoveDevice"]))})
        self.assert_told(first)
        # The second tried once and three times again, removing its record after the first; each Pair
        # that reached BlueZ was refused (one may fail before, while BlueZ shows the headset again).
        log = second.host_swap_log()[marks[second.name][0]:]
        self.assertEqual(log.count("Local acquisition attempt failed, retrying"), 3, log)
        self.assertEqual(log.count("Local acquisition exhausted all retries"), 1, log)
        later = second.pair_log()[marks[second.name][1] + 2:]
        self.assertEqual(set(later), {f"Pair {refused}"}, later)

    def midway(self, stop):
        """A transfer from the first computer that `stop` interrupts while the second pairs the headset."""
        first, second = self.first, self.second
        self.offered()
        second.pair_with(["wait"])
        marks = self.marks()
        first.transfer_to_other_computer()
        wait_for(second.is_pairing, 30, "the second computer's pairing to wait in BlueZ")
        stop()
        return marks

    def assert_told(self, computer):
        """The sender told its user that the headset is connected here again, once and last; before it,
        at most that the transfer was still under way (when it took a few seconds)."""
        outcome = f"{NAME}: Now connected to This Computer"

        def told():
            said = computer.told()
            return said and said[-1] == outcome and set(said[:-1]) <= {still_connecting(computer)}
        try:
            wait_for(told, 30, "the notification")
        except AssertionError:
            self.assertEqual(computer.told(), [outcome], computer.name)

    def test_the_receiver_switching_host_swap_off_midway_leaves_the_headset_on_the_sender(self):
        marks = self.midway(lambda: self.second.switch_host_swap(False))
        # The second stopped its pairing; the first paired the headset again and told its user. (The
        # second's classic service keeps the cancelled pairing's session 30 s before it ends, and only
        # then the second removes what the pairing may have left: not waited for.)
        self.ends_paired_on(self.first, self.second, marks, {
            self.first.name: (SENT[:-1] + ["cancelled"], ["RemoveDevice", "Pair ok"]),
            self.second.name: (RECEIVED[:-1] + ["cancelled"],
                               Prefix(["CancelPairing", "Pair org.bluez.Error.AuthenticationCanceled"]))})
        self.assert_told(self.first)

    def test_the_receiver_killed_midway_leaves_the_headset_on_the_sender(self):
        marks = self.midway(lambda: os.kill(self.second.helper.pid, signal.SIGKILL))
        # The second's classic service stopped the pairing of the client that went.
        self.ends_paired_on(self.first, self.second, marks, {
            self.first.name: (SENT[:-1] + ["cancelled"], ["RemoveDevice", "Pair ok"]),
            self.second.name: (RECEIVED[:-1], ["CancelPairing", "Pair org.bluez.Error.AuthenticationCanceled"])})
        self.assert_told(self.first)

    def shows_transfer(self, computer, text, choices):
        """Waits until `computer`'s tray has one transfer row: the headset, then `text`, offering `choices`."""
        expected = {f"{NAME} — {text}": choices}
        try:
            wait_for(lambda: computer.transfer_rows() == expected, 30, f"{computer.name}'s transfer row")
        except AssertionError:
            self.assertEqual(computer.transfer_rows(), expected, computer.name)

    def told_including(self, computer, notice):
        try:
            wait_for(lambda: notice in computer.told(), 30, f"{computer.name} to tell {notice!r}")
        except AssertionError:
            self.assertIn(notice, computer.told(), computer.name)

    def errors_since(self, computer, offset):
        """The error lines of the computer's Host Swap log after `offset` characters."""
        return [line for line in computer.host_swap_log()[offset:].splitlines() if "\N{LARGE RED CIRCLE}" in line]

    def test_a_receiver_whose_pairing_never_completes_shows_on_both_and_a_cancel_there_pairs_it_again_on_the_sender(self):
        first, second = self.first, self.second
        marks = self.midway(lambda: None)
        # Both trays show where it stands, with a cancel; a few seconds in, both tell their user who is pairing it.
        self.shows_transfer(first, f"Waiting for {first.other_name}", [CANCEL])
        self.shows_transfer(second, f"Connecting {NAME}", [CANCEL])
        self.told_including(first, still_connecting(first))
        self.told_including(second, still_connecting(second))
        # The receiver's user cancels: the sender pairs the headset again at once.
        second.choose_in_transfer_row(CANCEL)
        self.ends_paired_on(first, second, marks, {
            first.name: (SENT[:-1] + ["cancelled"], ["RemoveDevice", "Pair ok"]),
            second.name: (RECEIVED[:-1] + ["cancelled"],
                          Prefix(["CancelPairing", "Pair org.bluez.Error.AuthenticationCanceled"]))})
        self.assert_told(first)
        self.told_including(second, f"{NAME}: Cancelled")
        wait_for(lambda: not first.transfer_rows() and not second.transfer_rows(), 30, "the transfer rows to go")
        wait_for(first.shows_own_headset, 60, f"the first tray to offer the headset again: {first.labels()}")
        wait_for(second.shows_headset_of_other_computer, 60, f"the second tray to show it on the first: {second.labels()}")
        for computer in (first, second):
            self.assertEqual(self.errors_since(computer, marks[computer.name][0]), [], computer.name)

    def test_a_transfer_cancelled_midway_is_accepted_again_at_once(self):
        first, second = self.first, self.second
        marks = self.midway(lambda: None)
        self.shows_transfer(first, f"Waiting for {first.other_name}", [CANCEL])
        first.choose_in_transfer_row(CANCEL)
        # Ended on both sides at once, the headset paired again on the first.
        self.ends_paired_on(first, second, marks, {
            first.name: (SENT[:-1] + ["cancelled"], ["RemoveDevice", "Pair ok"]),
            second.name: (RECEIVED[:-1] + ["cancelled"],
                          Prefix(["CancelPairing", "Pair org.bluez.Error.AuthenticationCanceled"]))})
        wait_for(lambda: first.shows_own_headset() and not first.transfer_rows(), 60,
                 f"the first tray to offer the headset again: {first.labels()}")
        # Sent again at once, while the second's classic service still holds the stopped pairing back: the
        # second takes it and pairs it once that pairing is gone (and removed what it may have left).
        second.pair_with(["connect"])
        again = self.marks()
        first.transfer_to_other_computer()

        def moved():
            pairs = second.pair_log()[again[second.name][1]:]
            state = second.headset()
            return (first.states_since(again[first.name][0]) == SENT
                    and second.states_since(again[second.name][0]) == RECEIVED
                    and pairs and pairs[-1] == "Pair ok" and set(pairs) <= {"RemoveDevice", "Pair ok"}
                    and state and bool(state["Paired"]) and str(state["Alias"]) == NAME and not first.is_paired())
        try:
            wait_for(moved, 150, "the second transfer to move the headset")
        except AssertionError:
            self.fail(f"not moved: {first.states_since(again[first.name][0])} {second.states_since(again[second.name][0])} "
                      f"{second.pair_log()[again[second.name][1]:]} {first.headset()} {second.headset()}")
        # What ended as asked logged no error, and the stopped pairing's teardown was waited for in full.
        for computer in (first, second):
            self.assertEqual(self.errors_since(computer, marks[computer.name][0]), [], computer.name)
            self.assertNotIn("No reply in time", computer.output(), computer.name)

    def test_a_headset_that_asks_to_compare_a_number_is_asked_on_the_receiver_and_paired(self):
        first, second = self.first, self.second
        self.offered()
        second.pair_with(["confirm 4821", "connect"])
        marks = self.marks()
        first.transfer_to_other_computer()
        asked = "Confirm that the device shows 004821 to finish transferring it to this computer"
        # The receiving computer shows the number in its tray and tells its user; the user confirms there.
        self.shows_transfer(second, asked, [CONFIRM, CANCEL])
        self.told_including(second, f"{NAME}: {asked}")
        second.choose_in_transfer_row(CONFIRM)
        self.ends_paired_on(second, first, marks, {
            second.name: (RECEIVED[:2] + ["localDeviceNumericComparison(<redacted>)"] + RECEIVED[1:],
                          ["RequestConfirmation ok", "Pair ok"]),
            first.name: (SENT, ["RemoveDevice"])})
        wait_for(second.shows_own_headset, 60, f"the second tray to offer the headset: {second.labels()}")
        # The number is the user's to read, never the logs'.
        self.assertNotIn("4821", second.host_swap_log())

    def test_a_strangers_frames_and_a_replayed_one_are_refused_and_change_nothing(self):
        first, second = self.first, self.second
        self.offered()
        rows = (first.rows(), second.rows())
        mark = len(first.host_swap_log())
        # From the second computer's home: its own key for the honest words.
        forged = subprocess.run(second.namespaced([str(FORGE), "--registry", str(second.registry)]),
                                env=second.environment, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                check=False, timeout=90)
        self.assertEqual(forged.stdout.splitlines(), ["stranger closed", "garbage closed", "hello answered",
                                                      "replay closed"], forged.stderr)
        # The helper's log reaches its file in batches: wait for the lines.
        def refusals():
            return [line.split("Refused a connection from ", 1)[1].split(": ", 1)[1]
                    for line in first.host_swap_log()[mark:].splitlines() if "Refused a connection from " in line]
        wait_for(lambda: len(refusals()) >= 3, 30, f"three refused connections in the log: {refusals()}")
        refused = refusals()
        self.assertEqual(len(refused), 3, refused)
        self.assertEqual(refused[-1], "a replayed or stale message")
        # The headset stays where it was, and once the second computer is back
        # (the honest hello took its place) both trays read as before.
        self.assertTrue(first.is_paired())
        self.assertFalse(second.is_paired())
        wait_for(lambda: (first.rows(), second.rows()) == rows, 60,
                 f"the trays to read as before: {rows} {(first.rows(), second.rows())}")

    def test_host_swap_switched_off_closes_the_port_and_the_announcement_and_on_opens_them_for_a_transfer(self):
        first, second = self.first, self.second
        self.offered()
        port = wait_for(first.announced_port, 30, "the first computer's announcement")
        self.assertTrue(accepts(port), f"the announced port {port} takes no connection")

        said = len(first.output())
        first.switch_host_swap(False)
        wait_for(lambda: first.announced_port() is None, 30, "the announcement to go")
        wait_for(lambda: not accepts(port), 30, f"port {port} to close")
        wait_for(lambda: "Host Swap is off: no longer listening or announcing this computer" in first.output()[said:], 30,
                 f"the helper to say Host Swap is off: {first.output()[said:]}")
        # The first's tray says why its headset can go nowhere.
        wait_for(lambda: first.transfer_unavailable_reason() == HOST_SWAP_OFF, 30,
                 f"the first tray to say Host Swap is off: {first.labels()}")
        # The second computer has lost its connection to the first.
        wait_for(lambda: any(label.endswith("(Not Connected)") for label in second.rows()), 60,
                 f"the second tray to show the first computer not connected: {second.rows()}")

        said = len(first.output())
        first.switch_host_swap(True)
        reopened = wait_for(first.announced_port, 30, "the first computer's announcement again")
        self.assertTrue(accepts(reopened), f"the announced port {reopened} takes no connection")
        wait_for(lambda: f"Host Swap is on: listening on port {reopened} and announcing" in first.output()[said:], 30,
                 f"the helper to say Host Swap is on: {first.output()[said:]}")

        # Connected again, the headset moves.
        self.offered()
        marks = self.marks()
        first.transfer_to_other_computer()
        self.moved(first, second, marks)


def accepts(port):
    """Whether something takes a TCP connection on 127.0.0.1:port."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=5):
            return True
    except OSError:
        return False


if __name__ == "__main__":
    unittest.main()
