#!/usr/bin/python3
"""Every pane of the settings application as a desktop draws it: the tree's
main job (scripts/run-main, the helper on a private session bus with a tray)
and its settings application Wexlo on a display (Xvfb with GLX, Mesa's
llvmpipe), not offscreen. Each pane is chosen with a link
(wexlo://selectTab?id=...), the window is grabbed from the X server, and the
pane fails when it shows none of its controls: no drawn rows at the top of
its area (an empty pane, or the helper's "failed to communicate" message in
its middle). The same again with OpenGL unavailable
(QT_XCB_GL_INTEGRATION=none), where Qt Quick draws with its software
renderer and the application must neither crash nor show an empty pane.
The grabs of a failing pane are kept (PNG) and named in the failure.

usage: settings_panes_on_a_display_test.py <build folder>
"""

import os
import pathlib
import plistlib
import signal
import subprocess
import sys
import tempfile
import unittest
import zlib

from Xlib import X, display as xdisplay, error as xerror

BUILD = pathlib.Path(sys.argv.pop(1)).resolve() if len(sys.argv) > 1 else None
SOURCE = pathlib.Path(__file__).resolve().parents[3]
sys.path.insert(0, str(SOURCE / "scripts/tests"))
from test_processes import wait_for  # noqa: E402
from tray_desktop import TrayDesktopTest  # noqa: E402

# Each pane, with the edge of its area where its controls start: forms start
# at the top; the devices pane, with no device, shows its buttons at the foot.
PANES = (("general", "top"), ("proximity", "top"), ("nowplaying", "top"), ("devices", "bottom"), ("audio", "top"),
         ("shortcuts", "top"), ("widgets", "top"), ("advanced", "top"))
TITLE = "Wexlo Settings"

# A pixel is an edge where it differs this much (sum over red, green, blue)
# from its left neighbour; a row with at least EDGES_PER_ROW of them is
# drawn (text, a frame's sides, a switch), one with at most two is quiet.
EDGE = 60
EDGES_PER_ROW = 6
# A pane shows its controls when at least DRAWN_ROWS rows of its area are
# drawn and the first (or last) lies within BAND rows of the edge where its
# controls start; the helper's "failed to communicate" sits in the middle.
DRAWN_ROWS = 12
BAND = 80


def edges(row):
    """How many pixels of a row (bytes, 4 per pixel) differ from their left neighbour."""
    count = 0
    for x in range(4, len(row), 4):
        if abs(row[x] - row[x - 4]) + abs(row[x + 1] - row[x - 3]) + abs(row[x + 2] - row[x - 2]) > EDGE:
            count += 1
    return count


class Grab:
    """A window's picture as the X server holds it: width, height and 4-byte pixels (B, G, R, x)."""

    def __init__(self, window):
        geometry = window.get_geometry()
        self.width, self.height = geometry.width, geometry.height
        self.data = window.get_image(0, 0, self.width, self.height, X.ZPixmap, 0xFFFFFFFF).data
        self.edges = None

    def row_edges(self, y):
        if self.edges is None:
            self.edges = [edges(self.data[row * self.width * 4:(row + 1) * self.width * 4])
                          for row in range(self.height)]
        return self.edges[y]

    def pane_top(self):
        """The first row of the pane's area: after the menu bar and the toolbar, the
        first run of six quiet rows below row 30 ends them."""
        run = 0
        for y in range(30, self.height):
            run = run + 1 if self.row_edges(y) <= 2 else 0
            if run == 6:
                return y - 5
        return self.height

    def shows_controls(self, edge):
        top = self.pane_top()
        drawn = [y for y in range(top, self.height) if self.row_edges(y) >= EDGES_PER_ROW]
        if len(drawn) < DRAWN_ROWS:
            return False
        return drawn[0] - top <= BAND if edge == "top" else self.height - 1 - drawn[-1] <= BAND

    def save(self, path):
        rows = b"".join(b"\0" + bytes(value for x in range(self.width) for value in (
            self.data[(y * self.width + x) * 4 + 2], self.data[(y * self.width + x) * 4 + 1],
            self.data[(y * self.width + x) * 4])) for y in range(self.height))

        def chunk(kind, content):
            return (len(content).to_bytes(4, "big") + kind + content +
                    (zlib.crc32(kind + content) & 0xFFFFFFFF).to_bytes(4, "big"))

        header = self.width.to_bytes(4, "big") + self.height.to_bytes(4, "big") + bytes((8, 2, 0, 0, 0))
        path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) +
                         chunk(b"IEND", b""))


def window_of(server, pid):
    """The mapped top-level window titled TITLE of process `pid`, if there is one."""
    pid_atom = server.intern_atom("_NET_WM_PID")
    for window in server.screen().root.query_tree().children:
        try:
            owner = window.get_full_property(pid_atom, X.AnyPropertyType)
            if (owner and owner.value[0] == pid and window.get_wm_name() == TITLE
                    and window.get_attributes().map_state == X.IsViewable):
                return window
        except Exception:  # a window that went between the listing and the look
            continue
    return None


class Ended(Exception):
    """The settings application ended while its panes were looked at."""


class SettingsPanesOnADisplay(TrayDesktopTest):
    def setUp(self):
        super().setUp()
        # A returning user: no onboarding window comes first.
        preferences = pathlib.Path(self.environment["WEXLO_HOME"]) / "config/Preferences"
        preferences.mkdir(parents=True, exist_ok=True)
        with open(preferences / "Wexlo.plist", "wb") as file:
            plistlib.dump({"hasCompletedOrvaneOnboarding": True, "appBuildWhenHelperLastStarted": "1"}, file,
                          fmt=plistlib.FMT_BINARY)
        self.server = xdisplay.Display(self.environment["DISPLAY"])

    def tearDown(self):
        # Before the display ends with the rest.
        self.server.close()
        super().tearDown()

    def test_every_pane_shows_its_controls_with_and_without_opengl(self):
        log_path = pathlib.Path(self.folder.name) / "run-main.log"
        log = open(log_path, "w")
        self.addCleanup(log.close)
        job = self.start([str(SOURCE / "scripts/run-main"), str(BUILD)], stdout=log, stderr=subprocess.STDOUT)
        # The helper is up once its tray icon has registered.
        self.tray_menu(job, log_path)

        for renderer, variables in (("OpenGL", {}), ("no OpenGL", {"QT_XCB_GL_INTEGRATION": "none"})):
            with self.subTest(renderer=renderer):
                self.visit_every_pane(renderer, variables)

        os.killpg(job.pid, signal.SIGINT)
        self.assertEqual(job.wait(timeout=60), 0, log_path.read_text()[-4000:])

    def settings(self, variables, link, output):
        environment = dict(self.environment, **variables)
        return subprocess.Popen([str(BUILD / "Wexlo/App/Wexlo"), link], env=environment, stdin=subprocess.DEVNULL,
                                stdout=output, stderr=subprocess.STDOUT, start_new_session=True)

    def visit_every_pane(self, renderer, variables):
        name = renderer.replace(" ", "-")
        output_path = pathlib.Path(self.folder.name) / f"settings-{name}.log"
        output = open(output_path, "w")
        self.addCleanup(output.close)
        application = self.settings(variables, f"wexlo://selectTab?id={PANES[0][0]}", output)
        self.children.append(application)

        def window():
            if application.poll() is not None:
                raise Ended(f"the settings application ended with {application.returncode} ({renderer}): "
                                     + output_path.read_text()[-4000:])
            return window_of(self.server, application.pid)

        try:
            self.check_every_pane(renderer, window, output, output_path, variables)
        finally:
            application.send_signal(signal.SIGTERM)
            status = application.wait(timeout=60)
        self.assertEqual(status, 0, output_path.read_text()[-4000:])

    def check_every_pane(self, renderer, window, output, output_path, variables):
        name = renderer.replace(" ", "-")
        found = wait_for(window, 60, f"the settings window ({renderer})")
        failed = []
        shown = None
        for pane, edge in PANES:
            if pane != PANES[0][0]:
                # A second start hands its link to the running application and ends.
                forwarded = self.settings(variables, f"wexlo://selectTab?id={pane}", output)
                self.assertEqual(forwarded.wait(timeout=60), 0, output_path.read_text()[-4000:])
            # The pane draws a moment after its link: it is taken as shown
            # once the window differs from the pane before and two grabs in a
            # row agree, and passes once it shows its controls; one that never
            # does fails after 20 s.
            last = []

            def settled():
                try:
                    grab = Grab(found)
                except xerror.XError:
                    # The window went: the application's end says why.
                    window()
                    raise
                settled_now = bool(last) and last[-1].data == grab.data and grab.data != shown
                last.append(grab)
                del last[:-2]
                return settled_now and grab.shows_controls(edge)

            try:
                wait_for(settled, 20, f"the {pane} pane's controls")
                shown = last[-1].data
            except AssertionError:
                kept = pathlib.Path(tempfile.mkdtemp(prefix="wexlo-settings-panes-")) / f"{pane}-{name}.png"
                if last:
                    last[-1].save(kept)
                    shown = last[-1].data
                failed.append(f"{pane} (kept as {kept})")
        self.assertEqual(failed, [], f"panes that show none of their controls ({renderer})")


if __name__ == "__main__":
    unittest.main()
