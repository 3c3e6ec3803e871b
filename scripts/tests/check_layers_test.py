#!/usr/bin/python3
"""Runs scripts/check-layers over small repositories made for each case."""

import os
import subprocess
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "check-layers")


def run_check(files):
    """check-layers over a git repository holding `files` (path -> text)."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as file:
                file.write(text)
        subprocess.run(["git", "init", "-q", root], check=True)
        subprocess.run(["git", "-C", root, "add", "-A"], check=True)
        return subprocess.run([CHECK, root], capture_output=True, text=True)


class CheckLayersTest(unittest.TestCase):
    # Headers that every case may include.
    TARGETS = {
        "WexBase/Value.hpp": "",
        "platform/log/Logger.hpp": "",
        "platform/paths/Paths.hpp": "",
        "WexFoundation/Base.hpp": "",
        "WexFoundation/Device/Device.hpp": "",
        "WexFoundation/Registry/Registry.hpp": "",
        "WexFoundation/Settings/tests/SettingsFixture.hpp": "",
        "WexIMD/Source/IMD.hpp": "",
        "WexCore/Core.hpp": "",
        "services/tool/Tool.hpp": "",
        "testing/TemporaryFolder.hpp": "",
        "platform/log/TestSupport/FakeSink.hpp": "",
        "WexIMD/TestSupport/FakeDevice.hpp": "",
    }

    def assertAllowed(self, source, include):
        result = run_check({**self.TARGETS, source: include + "\n"})
        self.assertEqual(result.returncode, 0, f"{source}: {include}\n{result.stdout}")

    def assertRefused(self, source, include):
        result = run_check({**self.TARGETS, source: "// first line\n" + include + "\n"})
        self.assertEqual(result.returncode, 1, f"{source}: {include}\n{result.stdout}")
        # The offending file, its line number and the include line itself.
        self.assertIn(f"{source}:2: {include}", result.stdout)

    def test_includes_that_point_down_or_sideways_where_allowed(self):
        for source, include in [
            ("WexBase/Data.cpp", '#include "WexBase/Value.hpp"'),
            ("WexBase/BuildIdentity.cpp", '#include "wexlo/BuildSettings.hpp"'),
            ("WexBase/Date.cpp", "#include <string>"),
            ("platform/log/Logger.cpp", '#include "platform/paths/Paths.hpp"'),
            ("platform/log/Logger.cpp", '#include "WexBase/Value.hpp"'),
            ("WexFoundation/Logging/DiskLog.cpp", '#include "platform/log/Logger.hpp"'),
            ("WexIMD/Source/Server.cpp", '#include "WexFoundation/Base.hpp"'),
            ("WexIMD/Source/Server.cpp", '#include "WexCore/Core.hpp"'),
            ("services/tool/main.cpp", '#include "WexIMD/Source/IMD.hpp"'),
            ("testing/Inbox.hpp", '#include "platform/log/Logger.hpp"'),
            ("platform/log/tests/LoggerTests.cpp", '#include "testing/TemporaryFolder.hpp"'),
            ("WexBase/tests/ValueTests.cpp", '#include "testing/TemporaryFolder.hpp"'),
            ("WexFoundation/tests/BaseTests.cpp", '#include "platform/log/Logger.hpp"'),
            ("WexIMD/bench/ServerBench.cpp", '#include "WexCore/Core.hpp"'),
            ("bench/imd_bench.cpp", '#include "WexIMD/Source/IMD.hpp"'),
            ("services/tool/tests/ToolTests.cpp", '#include "testing/TemporaryFolder.hpp"'),
            # Beside the including file.
            ("WexIMD/tests/ServerTests.cpp", '#include "ServerFixture.hpp"'),
            # Down the foundation's areas, and each area's tests to fixtures of lower ones.
            ("WexFoundation/Registry/Registry.cpp", '#include "WexFoundation/Device/Device.hpp"'),
            ("WexFoundation/Device/Device.cpp", '#include "WexFoundation/Device/Device.hpp"'),
            ("WexFoundation/Device/Device.cpp", '#include "WexFoundation/Base.hpp"'),
            ("WexFoundation/Registry/tests/RegistryTests.cpp", '#include "WexFoundation/Settings/tests/SettingsFixture.hpp"'),
            ("WexFoundation/fuzz/RegistryFuzzer.cpp", '#include "WexFoundation/Registry/Registry.hpp"'),
            # Test doubles are test code: they may include testing/, and test code includes them.
            ("WexIMD/TestSupport/FakeDevice.cpp", '#include "testing/TemporaryFolder.hpp"'),
            ("platform/log/TestSupport/FakeSink.cpp", '#include "testing/TemporaryFolder.hpp"'),
            ("WexIMD/tests/ServerTests.cpp", '#include "platform/log/TestSupport/FakeSink.hpp"'),
            ("WexIMD/TestSupport/FakeDevice.cpp", '#include "platform/log/TestSupport/FakeSink.hpp"'),
            ("bench/imd_bench.cpp", '#include "WexIMD/TestSupport/FakeDevice.hpp"'),
        ]:
            with self.subTest(source=source, include=include):
                self.assertAllowed(source, include)

    def test_includes_that_point_up_fail_with_file_and_line(self):
        for source, include in [
            ("WexBase/Value.cpp", '#include "platform/log/Logger.hpp"'),
            ("WexBase/Value.cpp", '#include "testing/TemporaryFolder.hpp"'),
            ("platform/log/Logger.cpp", '#include "WexFoundation/Base.hpp"'),
            ("platform/log/Logger.cpp", '#include "testing/TemporaryFolder.hpp"'),
            ("WexFoundation/Base.cpp", '#include "WexIMD/Source/IMD.hpp"'),
            ("WexFoundation/Base.cpp", "#include <WexCore/Core.hpp>"),
            ("WexIMD/Source/Server.cpp", '#include "services/tool/Tool.hpp"'),
            ("testing/Inbox.hpp", '#include "WexFoundation/Base.hpp"'),
            # Test doubles only for test code, and still only down the layers.
            ("WexIMD/Source/Server.cpp", '#include "WexIMD/TestSupport/FakeDevice.hpp"'),
            ("services/tool/main.cpp", '#include "platform/log/TestSupport/FakeSink.hpp"'),
            ("testing/Inbox.hpp", '#include "platform/log/TestSupport/FakeSink.hpp"'),
            ("platform/log/TestSupport/FakeSink.cpp", '#include "WexIMD/Source/IMD.hpp"'),
            ("platform/log/tests/LoggerTests.cpp", '#include "WexFoundation/Base.hpp"'),
            ("WexFoundation/fuzz/BaseFuzzer.cpp", '#include "WexIMD/Source/IMD.hpp"'),
            ("WexIMD/tests/ServerTests.cpp", '#include "services/tool/Tool.hpp"'),
            # Up the foundation's areas, from code or tests, or from a folder outside the order.
            ("WexFoundation/Device/Device.cpp", '#include "WexFoundation/Registry/Registry.hpp"'),
            ("WexFoundation/Device/tests/DeviceTests.cpp", '#include "WexFoundation/Registry/Registry.hpp"'),
            ("WexFoundation/Knowledge/tests/KnowledgeTests.cpp", '#include "WexFoundation/Settings/tests/SettingsFixture.hpp"'),
            ("WexFoundation/Base.cpp", '#include "WexFoundation/Device/Device.hpp"'),
            ("WexFoundation/Unlisted/Thing.cpp", '#include "WexFoundation/Device/Device.hpp"'),
        ]:
            with self.subTest(source=source, include=include):
                self.assertRefused(source, include)

    def test_bare_standard_mutexes_fail_outside_base_and_test_code(self):
        for source, text in [
            ("WexIMD/Source/Server.hpp", "std::mutex mutex_;"),
            ("platform/log/Logger.cpp", "std::lock_guard<std::mutex> lock(mutex_);"),
            ("WexFoundation/Registry/Registry.hpp", "std::recursive_mutex writeLock_;"),
            ("services/tool/main.cpp", "static std::shared_mutex lock; // the tool's lock"),
            ("WexIMD/TestSupport/FakeDevice.hpp", "std::timed_mutex mutex_;"),
        ]:
            with self.subTest(source=source):
                result = run_check({**self.TARGETS, source: "// first line\n" + text + "\n"})
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(f"{source}:2: {text}", result.stdout)
                self.assertIn("bare standard mutex", result.stdout)

    def test_standard_mutexes_pass_in_base_test_code_and_comments(self):
        for source, text in [
            ("WexBase/UnfairLock.hpp", "std::mutex mutex_;"),
            ("testing/Inbox.hpp", "std::mutex mutex_;"),
            ("WexIMD/tests/ServerTests.cpp", "std::recursive_mutex mutex;"),
            ("bench/imd_bench.cpp", "std::mutex mutex;"),
            ("WexFoundation/fuzz/Fuzzer.cpp", "std::mutex mutex;"),
            ("WexIMD/Source/Server.hpp", "WexBase::UnfairLock lock_; // not a std::mutex"),
            ("WexIMD/Source/Server.cpp", "/* a std::mutex\n   would hide from the analysis (std::recursive_mutex) */ int x;"),
            ("WexIMD/Source/Client.cpp", "std::mutexes_counted = 0; std::call_once(once, f);"),
        ]:
            with self.subTest(source=source):
                result = run_check({**self.TARGETS, source: text + "\n"})
                self.assertEqual(result.returncode, 0, result.stdout)

    def test_deliverables_that_include_one_another_in_a_loop_fail(self):
        result = run_check({**self.TARGETS,
                            "WexCore/Core.hpp": '#include "WexIMD/Source/IMD.hpp"\n',
                            "WexIMD/Source/IMD.hpp": '#include "WexClassic/Classic.hpp"\n',
                            "WexClassic/Classic.hpp": '#include "WexCore/Core.hpp"\n'})
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("loop: WexCore -> WexIMD -> WexClassic -> WexCore", result.stdout)

        # The same includes without the one that closes the loop pass.
        result = run_check({**self.TARGETS,
                            "WexCore/Core.hpp": '#include "WexIMD/Source/IMD.hpp"\n',
                            "WexIMD/Source/IMD.hpp": '#include "WexClassic/Classic.hpp"\n',
                            "WexClassic/Classic.hpp": ""})
        self.assertEqual(result.returncode, 0, result.stdout)


if __name__ == "__main__":
    unittest.main()
