"""The installed product for the packaging tests: the build tree installed
into a prefix (cmake --install), and the environment its programs run in.
"""

import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest


def skip_without_room(build):
    """About a dozen programs the helper's size (several gigabytes in the
    sanitized test tree): a machine short of room skips, saying so."""
    need = 12 * (build / "helper/WexloHelper").stat().st_size
    free = shutil.disk_usage(tempfile.gettempdir()).free
    if free < need:
        raise unittest.SkipTest(f"not enough free space for an install: {free >> 20} MiB free, "
                                f"{need >> 20} MiB needed")


def install(build, prefix):
    """Installs the build tree into prefix; into one that holds an earlier
    install, only what changed is copied again."""
    result = subprocess.run(["cmake", "--install", str(build), "--prefix", str(prefix)],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        raise AssertionError("cmake --install failed:\n" + result.stdout[-4000:])


def product_environment(home, prefix):
    """The environment of the installed programs for a user whose home is
    `home`: nothing of the caller's desktop, buses or sound server."""
    environment = {key: value for key, value in os.environ.items()
                   if key not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "WEXLO_VERBOSE",
                                  "WEXLO_LOG_DEBUG", "DBUS_SESSION_BUS_ADDRESS", "INVOCATION_ID",
                                  "WEXLO_TEST_ALERT_ANSWER")}
    environment.update({
        "WEXLO_HOME": str(home),
        "HOME": str(home),
        "XDG_DATA_HOME": str(home / "data"),
        "XDG_CONFIG_HOME": str(home / "config"),
        "XDG_CACHE_HOME": str(home / "cache"),
        "XDG_STATE_HOME": str(home / "state"),
        "XDG_DATA_DIRS": f"{prefix}/share",
        "DBUS_SYSTEM_BUS_ADDRESS": f"unix:path={home}/no-system-bus",
        "USBMUXD_SOCKET_ADDRESS": f"UNIX:{home}/no-usbmuxd.sock",
    })
    return environment
