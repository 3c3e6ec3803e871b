#!/usr/bin/python3
"""scripts/check-survivors on a checkout of its own (a temporary folder): a
program of its build tree left running, or a program running in that tree,
fails the check with its command line and is ended; programs elsewhere and
a tree with nothing left pass."""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[1] / "check-survivors"


class CheckSurvivors(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="wexlo-survivors-")
        self.addCleanup(self.folder.cleanup)
        self.checkout = pathlib.Path(self.folder.name) / "checkout"
        (self.checkout / "build/test/helper").mkdir(parents=True)
        self.children = []
        self.addCleanup(self.end_children)

    def end_children(self):
        for child in self.children:
            if child.poll() is None:
                child.kill()
            child.wait()

    def start(self, program, cwd):
        child = subprocess.Popen([str(program), "300"], cwd=cwd, stdin=subprocess.DEVNULL)
        self.children.append(child)
        return child

    def check(self):
        return subprocess.run([sys.executable, str(SCRIPT), str(self.checkout)], capture_output=True, text=True, timeout=120)

    def test_a_program_of_the_tree_or_one_running_in_it_fails_the_check_and_is_ended(self):
        copy = self.checkout / "build/test/helper/wexlo-sleeper"
        shutil.copy("/bin/sleep", copy)
        cases = [("its program is in the tree", copy, self.folder.name),
                 ("its working folder is in the tree", "/bin/sleep", self.checkout / "build/test/helper")]
        for name, program, cwd in cases:
            with self.subTest(name):
                child = self.start(program, cwd)
                result = self.check()
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(f"still running after the tests: {child.pid} {program} 300", result.stderr)
                self.assertIsNotNone(child.wait(timeout=30), "the survivor is ended")

    def test_nothing_left_or_programs_elsewhere_pass(self):
        self.start("/bin/sleep", self.folder.name)
        result = self.check()
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertIsNone(self.children[0].poll(), "a program elsewhere is left alone")


if __name__ == "__main__":
    unittest.main()
