#!/usr/bin/python3
"""Installs the build tree into a temporary prefix (cmake --install --prefix)
and checks that the installation is a working product on its own:

- the programs, the data the build tree's programs load, the translations,
  the icon, the man pages, the package's documents, the metainfo and the
  unit, service and desktop files are there;
- every D-Bus service file, the user unit and the desktop entry name programs
  of that prefix; the installed desktop entry is the source entry and every
  desktop entry passes desktop-file-validate;
- the installed helper, started on a private session bus (dbus-run-session)
  whose services are the installed ones, without a display, a system bus or
  usbmuxd, says its plain lines (the phones' line needs the installed
  mobile-device service, started by the bus and accepted by the peer check),
  prints nothing else on standard error while it runs, and ends with status 0
  on SIGINT.

usage: install_test.py <build folder>
"""

import os
import pathlib
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import installed_layout

BUILD = pathlib.Path(sys.argv.pop(1)).resolve() if len(sys.argv) > 1 else None
PLAIN_LINE = re.compile(r"^WexloHelper: ")


class InstalledProduct(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        installed_layout.skip_without_room(BUILD)
        cls.folder = tempfile.TemporaryDirectory(prefix="wexlo-install-")
        cls.prefix = pathlib.Path(cls.folder.name) / "prefix"
        installed_layout.install(BUILD, cls.prefix)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_programs_data_and_looks_are_installed(self):
        expected = [
            "bin/Wexlo", "bin/wexlo-script", "libexec/wexlo/WexloHelper", "libexec/wexlo/wexlo-widgets",
            "libexec/wexlo/WexIMDService", "libexec/wexlo/ClassicPeerAgent", "libexec/wexlo/imdrunner",
            "share/icons/hicolor/scalable/apps/wexlo.svg", "share/icons/hicolor/48x48/apps/wexlo.png",
            "share/icons/hicolor/256x256/apps/wexlo.png", "share/man/man1/wexlo-script.1.gz",
            "share/man/man1/Wexlo.1.gz", "share/man/man1/wexlo-now-playing.1.gz", "share/doc/wexlo/copyright",
            "share/doc/wexlo/changelog.Debian.gz", "share/metainfo/org.wexlo.Wexlo.metainfo.xml",
            "share/applications/org.wexlo.Wexlo.desktop",
        ]
        for path in expected:
            self.assertTrue((self.prefix / path).exists(), path)
        # Whatever the build tree's programs load from share/ (resources,
        # translations, icons) the installed ones find under the prefix.
        for folder in ["wexlo", "locale", "icons"]:
            built = BUILD / "share" / folder
            for file in built.rglob("*"):
                if file.is_file():
                    relative = file.relative_to(BUILD / "share")
                    self.assertTrue((self.prefix / "share" / relative).is_file(), f"share/{relative} is not installed")

    def test_service_unit_and_desktop_files_name_the_installed_programs(self):
        services = list((self.prefix / "share/dbus-1/services").glob("*.service"))
        built = [path.name for path in (BUILD / "share/dbus-1/services").glob("*.service")]
        self.assertGreaterEqual(len(services), 5)
        for service in services:
            self.assertIn(service.name, built)
            execs = re.findall(r"^Exec=(.*)$", service.read_text(), re.MULTILINE)
            self.assertEqual(len(execs), 1, service.name)
            program = pathlib.Path(execs[0])
            self.assertEqual(program.parent, self.prefix / "libexec/wexlo", service.name)
            self.assertTrue(os.access(program, os.X_OK), execs[0])

        # ~/.local and other prefixes outside /usr: where the user manager looks.
        unit = self.prefix / "share/systemd/user/wexlo-helper.service"
        self.assertIn(f"ExecStart=\"{self.prefix}/libexec/wexlo/WexloHelper\"\n", unit.read_text())

        entries = list((self.prefix / "share/applications").glob("*.desktop"))
        self.assertTrue(entries)
        # The installed entry is the source entry whole (its lists keep
        # their semicolons), naming the installed program.
        source = (pathlib.Path(__file__).resolve().parents[1] / "Wexlo.desktop").read_text()
        self.assertEqual((self.prefix / "share/applications/org.wexlo.Wexlo.desktop").read_text(),
                         source.replace("\nExec=Wexlo ", f"\nExec={self.prefix}/bin/Wexlo "))
        validate = shutil.which("desktop-file-validate")
        for entry in entries:
            text = entry.read_text()
            self.assertIn("\nIcon=wexlo\n", text, entry.name)
            program = re.search(r"^Exec=(\S+)", text, re.MULTILINE).group(1)
            self.assertTrue(os.access(program, os.X_OK), program)
            if validate:
                result = subprocess.run([validate, str(entry)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        text=True)
                self.assertEqual(result.returncode, 0, result.stdout)

    def test_installed_helper_starts_on_a_private_bus_and_says_only_plain_lines(self):
        home = pathlib.Path(self.folder.name) / "home"
        home.mkdir(exist_ok=True)
        environment = installed_layout.product_environment(home, self.prefix)
        environment["WEXLOHELPER_LAUNCH_CONTEXT"] = "launchAgent"
        helper = self.prefix / "libexec/wexlo/WexloHelper"
        # The helper's standard error comes on a pipe of its own: the bus
        # daemon writes its notices (resource limits, activations) in pieces,
        # and a line written meanwhile on a shared pipe would land inside
        # one. The shell says the helper's process id there, then becomes
        # the helper.
        helper_read, helper_write = os.pipe()
        process = subprocess.Popen(["dbus-run-session", "--", "/bin/sh", "-c",
                                    f'echo "pid $$" >&{helper_write}; exec "$0" 2>&{helper_write} {helper_write}>&-',
                                    str(helper)], env=environment,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   text=True, start_new_session=True, pass_fds=(helper_write,))
        os.close(helper_write)
        lines = queue.Queue()
        bus_lines = []

        def read_helper():
            with os.fdopen(helper_read, encoding="utf-8", errors="replace") as stream:
                for line in stream:
                    lines.put(line.rstrip("\n"))
            lines.put(None)

        # The daemon's stream: its notices, and what the services it starts say.
        def read_bus():
            for line in process.stderr:
                bus_lines.append(line.rstrip("\n"))

        threading.Thread(target=read_helper, daemon=True).start()
        threading.Thread(target=read_bus, daemon=True).start()
        first = lines.get(timeout=60)
        self.assertRegex(first or "", r"^pid \d+$")
        helper_pid = int(first.split()[1])
        seen = []
        awaited = ["WexloHelper: No display", "WexloHelper: phones: "]
        deadline = time.monotonic() + 120
        try:
            while awaited and time.monotonic() < deadline:
                try:
                    line = lines.get(timeout=1)
                except queue.Empty:
                    continue
                if line is None:
                    break
                seen.append(line)
                awaited = [start for start in awaited if not line.startswith(start)]
            self.assertEqual(awaited, [], "\n".join(seen))
            running = list(seen)
            services_running = [line for line in bus_lines if not line.startswith(("dbus-daemon[", "[session "))]
        finally:
            os.kill(helper_pid, signal.SIGINT)
            try:
                status = process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                status = process.wait()
        while True:
            line = lines.get(timeout=10)
            if line is None:
                break
            seen.append(line)
        self.assertEqual(status, 0, "\n".join(seen + bus_lines))
        # While it runs, the terminal gets only plain lines. (When the
        # helper has ended, dbus-run-session takes the bus away, and the
        # services the bus started say so as they end.)
        for line in running:
            self.assertRegex(line, PLAIN_LINE, "\n".join(seen))
        self.assertEqual(services_running, [], "the services the bus started print nothing while the helper runs")


if __name__ == "__main__":
    unittest.main()
