#!/usr/bin/python3
"""The settings table's code writer (WexCore/Preferences/tools/settings_table.py):
faulty rows fail the build with their line and reason, each flag reaches the
code it stands for, and an unchanged table rewrites no file."""

import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

REPOSITORY = Path(__file__).resolve().parents[3]
TOOL = REPOSITORY / "WexCore/Preferences/tools/settings_table.py"

GOOD = """\
# A key no preference holds, then one of every kind of preference.
devices | d
lockedKey | lk | secure
flag | storedFlag | = | bool | true | group | written
counts | cc3 | countsPerDevice | std::map<std::string, std::int64_t> | {} | group | synced
onboarded | onboarded | = | bool | false | standard
secret | secret | secretStorage | std::optional<std::string> | std::nullopt | group | synced keychain private
paired | paired | = | std::vector<std::string> | {} | group | keychain accessor=pairedStorage
alerts | ba | = | BatteryAlertConfigurationsPreference | - | group | synced own
"""


def run(table_text, output):
    table = Path(output) / "SettingsTable.txt"
    table.write_text(table_text, encoding="utf-8")
    return subprocess.run([sys.executable, str(TOOL), "--table", str(table), "--output-directory", str(output)],
                          capture_output=True, text=True)


class FaultyRows(unittest.TestCase):
    CASES = [
        ("a preference without a default", "flag | f | = | bool | - | group", "line 2: the preference flag is declared without a default"),
        ("an empty default", "flag | f | = | bool |  | group", "line 2: the preference flag is declared without a default"),
        ("no type", "flag | f | = | - | false | group", "the preference flag has no type"),
        ("a stored name twice", "other | d", 'the stored name "d" is declared again (first on line 1)'),
        ("a key twice", "devices | d2", 'the key "devices" is declared again'),
        ("an accessor twice", "a | a1 | same | bool | false | group\nb | b1 | same | bool | false | group", 'the preference "same" is declared again'),
        ("an unknown flag", "flag | f | = | bool | false | group | signed", "unknown flag signed on flag"),
        ("an unknown scope", "flag | f | = | bool | false | cloud", 'the scope of flag is "cloud"'),
        ("a synced standard default", "flag | f | = | bool | false | standard | synced", "only the app-group suite is synced"),
        ("a written secret", "flag | f | = | bool | false | group | keychain written", "write only a public plain preference"),
        ("an own type with a default", "flag | f | = | Own | {} | group | own", "its default column must be -"),
        ("a stored name with a quote", 'flag | f" | = | bool | false | group', "the stored name of flag"),
        ("four columns", "flag | f | = | bool", "4 columns"),
        ("a key-only row with a flag", "flag | f | written", "3 columns"),
    ]

    def test_each_faulty_row_fails_with_its_line_and_reason(self):
        for name, row, expected in self.CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as output:
                result = run("devices | d\n" + row + "\n", output)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(expected, result.stderr)
                self.assertFalse((Path(output) / "WexFoundation").exists(), "no code is written from a faulty table")


class WrittenCode(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.TemporaryDirectory()
        result = run(GOOD, cls.directory.name)
        assert result.returncode == 0, result.stderr
        cls.out = Path(cls.directory.name)

    @classmethod
    def tearDownClass(cls):
        cls.directory.cleanup()

    def read(self, name):
        return (self.out / name).read_text(encoding="utf-8")

    def test_keys_keep_their_stored_names_order_and_secure_flag(self):
        table = self.read("WexFoundation/Settings/SettingsKeyTable.cpp")
        self.assertIn('const SettingsKey SettingsKey::devices("d", false);', table)
        self.assertIn('const SettingsKey SettingsKey::lockedKey("lk", true);', table)
        self.assertIn('const SettingsKey SettingsKey::alerts("ba", false);', table)
        self.assertIn("return rawValue == lockedKey.rawValue;", table)
        listed = [line.strip() for line in table.splitlines() if line.strip().startswith("&SettingsKey::")]
        self.assertEqual(listed, [f"&SettingsKey::{key}," for key in
                                  ("devices", "lockedKey", "flag", "counts", "onboarded", "secret", "paired", "alerts")])
        self.assertIn('static const SettingsKey counts; // "cc3"', self.read("WexFoundation/Settings/SettingsKeyConstants.inc"))

    def test_scopes_secrets_and_own_types_are_made_as_flagged(self):
        table = self.read("WexCore/Preferences/SyncedPreferencesTable.inc")
        for expected in (
            "flag_ = Property<bool>::make(true, WexFoundation::SettingsKey::flag, groupScopes_, store_);",
            "countsPerDevice_ = Property<std::map<std::string, std::int64_t>>::make({}, WexFoundation::SettingsKey::counts, cloudGroupScopes_, store_);",
            "onboarded_ = Property<bool>::make(false, WexFoundation::SettingsKey::onboarded, standardScopes_, store_);",
            "secretStorage_ = KeychainBackedPreference<std::optional<std::string>>::make(std::nullopt, WexFoundation::SettingsKey::secret, cloudGroupScopes_, store_, secrets);",
            "alerts_ = BatteryAlertConfigurationsPreference::make(store_, cloudGroupScopes_);",
            '{"secretStorage", WexFoundation::SettingsKey::secret, cloudGroupScopes_, [this] { return redactedForm(secretStorage_->wrappedValue()); }},',
            '{"alerts", alerts_->key(), alerts_->keyScopes(), [this] { return alerts_->storedForm(); }},',
        ):
            self.assertIn(expected, table)

    def test_accessors_follow_the_private_and_accessor_flags(self):
        public = self.read("WexCore/Preferences/SyncedPreferencesAccessors.inc")
        members = self.read("WexCore/Preferences/SyncedPreferencesMembers.inc")
        self.assertIn("Property<bool>& flag() const { return *flag_; }", public)
        self.assertIn("KeychainBackedPreference<std::vector<std::string>>& pairedStorage() const { return *paired_; }", public)
        self.assertNotIn("secretStorage()", public)
        self.assertNotIn("alerts()", public)
        self.assertIn("secretStorage() const { return *secretStorage_; }", members)
        self.assertIn("std::shared_ptr<BatteryAlertConfigurationsPreference> alerts_;", members)

    def test_the_writer_registers_only_the_written_rows(self):
        writer = self.read("WexCore/Preferences/PreferenceWriterTable.inc")
        self.assertIn("addPreference(writer, Key::flag, preferences, preferences->flag(), store);", writer)
        self.assertEqual(writer.count("addPreference("), 1)
        lines = [line.strip() for line in writer.splitlines()]
        self.assertIn("&Key::flag,", lines)
        self.assertIn('{&Key::flag, "flag"},', lines)
        self.assertEqual(writer.count("&Key::"), 2)


class Rebuilds(unittest.TestCase):
    def test_an_unchanged_table_rewrites_nothing_and_a_changed_row_rewrites_its_files(self):
        with tempfile.TemporaryDirectory() as output:
            self.assertEqual(run(GOOD, output).returncode, 0)
            files = sorted(path for path in Path(output).rglob("*") if path.is_file() and path.name != "SettingsTable.txt")
            self.assertEqual(len(files), 6)
            for path in files:
                os.utime(path, ns=(1, 1))
            self.assertEqual(run(GOOD, output).returncode, 0)
            self.assertTrue(all(path.stat().st_mtime_ns == 1 for path in files))
            self.assertEqual(run(GOOD.replace("| bool | true |", "| bool | false |"), output).returncode, 0)
            changed = {path.name for path in files if path.stat().st_mtime_ns != 1}
            self.assertEqual(changed, {"SyncedPreferencesTable.inc"})


if __name__ == "__main__":
    unittest.main()
