#!/usr/bin/python3
"""Runs scripts/check-compile's header pass over a small repository of headers,
with and without precompiled hubs: both must fail exactly the headers that do
not compile on their own."""

import concurrent.futures
import importlib.machinery
import importlib.util
import os
import subprocess
import tempfile
import unittest

SCRIPTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REPOSITORY = os.path.dirname(SCRIPTS)


def load_check_compile():
    loader = importlib.machinery.SourceFileLoader("check_compile", os.path.join(SCRIPTS, "check-compile"))
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("check_compile", loader))
    loader.exec_module(module)
    return module


HUB = "#pragma once\n#include <string>\n#include <vector>\nnamespace hub { using Names = std::vector<std::string>; }\n"
# Headers that include the hub and compile alone: enough of them that the hub
# is worth precompiling.
GOOD = {f"a/Good{index}.hpp": f'#pragma once\n#include "hub/Hub.hpp"\ninline hub::Names names{index}() {{ return {{}}; }}\n'
        for index in range(4)}
BAD = {
    # std::vector without <vector>.
    "a/MissingVector.hpp": "#pragma once\n#include <string>\ninline std::vector<std::string> names() { return {}; }\n",
    # Includes the hub, which brings no <map>: the precompiled hub must not hide that.
    "a/HubButNoMap.hpp": '#pragma once\n#include "hub/Hub.hpp"\n#include <string>\n'
                         "inline std::map<std::string, hub::Names> table() { return {}; }\n",
    # The hub's include sits in a branch that is not compiled: the hub must not be used.
    "a/HubUnderIf.hpp": '#pragma once\n#if 0\n#include "hub/Hub.hpp"\n#endif\n'
                        "#include <string>\ninline hub::Names names() { return {}; }\n",
    # Reads a guarded member without its lock.
    "a/Unguarded.hpp": '#pragma once\n#include "WexBase/UnfairLock.hpp"\n'
                       "struct Counter {\n  WexBase::UnfairLock lock;\n  int value WEX_GUARDED_BY(lock) = 0;\n"
                       "  int read() { return value; }\n};\n",
}


class HeaderPassTest(unittest.TestCase):
    def setUp(self):
        self.check_compile = load_check_compile()
        self.root = tempfile.TemporaryDirectory()
        self.addCleanup(self.root.cleanup)
        root = self.root.name
        for path, text in {"hub/Hub.hpp": HUB, **GOOD, **BAD}.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as file:
                file.write(text)
        subprocess.run(["git", "init", "-q", root], check=True)
        subprocess.run(["git", "-C", root, "add", "-A"], check=True)
        self.check_compile.ROOT = root
        # The fixture's headers first, then the repository's (the lock type).
        entry = {"arguments": ["clang++", "-std=c++20", "-I", root, "-I", REPOSITORY, "-c", "unused.cpp"],
                 "file": "unused.cpp", "directory": root}
        self.headers = self.check_compile.tracked("*.hpp")
        self.entries = {header: entry for header in self.headers}

    def failures(self, use_pch):
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            jobs, hubs = self.check_compile.header_jobs(
                self.headers, self.entries, os.path.join(self.root.name, "build"), pool, use_pch)
            results = list(pool.map(lambda job: self.check_compile.check(*job), jobs))
        failed = {os.path.relpath(path, self.root.name) for path, status, _ in results if status != 0}
        return failed, hubs

    def test_fails_exactly_the_headers_that_do_not_compile_alone(self):
        for use_pch in (True, False):
            with self.subTest(use_pch=use_pch):
                failed, hubs = self.failures(use_pch)
                self.assertEqual(failed, set(BAD))
                # The good headers were parsed after the precompiled hub.
                self.assertEqual(hubs, 1 if use_pch else 0)

    def test_hub_is_always_a_header_that_the_user_includes(self):
        closures = self.check_compile.include_closures(self.headers)
        hubs = self.check_compile.choose_hubs(self.headers, closures)
        self.assertEqual({os.path.relpath(header, self.root.name) for header in hubs},
                         set(GOOD) | {"a/HubButNoMap.hpp"})
        for header, hub in hubs.items():
            self.assertIn(hub, closures[header][0])


if __name__ == "__main__":
    unittest.main()
