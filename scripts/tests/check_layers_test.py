#!/usr/bin/python3
"""Runs scripts/check-layers over small repositories made for each case."""

import contextlib
import importlib.machinery
import importlib.util
import io
import os
import re
import subprocess
import sys
import tempfile
import types
import unittest

CHECK = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "check-layers")


@contextlib.contextmanager
def repository(files):
    """A git repository holding `files` (path -> text), for the block's length."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as file:
                file.write(text)
        subprocess.run(["git", "init", "-q", root], check=True)
        subprocess.run(["git", "-C", root, "add", "-A"], check=True)
        yield root


def run_check(files):
    """check-layers over a git repository holding `files` (path -> text)."""
    with repository(files) as root:
        return subprocess.run([CHECK, root], capture_output=True, text=True)


def run_check_with_lists(files, **lists):
    """check-layers over a repository holding `files`, with its lists (SHARED_EXCEPTIONS,
    STILL_BEING_MOVED) replaced by `lists`: (exit status, standard output)."""
    loader = importlib.machinery.SourceFileLoader("check_layers", CHECK)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("check_layers", loader))
    loader.exec_module(module)
    for name, value in lists.items():
        setattr(module, name, value)
    with repository(files) as root:
        output, arguments = io.StringIO(), sys.argv
        sys.argv = [CHECK, root]
        try:
            with contextlib.redirect_stdout(output):
                status = module.main()
        finally:
            sys.argv = arguments
    return types.SimpleNamespace(returncode=status, stdout=output.getvalue())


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
        "services/server-tool/Tool.hpp": "",
        "testing/TemporaryFolder.hpp": "",
        "platform/log/TestSupport/FakeSink.hpp": "",
        "WexIMD/TestSupport/FakeDevice.hpp": "",
        "media-key-tap/Identity.hpp": "",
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
            ("services/server-tool/main.cpp", '#include "WexIMD/Source/IMD.hpp"'),
            ("testing/Inbox.hpp", '#include "platform/log/Logger.hpp"'),
            ("platform/log/tests/LoggerTests.cpp", '#include "testing/TemporaryFolder.hpp"'),
            ("WexBase/tests/ValueTests.cpp", '#include "testing/TemporaryFolder.hpp"'),
            ("WexFoundation/tests/BaseTests.cpp", '#include "platform/log/Logger.hpp"'),
            ("WexIMD/bench/ServerBench.cpp", '#include "WexCore/Core.hpp"'),
            ("bench/imd_bench.cpp", '#include "WexIMD/Source/IMD.hpp"'),
            ("services/server-tool/tests/ToolTests.cpp", '#include "testing/TemporaryFolder.hpp"'),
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
            # The media-key agent: the base, the platform layers and itself.
            ("media-key-tap/Controller.cpp", '#include "platform/log/Logger.hpp"'),
            ("media-key-tap/Controller.cpp", '#include "media-key-tap/Identity.hpp"'),
            ("media-key-tap/tests/ControllerTests.cpp", '#include "testing/TemporaryFolder.hpp"'),
            ("media-key-tap/tests/ControllerTests.cpp", '#include "platform/log/TestSupport/FakeSink.hpp"'),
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
            ("WexIMD/Source/Server.cpp", '#include "services/server-tool/Tool.hpp"'),
            ("testing/Inbox.hpp", '#include "WexFoundation/Base.hpp"'),
            # Test doubles only for test code, and still only down the layers.
            ("WexIMD/Source/Server.cpp", '#include "WexIMD/TestSupport/FakeDevice.hpp"'),
            ("services/server-tool/main.cpp", '#include "platform/log/TestSupport/FakeSink.hpp"'),
            ("testing/Inbox.hpp", '#include "platform/log/TestSupport/FakeSink.hpp"'),
            ("platform/log/TestSupport/FakeSink.cpp", '#include "WexIMD/Source/IMD.hpp"'),
            ("platform/log/tests/LoggerTests.cpp", '#include "WexFoundation/Base.hpp"'),
            ("WexFoundation/fuzz/BaseFuzzer.cpp", '#include "WexIMD/Source/IMD.hpp"'),
            ("WexIMD/tests/ServerTests.cpp", '#include "services/server-tool/Tool.hpp"'),
            # Up the foundation's areas, from code or tests, or from a folder outside the order.
            ("WexFoundation/Device/Device.cpp", '#include "WexFoundation/Registry/Registry.hpp"'),
            ("WexFoundation/Device/tests/DeviceTests.cpp", '#include "WexFoundation/Registry/Registry.hpp"'),
            ("WexFoundation/Knowledge/tests/KnowledgeTests.cpp", '#include "WexFoundation/Settings/tests/SettingsFixture.hpp"'),
            ("WexFoundation/Base.cpp", '#include "WexFoundation/Device/Device.hpp"'),
            ("WexFoundation/Unlisted/Thing.cpp", '#include "WexFoundation/Device/Device.hpp"'),
            # The media-key agent includes no framework, from code or tests.
            ("media-key-tap/Controller.cpp", '#include "WexFoundation/Base.hpp"'),
            ("media-key-tap/Controller.cpp", '#include "WexCore/Core.hpp"'),
            ("media-key-tap/tests/ControllerTests.cpp", '#include "WexFoundation/Device/Device.hpp"'),
        ]:
            with self.subTest(source=source, include=include):
                self.assertRefused(source, include)

    def test_a_pane_model_in_its_area_or_a_tab_folder_stays_qt_free(self):
        views = {"Wexlo/Settings/Qt/Screen.hpp": "#include <QWidget>\n",
                 "Wexlo/Settings/Audio/Qt/AudioScreen.hpp": "",
                 "Wexlo/Settings/Audio/AudioOptions.hpp": '#include "Wexlo/Settings/Qt/Screen.hpp"\n'}
        for source, include, allowed in [
            ("Wexlo/Settings/GeneralPaneModel.hpp", "#include <string>", True),
            ("Wexlo/Settings/Audio/AudioPaneModel.hpp", "#include <string>", True),
            ("Wexlo/Settings/Audio/Qt/AudioPaneModel.hpp", "#include <QWidget>", True),
            ("Wexlo/Settings/Audio/Qt/AudioController.cpp", '#include "Wexlo/Settings/Audio/Qt/AudioScreen.hpp"', True),
            ("Wexlo/Settings/GeneralPaneModel.hpp", "#include <QString>", False),
            ("Wexlo/Settings/Audio/AudioPaneModel.hpp", "#include <QString>", False),
            ("Wexlo/Settings/Audio/AudioPaneModel.cpp", '#include "Wexlo/Settings/Audio/Qt/AudioScreen.hpp"', False),
            # Through one of our headers that reaches Qt.
            ("Wexlo/Settings/Audio/AudioPaneModel.cpp", '#include "Wexlo/Settings/Audio/AudioOptions.hpp"', False),
            ("Wexlo/Settings/tests/AudioPaneModelTests.cpp", "#include <QString>", False),
        ]:
            with self.subTest(source=source, include=include):
                result = run_check({**self.TARGETS, **views, source: include + "\n"})
                self.assertEqual(result.returncode, 0 if allowed else 1, result.stdout)
                if not allowed:
                    self.assertIn(f"{source}: reaches", result.stdout)

    def test_widget_extension_areas_include_only_their_own_and_those_below(self):
        headers = {
            "WexloWidgetKitExtension/Configuration/WidgetFamily.hpp": "",
            "WexloWidgetKitExtension/Intents/WidgetAppIntent.hpp": "",
            "WexloWidgetKitExtension/RootViews/WidgetRootView.hpp": "",
            "WexloWidgetKitExtension/WidgetBundle.hpp": "",
            "WexloWidgetKitExtension/Host/WidgetHost.hpp": "",
        }
        allowed = [
            ("WexloWidgetKitExtension/Intents/WidgetAppIntent.cpp", "Configuration/WidgetFamily.hpp"),
            ("WexloWidgetKitExtension/Intents/OtherAppIntent.hpp", "Intents/WidgetAppIntent.hpp"),
            ("WexloWidgetKitExtension/WidgetBundle.cpp", "RootViews/WidgetRootView.hpp"),
            ("WexloWidgetKitExtension/Host/WidgetHost.cpp", "WidgetBundle.hpp"),
            ("WexloWidgetKitExtension/Views/WidgetView.cpp", "Host/WidgetHost.hpp"),
            ("WexloWidgetKitExtension/Views/tests/WidgetViewTests.cpp", "Host/WidgetHost.hpp"),
            # The folder's top tests cover every area.
            ("WexloWidgetKitExtension/tests/WidgetHostTests.cpp", "Host/WidgetHost.hpp"),
        ]
        refused = [
            ("WexloWidgetKitExtension/Configuration/WidgetFamily.cpp", "Intents/WidgetAppIntent.hpp"),
            ("WexloWidgetKitExtension/Intents/WidgetAppIntent.cpp", "RootViews/WidgetRootView.hpp"),
            ("WexloWidgetKitExtension/RootViews/WidgetRootView.cpp", "WidgetBundle.hpp"),
            ("WexloWidgetKitExtension/WidgetBundle.cpp", "Host/WidgetHost.hpp"),
            ("WexloWidgetKitExtension/Unlisted/Thing.cpp", "Configuration/WidgetFamily.hpp"),
        ]
        for source, header in allowed:
            with self.subTest(source=source, header=header):
                result = run_check({**self.TARGETS, **headers, source: f'#include "WexloWidgetKitExtension/{header}"\n'})
                self.assertEqual(result.returncode, 0, result.stdout)
        for source, header in refused:
            with self.subTest(source=source, header=header):
                include = f'#include "WexloWidgetKitExtension/{header}"'
                result = run_check({**self.TARGETS, **headers, source: "// first line\n" + include + "\n"})
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(f"{source}:2: {include}", result.stdout)
                self.assertIn("outside WIDGET_AREAS", result.stdout)

    def test_bare_standard_mutexes_fail_outside_base_and_test_code(self):
        for source, text in [
            ("WexIMD/Source/Server.hpp", "std::mutex mutex_;"),
            ("platform/log/Logger.cpp", "std::lock_guard<std::mutex> lock(mutex_);"),
            ("WexFoundation/Registry/Registry.hpp", "std::recursive_mutex writeLock_;"),
            ("services/server-tool/main.cpp", "static std::shared_mutex lock; // the tool's lock"),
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
        # Reported from the loop's first folder in name order.
        self.assertIn("loop: WexClassic -> WexCore -> WexIMD -> WexClassic", result.stdout)

        # The same includes without the one that closes the loop pass.
        result = run_check({**self.TARGETS,
                            "WexCore/Core.hpp": '#include "WexIMD/Source/IMD.hpp"\n',
                            "WexIMD/Source/IMD.hpp": '#include "WexClassic/Classic.hpp"\n',
                            "WexClassic/Classic.hpp": ""})
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_include_loops_are_checked_among_every_deliverable_folder(self):
        result = run_check({**self.TARGETS,
                            "audio/Route.hpp": '#include "now-playing/Item.hpp"\n',
                            "now-playing/Item.hpp": '#include "audio/Route.hpp"\n'})
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("loop: audio -> now-playing -> audio", result.stdout)


class CheckSharedCallsTest(unittest.TestCase):
    """Shared instances reached only in the listed composition roots and tests, and in the listed exceptions."""

    CALL = "auto center = platform::notify::NotifyCenter::shared();"
    # A type that holds a shared instance, as the sources declare one.
    HOLDER = {"WexCore/Host/Host.hpp": "class Host {\n    static WexBase::SharedInstance<Host>& sharedInstance();\n};\n",
              "WexCore/Host/Host.cpp": "WexBase::SharedInstance<Host>& Host::sharedInstance() {\n"
                                       "    static WexBase::SharedInstance<Host> instance;\n    return instance;\n}\n"}

    def test_composition_roots_and_tests_may_call_shared(self):
        for source in ["services/stats-service/main.cpp", "WexCore/tools/ReplayMain.cpp",
                       "services/wexlo-feeds/WexloFeedsRuntime.hpp", "classic-service/Process/ClassicPeerAgentRuntime.hpp",
                       "platform/bluetooth/tools/RecordRuntime.cpp", "WexCore/tests/FeedTests.cpp", "bench/feeds_bench.cpp",
                       "WexIMD/bench/ServerBench.cpp", "testing/Fixture.hpp", "platform/log/TestSupport/FakeSink.cpp"]:
            with self.subTest(source=source):
                result = run_check({source: self.CALL + "\n"})
                self.assertEqual(result.returncode, 0, result.stdout)

    def test_a_file_is_a_root_by_the_list_not_by_its_name(self):
        # A builder named ...Runtime, a tool's helper file, a main of no program: none is listed.
        for source in ["Wexlo/Settings/PanesRuntime.cpp", "platform/bluetooth/tools/Recorder.cpp",
                       "WexCore/Feeds/FeedsMain.cpp"]:
            with self.subTest(source=source):
                result = run_check({source: "// first line\n" + self.CALL + "\n"})
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(f"{source}:2: {self.CALL}", result.stdout)

    def test_instance_look_ups_fail_outside_the_roots_in_each_form(self):
        for text, form in [
            ("auto host = Host::sharedInstance().get();", "Host::sharedInstance().get()"),
            ("if (auto host = WexCore::Host::sharedInstance().installed()) {}", "WexCore::Host::sharedInstance().installed()"),
            ("auto scope = Host::sharedInstance().install(host);", "Host::sharedInstance().install()"),
            ("auto center = Host::current();", "Host::current()"),
            ("auto store = CompositeKeyValueStore::sharedWexloStore();", "sharedWexloStore()"),
            # A free instance function, and a member's own unqualified use.
            ("auto suite = platform::defaults::suiteInstance().get();",
             "platform::defaults::suiteInstance().get()"),
            ("const auto mine = sharedInstance().installed();", "sharedInstance().installed()"),
        ]:
            with self.subTest(text=text):
                files = {**self.HOLDER, "platform/defaults/Suite.hpp":
                         "WexBase::SharedInstance<Defaults>& suiteInstance();\n",
                         "WexUI/Shell/Pane.cpp": "// first line\n" + text + "\n"}
                result = run_check(files)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(f"WexUI/Shell/Pane.cpp:2: {text}\n  {form} outside the composition roots and tests",
                              result.stdout)
                self.assertIn("1 shared-instance look-up(s) outside the composition roots and tests", result.stdout)
                # The same line in a root or a test passes.
                for root in ["helper/Runtime/WexloHelperRuntime.cpp", "WexUI/tests/PaneTests.cpp"]:
                    passing = run_check({**files, "WexUI/Shell/Pane.cpp": "int pane;\n", root: text + "\n"})
                    self.assertEqual(passing.returncode, 0, passing.stdout)

    def test_values_named_current_and_accessor_definitions_are_no_look_ups(self):
        files = {**self.HOLDER, "WexCore/Feeds/Feed.cpp":
                 # current() of a type that holds no shared instance is a value.
                 "const auto& roles = ProcessRoles::current();\n"
                 "auto focus = FocusFilterState::current();\n"
                 # Definitions of accessors over an instance.
                 "static std::shared_ptr<Host> current() { return sharedInstance().get(); }\n"
                 "DispatchQueue mainQueue() { return *mainQueueInstance().get(); }\n"
                 # Another object's get() and install().
                 "auto value = cache.get();\n"
                 "auto scope = registry().install(action);\n"}
        result = run_check(files)
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_listed_exceptions_pass_by_instance_function(self):
        files = {**self.HOLDER, "WexCore/Feeds/Feed.cpp": "auto host = WexCore::Host::sharedInstance().installed();\n",
                 "WexCore/Feeds/Other.cpp": "auto other = Host::sharedInstance().get();\n"}
        result = run_check_with_lists(files, SHARED_EXCEPTIONS=[("Host", "a fixed fact of this computer")])
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_definitions_mentions_and_other_names_are_not_calls(self):
        result = run_check({"WexCore/Host/Host.cpp":
                                "Host& Host::shared() { return *sharedInstance().get(); }\n"
                                "auto client = platform::analytics::sharedClient();\n"
                                "auto store = Settings::sharedStore();\n"
                                'const char* text = "::shared() called";\n'})
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_a_look_up_in_a_comment_fails_like_one_in_code(self):
        # A header's example is copied by its reader: it calls what code may call.
        for text, form in [("//   auto center = NotifyCenter::shared();", "NotifyCenter::shared()"),
                           ("/* Host::sharedInstance().get()->name() */", "Host::sharedInstance().get()"),
                           ("int host = 0;  // Host::shared() before", "Host::shared()")]:
            with self.subTest(text=text):
                files = {**self.HOLDER, "WexUI/Shell/Pane.hpp": "#pragma once\n" + text + "\n"}
                result = run_check(files)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(f"WexUI/Shell/Pane.hpp:2: {text}\n  {form} outside the composition roots", result.stdout)
                # In a root or a test it passes.
                for root in ["helper/Runtime/WexloHelperRuntime.hpp", "WexUI/tests/PaneTests.cpp"]:
                    passing = run_check({**self.HOLDER, root: text + "\n"})
                    self.assertEqual(passing.returncode, 0, passing.stdout)

    def test_a_call_in_product_code_fails_with_its_line_and_type(self):
        for source, text, kind in [
            ("WexCore/Feeds/Feed.cpp", "knowledge_(knowledge ? knowledge : DeviceKnowledgeManager::shared()),",
             "DeviceKnowledgeManager"),
            ("WexFoundation/Notifications/Note.hpp",
             "std::shared_ptr<NotifyCenter> center = platform::notify::NotifyCenter::shared());", "NotifyCenter"),
            ("platform/audio/Player.cpp", "Player::shared().play(sound);", "Player"),
            # A test helper outside a test folder is product code.
            ("WexCore/FeedTestHelpers.cpp", "Host::shared();", "Host"),
        ]:
            with self.subTest(source=source):
                result = run_check({source: "// first line\n" + text + "\n"})
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(f"{source}:2: {text}\n  {kind}::shared() outside the composition roots and tests",
                              result.stdout)
                self.assertIn("1 shared-instance look-up(s) outside the composition roots and tests", result.stdout)

    def test_listed_exceptions_pass_by_type_or_path(self):
        files = {"WexFoundation/Localization/Strings.cpp": "auto& table = LocalizedStringTable::shared();\n",
                 "WexCore/Legacy/Old.cpp": "Host::shared();\n",
                 "WexCore/Legacy/Older.cpp": "Host::shared();\n",
                 "WexCore/Feeds/Feed.cpp": "Host::shared();\n"}
        result = run_check_with_lists(files, SHARED_EXCEPTIONS=[
            ("LocalizedStringTable", "the built-in texts, made of constants"),
            ("WexCore/Legacy/", "a folder of old code")])
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertNotIn("Strings.cpp", result.stdout)
        self.assertNotIn("Legacy", result.stdout)
        self.assertIn("WexCore/Feeds/Feed.cpp:1: Host::shared();", result.stdout)

    def test_calls_still_being_moved_pass_and_are_counted(self):
        files = {"WexCore/Feeds/Feed.cpp": "a = Host::shared();\nb = NotifyCenter::shared();\n",
                 "WexCore/Host/Host.cpp": "Host::shared();\n",
                 "WexCore/Host/Done.cpp": "int done;\n"}
        result = run_check_with_lists(files, STILL_BEING_MOVED=["WexCore/Feeds/Feed.cpp", "WexCore/Host/"])
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn("3 shared-instance look-up(s) in 2 file(s) still being moved", result.stdout)
        # An entry whose calls are gone is named, so the list can be emptied.
        result = run_check_with_lists(files, STILL_BEING_MOVED=["WexCore/Feeds/Feed.cpp", "WexCore/Host/",
                                                                "WexCore/Preferences/Gone.cpp"])
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn("WexCore/Preferences/Gone.cpp holds no shared-instance look-up now", result.stdout)


class CheckLinksTest(unittest.TestCase):
    """The link lines of the deliverables' CMake targets against what each may link."""

    # A small project: the layers below the deliverables, four deliverables
    # and a service, with their tests and test doubles.
    PROJECT = {
        "WexBase/CMakeLists.txt": "wexlo_add_library(NAME WexBase PUBLIC fmt::fmt)\n",
        "platform/display/CMakeLists.txt":
            "wexlo_add_library(NAME platform_display ALIAS platform::display PUBLIC WexBase)\n",
        "platform/ui/CMakeLists.txt":
            "wexlo_add_library(NAME platform_ui ALIAS platform::ui\n  PUBLIC WexBase Qt6::Widgets)\n",
        "testing/CMakeLists.txt": "wexlo_add_library(NAME WexTesting PRIVATE platform::display)\n",
        "WexFoundation/CMakeLists.txt":
            "function(wexlo_foundation_target)\n  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_PUBLIC})\nendfunction()\n"
            "wexlo_foundation_target(NAME WexFoundationCore AREAS Time PUBLIC WexBase platform::display)\n"
            "add_library(WexFoundation INTERFACE)\ntarget_link_libraries(WexFoundation INTERFACE WexFoundationCore)\n",
        "WexClassic/CMakeLists.txt":
            "wexlo_add_library(NAME WexClassic EXCLUDE \"^TestSupport/\" PUBLIC WexFoundation)\n"
            "wexlo_add_library(NAME WexClassicTestSupport DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/TestSupport\n"
            "  PUBLIC WexClassic)\n"
            "foreach(variant fake_agent fake_agent_unidentified)\n"
            "  add_executable(${variant} tests/fixtures/FakeAgent.cpp)  # a (comment\n"
            "  target_link_libraries(${variant} PRIVATE WexClassicTestSupport WexCore)\n"
            "endforeach()\n",
        "WexCore/CMakeLists.txt":
            "# The core framework.\n"
            "wexlo_add_library(NAME WexCore\n  PUBLIC WexFoundation WexClassic platform::display)\n"
            "add_executable(wexlo-le-replay tools/ReplayMain.cpp)\n"
            "target_link_libraries(wexlo-le-replay PRIVATE WexCore $<TARGET_FILE:WexCore>)\n"
            "wexlo_add_tests(NAME WexCoreTests LIBS WexCore WexClassicTestSupport platform::ui)\n",
        "stats/CMakeLists.txt": "wexlo_add_library(NAME WexStats PUBLIC WexFoundation WexCore)\n",
        "services/stats-service/CMakeLists.txt":
            "add_executable(WexStatsService main.cpp)\n"
            "target_link_libraries(WexStatsService PRIVATE WexStats Threads::Threads)\n",
    }

    def check(self, changes):
        return run_check({**self.PROJECT, **changes})

    def assertFails(self, changes, *messages):
        result = self.check(changes)
        self.assertEqual(result.returncode, 1, result.stdout)
        for message in messages:
            self.assertIn(message, result.stdout)

    def test_allowed_links_pass(self):
        result = self.check({
            # A window may link Qt; a test program links what it needs.
            "helper/CMakeLists.txt":
                "add_executable(WexloHelper main.cpp)\n"
                "target_link_libraries(WexloHelper PRIVATE WexCore WexClassic platform::ui)\n",
            "stats/CMakeLists.txt": "wexlo_add_library(NAME WexStats PUBLIC WexFoundation WexCore)\n"
                                    "wexlo_add_tests(NAME WexStatsTests LIBS WexStats WexTesting platform::ui)\n",
        })
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn("every link as LINKS allows", result.stdout)

    def test_a_link_to_a_deliverable_not_allowed_fails_with_its_line(self):
        self.assertFails({"WexClassic/CMakeLists.txt": "# The classic framework.\n"
                                                       "wexlo_add_library(NAME WexClassic\n"
                                                       "  PUBLIC WexFoundation WexStats)\n"},
                         "WexClassic/CMakeLists.txt:2: WexClassic links WexStats: WexClassic may not link WexStats")
        # Through a target of the service's own folder, and through an alias.
        self.assertFails({"services/stats-service/CMakeLists.txt":
                              "add_library(StatsServiceCore STATIC Service.cpp)\n"
                              "add_library(Stats::Core ALIAS StatsServiceCore)\n"
                              "target_link_libraries(StatsServiceCore PUBLIC WexStats WexClassic)\n"
                              "add_executable(WexStatsService main.cpp)\n"
                              "target_link_libraries(WexStatsService PRIVATE Stats::Core)\n"},
                         "StatsServiceCore links WexClassic: WexStatsService may not link WexClassic")
        # From a target that a loop over listed names makes.
        self.assertFails({"services/stats-service/CMakeLists.txt":
                              "foreach(program IN ITEMS WexStatsService wexlo-stats)\n"
                              "  add_executable(${program} main.cpp)\n"
                              "  target_link_libraries(${program} PRIVATE WexStats WexClassic)\n"
                              "endforeach()\n"},
                         "services/stats-service/CMakeLists.txt:3: wexlo-stats links WexClassic")

    def test_qt_below_the_windows_fails_and_names_the_chain(self):
        self.assertFails({"WexCore/CMakeLists.txt": "wexlo_add_library(NAME WexCore\n"
                                                    "  PUBLIC WexFoundation platform::display\n"
                                                    "  PRIVATE platform::ui)\n"},
                         "WexCore/CMakeLists.txt:1: WexCore links Qt (WexCore -> platform::ui)",
                         "WexStatsService links Qt (WexStatsService -> WexStats -> WexCore -> platform::ui)")
        self.assertFails({"services/wexlo-feeds/CMakeLists.txt":
                              "add_executable(wexlo-feeds main.cpp)\n"
                              "target_link_libraries(wexlo-feeds PRIVATE WexCore Qt6::Core)\n"},
                         "wexlo-feeds links Qt (wexlo-feeds -> Qt6::Core)")

    def test_product_code_that_links_test_code_fails(self):
        self.assertFails({"WexCore/CMakeLists.txt": "wexlo_add_library(NAME WexCore\n"
                                                    "  PUBLIC WexFoundation WexClassicTestSupport)\n"},
                         "WexCore links WexClassicTestSupport, which is test code")
        self.assertFails({"services/stats-service/CMakeLists.txt":
                              "add_executable(WexStatsService main.cpp)\n"
                              "target_link_libraries(WexStatsService PRIVATE WexStats WexTesting)\n"},
                         "WexStatsService links WexTesting, which is test code")
        # Its own folder's test doubles too.
        self.assertFails({"WexClassic/CMakeLists.txt":
                              "wexlo_add_library(NAME WexClassic EXCLUDE \"^TestSupport/\" PUBLIC WexFoundation)\n"
                              "add_library(WexClassicFakes STATIC TestSupport/FakeAgent.cpp)\n"
                              "target_link_libraries(WexClassic PRIVATE WexClassicFakes)\n"},
                         "WexClassic/CMakeLists.txt:3: WexClassic links WexClassicFakes, which is test code")

    def test_a_platform_layer_or_the_base_that_links_a_deliverable_fails(self):
        self.assertFails({"platform/display/CMakeLists.txt":
                              "wexlo_add_library(NAME platform_display PUBLIC WexBase WexFoundation)\n",
                          "WexBase/CMakeLists.txt": "wexlo_add_library(NAME WexBase PUBLIC platform_display)\n"},
                         "platform_display links WexFoundation: platform links no deliverable",
                         "WexBase links platform_display: WexBase links no deliverable")

    def test_a_deliverable_folder_missing_from_the_table_fails(self):
        self.assertFails({"newframework/Thing.cpp": ""},
                         "newframework: a deliverable that LINKS in scripts/check-layers does not know")
        self.assertFails({"services/new-agent/main.cpp": ""}, "services/new-agent: a deliverable that LINKS")


class PlatformDocumentOrderTest(unittest.TestCase):
    """docs/platform.md reads bottom-up: each layer's section comes after the sections of the layers it includes."""

    def test_each_layer_is_described_after_the_layers_it_includes(self):
        root = os.path.dirname(os.path.dirname(CHECK))
        with open(os.path.join(root, "docs", "platform.md"), encoding="utf-8") as file:
            sections = file.read().split("\n## ")[1:]
        # A section is about the layers its heading names, or else those its bullets open with.
        position = {}
        for index, section in enumerate(sections):
            heading, _, body = section.partition("\n")
            named = re.findall(r"platform/(\w+)", heading) or re.findall(r"^- `platform/(\w+)`", body, re.M)
            for layer in named:
                position.setdefault(layer, index)
        self.assertIn("dispatch", position)
        listed = subprocess.run(["git", "-C", root, "ls-files", "platform"], capture_output=True, text=True,
                                check=True).stdout.split()
        include = re.compile(r'^\s*#\s*include\s*"platform/(\w+)/', re.M)
        for path in listed:
            parts = path.split("/")
            if len(parts) < 3 or parts[1] not in position or not re.search(r"\.(cpp|hpp)$", path) or \
                    set(parts[2:-1]) & {"tests", "bench", "fuzz", "TestSupport", "tools"}:
                continue
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as file:
                for below in set(include.findall(file.read())):
                    if below in position:
                        self.assertLessEqual(position[below], position[parts[1]],
                                             f"{path} includes platform/{below}, described after platform/{parts[1]}")


class RulesTableTest(unittest.TestCase):
    """The include rules that docs/Build.md shows are the ones the script checks."""

    def test_the_documented_table_is_what_the_script_prints(self):
        printed = subprocess.run([CHECK, "--rules"], capture_output=True, text=True, check=True).stdout
        self.assertTrue(printed.startswith("| Code in | May include |\n|---|---|\n"), printed)
        self.assertIn("| `WexFoundation/<area>/` |", printed)
        with open(os.path.join(os.path.dirname(os.path.dirname(CHECK)), "docs", "Build.md"), encoding="utf-8") as file:
            documented = file.read()
        self.assertIn(printed, documented, "docs/Build.md's include rules differ from scripts/check-layers --rules:"
                      " paste its output in place of the table")


if __name__ == "__main__":
    unittest.main()
