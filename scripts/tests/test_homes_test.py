#!/usr/bin/python3
"""Every CTest test of a build tree runs in a home of its own.

Each test's environment must point the XDG home folders into the build tree,
and WEXLO_HOME too, unless the test is a GoogleTest suite of a test executable
(WEXLO_TESTING=1, --gtest_filter), whose main gives itself a fresh WEXLO_HOME.
A test that does neither would let its program write into the user's folders.

usage: test_homes_test.py <build-dir>
"""

import json
import os
import subprocess
import sys

HOME_VARIABLES = ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME")


def environment_of(test):
    values = {}
    for prop in test.get("properties", []):
        if prop.get("name") == "ENVIRONMENT":
            for entry in prop.get("value", []):
                name, _, value = entry.partition("=")
                values[name] = value
    return values


def faults(test, build_dir):
    """What is wrong with one test's home, as sentences."""
    environment = environment_of(test)
    inside = lambda path: os.path.commonpath([os.path.abspath(path), build_dir]) == build_dir
    found = []
    for name in HOME_VARIABLES:
        if name not in environment or not inside(environment[name]):
            found.append(f"{name} is not in the build tree")
    own_home = environment.get("WEXLO_TESTING") == "1" and any(
        argument.startswith("--gtest_filter=") for argument in test.get("command", []))
    if not own_home and ("WEXLO_HOME" not in environment or not inside(environment["WEXLO_HOME"])):
        found.append("WEXLO_HOME is not in the build tree")
    return found


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    build_dir = os.path.abspath(sys.argv[1])
    listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build_dir, check=True,
                             capture_output=True, text=True)
    tests = json.loads(listing.stdout)["tests"]
    failures = 0
    for test in tests:
        for fault in faults(test, build_dir):
            print(f"{test['name']}: {fault}")
            failures += 1
    print(f"{len(tests)} tests, {failures} without a home of their own")
    return 1 if failures or not tests else 0


if __name__ == "__main__":
    sys.exit(main())
