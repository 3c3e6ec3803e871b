#!/usr/bin/env python3
"""Whole-process start-up of the server tool against its yardstick.

Runs the server tool as imd_list and libimobiledevice's own 'idevice_id -l'
(Debian package libimobiledevice-utils) the same number of times, in turns,
both with no usbmuxd to reach (USBMUXD_SOCKET_ADDRESS names a socket that does
not exist), and prints the median wall time and CPU time (user + sys, from
wait4) of each and their ratios (imd_list / yardstick; the goal: wall time at
most 1.1 times the yardstick's). Both do the same work: load libimobiledevice,
ask usbmuxd for the device list, find none and exit.

  bench/server_tool_startup.py [--runs N] [--build-dir build/release]
                               [--program PATH] [--yardstick COMMAND]
"""

import argparse
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def run_once(argv, env):
    """Runs argv to its end; returns (wall s, CPU s, exit status, stdout)."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    output = child.stdout.read()
    child.stdout.close()
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    return wall, usage.ru_utime + usage.ru_stime, child.returncode, output


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=200, help="runs of each program (default 200)")
    parser.add_argument("--build-dir", default="build/release", help="release build folder (default build/release)")
    parser.add_argument("--program", help="the server program (default <build-dir>/services/server-tool/imd_list)")
    parser.add_argument("--yardstick", default="idevice_id -l", help="the yardstick command (default 'idevice_id -l')")
    args = parser.parse_args()

    program = args.program or os.path.join(args.build_dir, "services/server-tool/imd_list")
    yardstick = shlex.split(args.yardstick)
    if not os.access(program, os.X_OK):
        print(f"server_tool_startup: {program} is not built (cmake --build {args.build_dir} --target imdrunner)",
              file=sys.stderr)
        return 1
    if shutil.which(yardstick[0]) is None:
        print(f"server_tool_startup: skipped: the yardstick {yardstick[0]} is not installed "
              "(Debian package libimobiledevice-utils, scripts/install-deps)")
        return 0

    with tempfile.TemporaryDirectory(prefix="wexlo-startup-") as folder:
        env = dict(os.environ)
        env.pop("WEXLO_TESTING", None)
        env["USBMUXD_SOCKET_ADDRESS"] = "UNIX:" + os.path.join(folder, "no-usbmuxd")
        contenders = {"imd_list": [program], "yardstick": yardstick}

        # What each does once: the server must answer an empty device list.
        _, _, status, output = run_once(contenders["imd_list"], env)
        if status != 0 or b"<key>Devices</key>" not in output:
            print(f"server_tool_startup: {program} did not answer a device list (exit status {status})",
                  file=sys.stderr)
            return 1
        expected = {"imd_list": status, "yardstick": run_once(yardstick, env)[2]}

        samples = {name: {"wall": [], "cpu": []} for name in contenders}
        for _ in range(5):  # warm the page cache and the loader's cache
            for argv in contenders.values():
                run_once(argv, env)
        for index in range(args.runs):
            # Alternate which goes first, so that drift in the machine's load
            # falls on both alike.
            order = list(contenders) if index % 2 == 0 else list(reversed(contenders))
            for name in order:
                wall, cpu, status, _ = run_once(contenders[name], env)
                if status != expected[name]:
                    print(f"server_tool_startup: {name} exited {status}, first run {expected[name]}",
                          file=sys.stderr)
                    return 1
                samples[name]["wall"].append(wall)
                samples[name]["cpu"].append(cpu)

    median = {name: {kind: statistics.median(values) for kind, values in kinds.items()}
              for name, kinds in samples.items()}
    print(f"server_tool_startup: {args.runs} runs each, no usbmuxd, medians")
    print(f"  imd_list   ({program}): wall {median['imd_list']['wall'] * 1e3:7.2f} ms,"
          f" CPU {median['imd_list']['cpu'] * 1e3:7.2f} ms")
    print(f"  yardstick  ({' '.join(yardstick)}): wall {median['yardstick']['wall'] * 1e3:7.2f} ms,"
          f" CPU {median['yardstick']['cpu'] * 1e3:7.2f} ms")
    print(f"  ratio imd_list / yardstick: wall {median['imd_list']['wall'] / median['yardstick']['wall']:.2f}x"
          f" (goal <= 1.1), CPU {median['imd_list']['cpu'] / max(median['yardstick']['cpu'], 1e-9):.2f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main())
