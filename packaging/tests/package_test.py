#!/usr/bin/python3
"""The Debian package of a release tree ('make package'), unpacked with
dpkg -x into a temporary root, as a working product:

- every file that the D-Bus service files, the user unit, the desktop
  entries, the AppStream metainfo and the manual pages name is in the
  package (programs executable), every program in /usr/bin has its
  compressed manual page, and the package's documents are in
  /usr/share/doc/wexlo;
- the installed desktop entry is the source entry, byte for byte but for
  the program's folder, and passes desktop-file-validate; the metainfo
  passes appstreamcli validate;
- the installed helper, started on a private session bus without a display,
  says a plain line; the installed settings application starts offscreen on
  that bus and ends with status 0 on SIGTERM.

usage: package_test.py <release build folder>
"""

import gzip
import os
import pathlib
import re
import signal
import subprocess
import sys
import tempfile
import threading
import unittest

import dbus

BUILD = pathlib.Path(sys.argv.pop(1)).resolve() if len(sys.argv) > 1 else None
SOURCE = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE / "scripts/tests"))
from test_processes import end_processes_of, wait_for  # noqa: E402
from tray_desktop import home_environment  # noqa: E402


class UnpackedPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        packages = [path for path in BUILD.glob("wexlo_*.deb")]
        if len(packages) != 1:
            raise AssertionError(f"expected one wexlo_*.deb in {BUILD} ('make package'), found {packages}")
        cls.package = packages[0]
        cls.folder = tempfile.TemporaryDirectory(prefix="wexlo-package-")
        cls.root = pathlib.Path(cls.folder.name) / "root"
        subprocess.run(["dpkg-deb", "-x", str(cls.package), str(cls.root)], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def installed(self, path):
        """The unpacked file of an installed absolute path."""
        return self.root / pathlib.Path(path).relative_to("/")

    def assertProgram(self, path, named_by):
        self.assertTrue(path.startswith("/usr/"), f"{named_by} names {path}, outside /usr")
        self.assertTrue(os.access(self.installed(path), os.X_OK), f"{named_by} names {path}, not in the package")

    def test_service_files_and_the_user_unit_name_programs_of_the_package(self):
        services = sorted((self.root / "usr/share/dbus-1/services").glob("*.service"))
        self.assertGreaterEqual(len(services), 5)
        for service in services:
            text = service.read_text()
            self.assertRegex(text, rf"(?m)^Name={re.escape(service.stem)}$")
            execs = re.findall(r"(?m)^Exec=(\S+)", text)
            self.assertEqual(len(execs), 1, service.name)
            self.assertProgram(execs[0], service.name)
        unit = self.root / "usr/lib/systemd/user/wexlo-helper.service"
        starts = re.findall(r'(?m)^ExecStart="?([^"\s]+)', unit.read_text())
        self.assertEqual(len(starts), 1, unit.read_text())
        self.assertProgram(starts[0], unit.name)

    def test_desktop_entries_are_the_source_entry_and_valid(self):
        entries = sorted((self.root / "usr/share/applications").glob("*.desktop"))
        self.assertEqual([entry.name for entry in entries], ["org.wexlo.Wexlo.desktop"])
        entry = entries[0]
        source = (SOURCE / "packaging/Wexlo.desktop").read_text()
        self.assertEqual(entry.read_text(), source.replace("\nExec=Wexlo ", "\nExec=/usr/bin/Wexlo "))
        text = entry.read_text()
        self.assertProgram(re.search(r"(?m)^Exec=(\S+)", text).group(1), entry.name)
        icon = re.search(r"(?m)^Icon=(\S+)$", text).group(1)
        self.assertTrue(list((self.root / "usr/share/icons/hicolor").glob(f"*/apps/{icon}.*")), icon)
        result = subprocess.run(["desktop-file-validate", str(entry)], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)
        self.assertEqual((result.returncode, result.stdout), (0, ""))

    def test_metainfo_names_the_entry_and_icon_and_validates(self):
        metainfo = self.root / "usr/share/metainfo/org.wexlo.Wexlo.metainfo.xml"
        text = metainfo.read_text()
        launchable = re.search(r'<launchable type="desktop-id">([^<]+)</launchable>', text).group(1)
        self.assertTrue((self.root / "usr/share/applications" / launchable).is_file(), launchable)
        icon = re.search(r'<icon type="stock">([^<]+)</icon>', text).group(1)
        self.assertTrue(list((self.root / "usr/share/icons/hicolor").glob(f"*/apps/{icon}.*")), icon)
        for binary in re.findall(r"<binary>([^<]+)</binary>", text):
            self.assertProgram(f"/usr/bin/{binary}", metainfo.name)
        result = subprocess.run(["appstreamcli", "validate", "--no-net", "--no-color", str(metainfo)],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_every_program_has_its_compressed_manual_page_and_pages_name_what_exists(self):
        programs = sorted(path.name for path in (self.root / "usr/bin").iterdir())
        self.assertEqual(programs, ["Wexlo", "wexlo-now-playing", "wexlo-script"])
        pages = self.root / "usr/share/man/man1"
        self.assertEqual(sorted(path.name for path in pages.iterdir()), [f"{name}.1.gz" for name in programs])
        for name in programs:
            page = gzip.decompress((pages / f"{name}.1.gz").read_bytes()).decode()
            self.assertRegex(page, rf"(?m)^\.TH {re.escape(name.upper())} 1 ")
            # Pages it refers to, and installed paths it names.
            for other in re.findall(r"(?m)^\.BR ([\w-]+) \(1\)", page):
                self.assertIn(other, programs, f"{name}(1) refers to {other}(1)")
            for path in re.findall(r"(?m)^\.I (/usr/\S+)$", page):
                self.assertTrue(self.installed(path).exists(), f"{name}(1) names {path}")
            result = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", str(pages / f"{name}.1.gz")],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            self.assertEqual((result.returncode, result.stderr), (0, ""), f"{name}(1)")

    def test_the_package_documents_are_in_its_doc_folder(self):
        docs = self.root / "usr/share/doc/wexlo"
        copyright_text = (docs / "copyright").read_text()
        self.assertTrue(copyright_text.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertRegex(copyright_text, r"(?m)^Files: \*\nCopyright: .+\nLicense: \S+\n .+")
        changelog = gzip.decompress((docs / "changelog.Debian.gz").read_bytes()).decode()
        version = subprocess.run(["dpkg-deb", "-f", str(self.package), "Version"], stdout=subprocess.PIPE,
                                 text=True, check=True).stdout.strip()
        self.assertTrue(changelog.startswith(f"wexlo ({version}) "), changelog.splitlines()[0])

    def environment(self, home):
        environment = home_environment(home)
        # The installed programs keep this session's runtime folder.
        environment.pop("XDG_RUNTIME_DIR")
        if "XDG_RUNTIME_DIR" in os.environ:
            environment["XDG_RUNTIME_DIR"] = os.environ["XDG_RUNTIME_DIR"]
        environment["WEXLOHELPER_LAUNCH_CONTEXT"] = "launchAgent"
        return environment

    def test_installed_helper_and_settings_application_start_on_a_private_bus(self):
        home = pathlib.Path(self.folder.name) / "home"
        home.mkdir(exist_ok=True)
        environment = self.environment(home)
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=environment,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               text=True, start_new_session=True)
        # Last: what the bus started (a keyring) ends before the home goes.
        self.addCleanup(end_processes_of, home / "wexlo")
        self.addCleanup(lambda: (bus.kill(), bus.wait()))
        environment["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        bus.stdout.close()
        self.assertTrue(environment["DBUS_SESSION_BUS_ADDRESS"])

        helper = subprocess.Popen([str(self.root / "usr/libexec/wexlo/WexloHelper")], env=environment,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  text=True, start_new_session=True)
        self.addCleanup(lambda: helper.poll() is None and (os.killpg(helper.pid, signal.SIGKILL), helper.wait()))
        first = helper.stderr.readline().rstrip("\n")
        # The rest of what it says is read, so that its writes never block.
        drain = threading.Thread(target=helper.stderr.read, daemon=True)
        drain.start()
        self.assertRegex(first, r"^WexloHelper: \S", "the installed helper's first line is not a plain line")

        # The settings application, offscreen on the same bus.
        settings_environment = dict(environment, QT_QPA_PLATFORM="offscreen")
        log_path = home / "settings.log"
        with open(log_path, "w") as log:
            settings = subprocess.Popen([str(self.root / "usr/bin/Wexlo")], env=settings_environment,
                                        stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                        start_new_session=True)
        self.addCleanup(lambda: settings.poll() is None and (os.killpg(settings.pid, signal.SIGKILL), settings.wait()))
        connection = dbus.bus.BusConnection(environment["DBUS_SESSION_BUS_ADDRESS"])
        bus_object = connection.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")

        def settings_on_the_bus():
            self.assertIsNone(settings.poll(), "the settings application ended: " + log_path.read_text()[-4000:])
            for name in bus_object.ListNames(dbus_interface="org.freedesktop.DBus"):
                if not name.startswith(":"):
                    try:
                        pid = bus_object.GetConnectionUnixProcessID(name, dbus_interface="org.freedesktop.DBus")
                    except dbus.DBusException:
                        continue
                    if int(pid) == settings.pid:
                        return True
            return False

        # It serves its instance name once it has started.
        wait_for(settings_on_the_bus, 120, "the installed settings application's name on the bus")
        settings.send_signal(signal.SIGTERM)
        self.assertEqual(settings.wait(timeout=60), 0, log_path.read_text()[-4000:])

        helper.send_signal(signal.SIGINT)
        self.assertEqual(helper.wait(timeout=60), 0)
        drain.join(timeout=30)
        helper.stderr.close()


if __name__ == "__main__":
    unittest.main()
