/*
 * Exercises the round trip of battery-alert configurations between the storage and an export file.
 * Tests put configurations in through the preference or the storage, let the exporter turn them
 * into bytes, and hand text or bytes to an importer by way of a file in the test's folder.
 * Preparing an import only sorts the entries into valid, overriding and unknown ones; a separate
 * finishing call on the same results writes to the storage. Exporter, importer and target resolver
 * share one fake registry, so an entry finds its device only through what that registry holds.
 */
#include "BatteryAlertStorageFixture.hpp"
#include "InMemoryBatteryAlertsDataSource.hpp"
#include "LegacyPlistFixtures.hpp"

#include "WexCore/BatteryAlerts/BatteryAlertsExporter.hpp"
#include "WexCore/BatteryAlerts/BatteryAlertsImporter.hpp"
#include "WexCore/BatteryAlerts/RegistryBatteryAlertsTargetResolver.hpp"

#include "WexFoundation/Registry/BatteryAlertTargetRepresentable.hpp"
#include "WexFoundation/BatteryAlerts/BatteryAlertsExport.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "WexFoundation/Coding/tests/CodingFixtures.hpp"
#include "WexFoundation/Registry/tests/FakeDeviceDescriptionsStorageManager.hpp"
#include "WexFoundation/Logging/tests/LogRecorder.hpp"

#include "platform/posix/AtomicFile.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

using namespace AlertStorageTesting;
using WexCore::BatteryAlertsExporter;
using WexCore::BatteryAlertsImporter;
using WexCore::BatteryAlertsImportStats;
using WexFoundation::BatteryAlertsExport;
using WexFoundation::DeviceDescription;
using WexFoundation::ExportedBatteryAlertConfiguration;
using ImportCode = BatteryAlertsImporter::ImportError::Code;
namespace fs = std::filesystem;

namespace {

// These identifiers tie a stored or imported target to a registry description, so tests that build
// targets by hand must use exactly these strings. The phone's also shows up in an expected log
// line, in a shorter form, as "id PHONE".
constexpr const char* kTransferBudsID = "A1B2C3D4-0000-4000-8000-000000000001";
constexpr const char* kTransferKeyboardID = "KB-1";
constexpr const char* kTransferPhoneID = "PHONE-1";

// Descriptions hold an address as raw bytes, while targets and exported entries hold the address
// type itself, hence the conversion from the same text form.
WexFoundation::Data transferAddressBytes(const char* text) { return WCBluetoothAddress(std::string_view(text)).dataRepresentation(); }

// A file of the given entries, as the exporter writes it.
std::string transferFileOf(std::vector<ExportedBatteryAlertConfiguration> entries) {
    // The list ends up under "contents", "compatible", "_0", next to a version number; the test of
    // the empty export shows the whole frame.
    return BatteryAlertsExport{BatteryAlertsExport::Contents::compatible(std::move(entries))}.jsonText();
}

// The product identifier and address are the buds' for every entry, whatever name or target is
// passed. An entry built for the keyboard or an unknown device therefore carries misleading target
// data, and the sorting test relies on that to show that the configuration's own target decides
// the match.
ExportedBatteryAlertConfiguration transferEntry(ModernBatteryAlertConfiguration configuration, std::string name = "Buds") {
    return {.targetData = {.name = std::move(name), .pid = 8206, .address = WCBluetoothAddress("00:11:22:33:44:55")},
            .alertConfiguration = std::move(configuration)};
}

// A missing rule makes at() throw, so a configuration that lost its rule fails the test instead of
// yielding a default level.
double lowBatteryLevel(const ModernBatteryAlertConfiguration& configuration, Battery::Position position) {
    return configuration.lowBatteryAlerts().at(position).value();
}

} // namespace

// The storage over the real settings store with the registry as its target
// resolver; the registry knows headset buds (custom name "Ann's Buds/Pro"),
// a keyboard, and a phone without product identifier or address.
class AlertTransferTest : public BatteryAlertStorageTest {
protected:
    // The base class has already made the preference by now. This storage reads that same
    // preference, so a list set directly on the preference is what the exporter finds here.
    AlertTransferTest() {
        // The accessors below pick descriptions by position: buds first, keyboard second, phone
        // third. A new device belongs at the end.
        registry->descriptions = {
            DeviceDescription{.id = kTransferBudsID, .kind = WexFoundation::DeviceKind::headset, .name = "Buds",
                              .pid = 8206, .address = transferAddressBytes("00:11:22:33:44:55")},
            DeviceDescription{.id = kTransferKeyboardID, .kind = WexFoundation::DeviceKind::accessory, .name = "Keyboard",
                              .pid = 615, .address = transferAddressBytes("66:77:88:99:AA:BB")},
            DeviceDescription{.id = kTransferPhoneID, .kind = WexFoundation::DeviceKind::mobile, .name = "Phone"},
        };
        // The custom name differs from the description's "Buds", so a test can tell which of the
        // two reached an exported entry.
        registry->customNames[kTransferBudsID] = "Ann's Buds/Pro";
        storage = ModernBatteryAlertsStorage::make(
            preference, std::make_shared<WexCore::RegistryBatteryAlertsTargetResolver>(registry),
            {.migrations = ModernBatteryAlertsStorage::Migrations{}});
    }

    // The reference points into the registry's own list, so it must not be kept across a change to
    // that list.
    const DeviceDescription& buds() const { return registry->descriptions[0]; }
    const DeviceDescription& keyboard() const { return registry->descriptions[1]; }
    // The target is built anew from the registry on each call. Comparing an imported configuration
    // with it shows whether the registry's identity was used or the one written in the file.
    Target budsTarget() const { return WexFoundation::batteryAlertTarget(buds(), *registry); }
    Target keyboardTarget() const { return WexFoundation::batteryAlertTarget(keyboard(), *registry); }
    Target phoneTarget() const { return WexFoundation::batteryAlertTarget(registry->descriptions[2], *registry); }

    // Every call replaces the same file, so an importer has to prepare before the next call, or it
    // would read the later text.
    fs::path writeImportFile(const std::string& text) {
        const fs::path path = root() / "import.file";
        platform::posix::AtomicFile::replace(path, WexFoundation::Data(text.begin(), text.end()));
        return path;
    }
    // The importer is gone when this returns and only the sorted results remain. A test that also
    // finishes the import makes its own importer.
    BatteryAlertsImportStats prepare(const std::string& text) {
        return BatteryAlertsImporter(writeImportFile(text), storage, registry).prepareImport();
    }
    // Copying by range keeps zero bytes, which a binary property list may contain; building the
    // string from a bare pointer would cut it at the first one.
    BatteryAlertsImportStats prepare(const WexFoundation::Data& bytes) {
        return prepare(std::string(bytes.begin(), bytes.end()));
    }

    // Declared with its initializer so that it exists before the constructor body fills it and
    // builds the resolver over it.
    const std::shared_ptr<FakeDeviceDescriptionsStorageManager> registry =
        std::make_shared<FakeDeviceDescriptionsStorageManager>();
    // Unlike a storage from makeStorage(), this one resolves targets through the registry and not
    // through the base fixture's map.
    std::shared_ptr<ModernBatteryAlertsStorage> storage;
};

// Of four stored configurations two are exported. The phone is known but cannot be described, so
// it is counted as dropped; the "gone" target has no description at all, so it is only logged and
// the count stays at 1.
TEST_F(AlertTransferTest, ExportWritesKnownDevicesAndCountsThoseItCannotName) {
    // Setting the whole list at once fixes its order and dates, which the comparison with the
    // fixture text needs. The half second in the first date shows that fractions survive.
    preference->setBatteryAlertConfigurations({
        makeConfiguration(budsTarget(), 0.2, 756000000.5),
        makeConfiguration(phoneTarget(), 0.3, 100),
        makeConfiguration(makeTarget({"gone"}, "AA:BB:CC:DD:EE:FF"), 0.4, 100),
        makeConfiguration(keyboardTarget(), 0.1, 60),
    });
    // The recorder has to exist before the export runs, or the expected lines would already have
    // passed.
    LogRecorder log("BatteryAlertsExporter");

    const auto exported = BatteryAlertsExporter(storage, registry).exportBatteryAlertsData();

    // The comparison is of the whole text, so the order of members and the way numbers are written
    // are part of the format being held.
    EXPECT_EQ(std::string(exported.data.begin(), exported.data.end()), fixtureText("battery-alerts-import/two-devices.json"));
    EXPECT_EQ(exported.droppedDeviceCount, 1u) << "the phone has no product identifier or address";
    const auto lines = log.lines();
    // The lines are compared in order as well. A target that cannot be resolved appears only as a
    // count of identifiers and the tail of its address, not in full.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "generateExport()",
                         "Failed to construct target data from description: id PHONE, pid none, no address",
                         "Couldn't resolve device description for exported alert target: 1 identifier, address …:ee:ff",
                     }));
}

// Exporting nothing is not an error, and neither is reading it back: prepareImport() returns
// normally and the result just says there is nothing to import.
TEST_F(AlertTransferTest, EmptyStorageExportsTheEmptyDocumentWhichImportsNothing) {
    const auto exported = BatteryAlertsExporter(storage, registry).exportBatteryAlertsData();
    const std::string text(exported.data.begin(), exported.data.end());
    EXPECT_EQ(text, R"({"compatibilityVersion":1,"contents":{"compatible":{"_0":[]}}})");
    EXPECT_EQ(exported.droppedDeviceCount, 0u);
    EXPECT_FALSE(prepare(text).isImportable());
}

// The export must fail as a whole with its own error type. A normal return reaches the added
// failure, and an exception of another type escapes the catch and fails the test too.
TEST_F(AlertTransferTest, AConfigurationThatCannotBeWrittenFailsTheExport) {
    // A list held in memory, so that it can hold a date no stored form keeps.
    auto source = std::make_shared<InMemoryBatteryAlertsDataSource>();
    auto configuration = makeConfiguration(budsTarget());
    // JSON has no way to write infinity, so this date is what makes encoding impossible.
    configuration.setUpdatedAt(Date{std::numeric_limits<double>::infinity()});
    source->list = {configuration};
    try {
        // Sharing the first storage's resolver keeps the buds resolvable, so the export gets as
        // far as writing the date instead of dropping the entry earlier.
        const auto unwritable = ModernBatteryAlertsStorage::make(source, storage->targetResolver(),
                                                                 {.migrations = ModernBatteryAlertsStorage::Migrations{}});
        (void)BatteryAlertsExporter(unwritable, registry).exportBatteryAlertsData();
        ADD_FAILURE() << "exported a date JSON cannot hold";
    } catch (const BatteryAlertsExporter::ExportError& error) {
        EXPECT_EQ(error.errorDescription(), "Sorry, the export failed.");
    }
}

// Each file is imported into an empty storage: a known device's entry is valid.
TEST_F(AlertTransferTest, FilesImportOrAreRefusedAsTheirContentsSay) {
    // The cases are edits of one good file, so each differs from an importable file only in what
    // its label names. Broadly, valid JSON of the wrong shape is reported as damaged, while text
    // that cannot be parsed, or a number too large for a double such as 1e999, is a decoding
    // error.
    const std::string file = fixtureText("battery-alerts-import/one-entry.json");
    // This is the text that the version cases search for. It leaves out the comma, so the case
    // without a version adds it to the search and the remaining JSON stays well formed.
    const std::string version = "\"compatibilityVersion\":1";
    // A row with an error leaves the valid count at 0; that count is compared only when the import
    // returns.
    struct FileCase {
        const char* label;
        std::string text;
        std::optional<ImportCode> error; // none: imports
        std::size_t valid = 0;
    };
    // Versions up to 1 are accepted, including 0, -1 and 1.0. Version 2 is a mismatch even when
    // its contents are damaged, so the version must be judged before the contents. One bad entry
    // refuses the whole file, not just itself. The oversized case only adds spaces after the
    // document, which JSON allows, so its size alone is the reason for the refusal.
    const std::vector<FileCase> cases = {
        {"the exporter's file", file, std::nullopt, 1},
        {"empty export", R"({"compatibilityVersion":1,"contents":{"compatible":{"_0":[]}}})", std::nullopt, 0},
        {"unknown members", fixtureTextWith(file, {{"{\"compatibilityVersion\"", "{\"x\":[1],\"compatibilityVersion\""},
                                                   {"{\"compatible\"", "{\"other\":{},\"compatible\""},
                                                   {"{\"targetData\"", "{\"note\":\"n\",\"targetData\""},
                                                   {"{\"name\"", "{\"colour\":3,\"name\""}}),
         std::nullopt, 1},
        {"version 0", fixtureTextWith(file, {{version, "\"compatibilityVersion\":0"}}), std::nullopt, 1},
        {"version -1", fixtureTextWith(file, {{version, "\"compatibilityVersion\":-1"}}), std::nullopt, 1},
        {"version 1.0", fixtureTextWith(file, {{version, "\"compatibilityVersion\":1.0"}}), std::nullopt, 1},
        {"version 2", fixtureTextWith(file, {{version, "\"compatibilityVersion\":2"}}), ImportCode::versionMismatch},
        {"version 2, damaged", R"({"compatibilityVersion":2,"contents":[]})", ImportCode::versionMismatch},
        {"version \"1\"", fixtureTextWith(file, {{version, "\"compatibilityVersion\":\"1\""}}), ImportCode::damaged},
        {"no version", fixtureTextWith(file, {{version + ",", ""}}), ImportCode::damaged},
        {"damaged entry list", R"({"compatibilityVersion":1,"contents":{"compatible":{"_0":{}}}})", ImportCode::damaged},
        {"contents with no key", R"({"compatibilityVersion":1,"contents":{}})", ImportCode::damaged},
        {"contents with two keys",
         fixtureTextWith(file, {{"\"contents\":{\"compatible\":", "\"contents\":{\"incompatible\":{},\"compatible\":"}}),
         ImportCode::damaged},
        {"one bad entry", fixtureTextWith(file, {{"\"_0\":[", "\"_0\":[{\"targetData\":{\"name\":\"x\"},\"alertConfiguration\":{}},"}}),
         ImportCode::damaged},
        {"root array", "[" + file + "]", ImportCode::damaged},
        {"bad Base64", fixtureTextWith(file, {{"\"lsb\":\"M0RV\"", "\"lsb\":\"@@@@\""}}), ImportCode::damaged},
        {"over 1 MiB", file + std::string(BatteryAlertsImporter::kMaximumFileSize, ' '), ImportCode::damaged},
        {"level out of range", fixtureTextWith(file, {{"\"v\":0.2", "\"v\":1e999"}}), ImportCode::decoding},
        {"date out of range", fixtureTextWith(file, {{"\"u\":756000000.5", "\"u\":-1e999"}}), ImportCode::decoding},
        {"empty file", "", ImportCode::decoding},
        {"not JSON", "battery alerts, please", ImportCode::decoding},
    };
    // The storage stays empty from case to case, which is why the buds' entry counts as valid each
    // time and never as overriding.
    for (const auto& test : cases) {
        try {
            const auto stats = prepare(test.text);
            EXPECT_FALSE(test.error) << test.label << ": imported";
            EXPECT_EQ(stats.validConfigurations.size(), test.valid) << test.label;
            EXPECT_EQ(stats.isImportable(), test.valid > 0) << test.label;
        } catch (const BatteryAlertsImporter::ImportError& error) {
            // Comparing as optionals also catches a row that should have imported: its empty error
            // is unequal to any code that was thrown.
            EXPECT_EQ(std::optional(error.code()), test.error) << test.label;
        }
    }
    EXPECT_TRUE(storage->allConfigurations().empty()) << "preparing stores nothing";
}

// Pins the numeric codes and the texts shown to the user, so reordering the enumeration fails
// here. The code 3 is the last one, as 4 converts to nothing.
TEST_F(AlertTransferTest, ErrorsCarryTheirCodeAndText) {
    using Error = BatteryAlertsImporter::ImportError;
    EXPECT_EQ(WexFoundation::rawValue(ImportCode::versionMismatch), 0);
    EXPECT_EQ(WexFoundation::rawValue(ImportCode::fileRead), 1);
    EXPECT_EQ(WexFoundation::rawValue(ImportCode::decoding), 2);
    EXPECT_EQ(WexFoundation::fromRawValue<ImportCode>(3), ImportCode::damaged);
    EXPECT_FALSE(WexFoundation::fromRawValue<ImportCode>(4));
    EXPECT_EQ(Error(ImportCode::fileRead).errorDescription(), "Couldn't access the file.");
    EXPECT_EQ(Error(ImportCode::versionMismatch).errorDescription(),
              WexFoundation::LocalizedStrings::IMPORT_BATTERY_ALERTS_ERROR_VERSION_MISMATCH());
    EXPECT_EQ(Error(ImportCode::decoding).errorDescription(),
              WexFoundation::LocalizedStrings::IMPORT_BATTERY_ALERTS_ERROR_FAILED_TO_PROCESS());
    EXPECT_EQ(Error(ImportCode::damaged).errorDescription(),
              "This battery alerts file is damaged or isn't a Wexlo battery alerts file, so it can't be imported.");

    // A path that does not exist and a path that is a folder give the same code: both fail at
    // reading, before any contents are judged.
    for (const fs::path& unreadable : {root() / "missing.json", root()}) {
        try {
            (void)BatteryAlertsImporter(unreadable, storage, registry).prepareImport();
            ADD_FAILURE() << unreadable << " imported";
        } catch (const Error& error) {
            EXPECT_EQ(error.code(), ImportCode::fileRead) << unreadable;
        }
    }
}

// An entry is valid when its device is known and has no stored configuration, overriding when it
// has one, and unknown when the registry has no such device.
TEST_F(AlertTransferTest, PrepareSortsEntriesByDeviceAndStoredConfiguration) {
    // Stored with another level than the file's 0.3: the clash is about the device, not about
    // equal settings.
    storage->store(makeConfiguration(keyboardTarget(), 0.1));
    const auto budsEntry = transferEntry(makeConfiguration(budsTarget(), 0.2));
    // This target has an identifier and no address, and one matching identifier is enough to find
    // the keyboard, although the entry's target data bears the buds' address.
    const auto keyboardEntry = transferEntry(makeConfiguration(makeTarget({kTransferKeyboardID}), 0.3), "Keyboard");
    const auto firstUnknown = transferEntry(makeConfiguration(makeTarget({"X"}, "01:02:03:04:05:06")), "X");
    const auto secondUnknown = transferEntry(makeConfiguration(makeTarget({"Y"})), "Y");

    // The buds' entry and the first unknown one each appear twice, to show how the two kinds of
    // result treat duplicates.
    const auto stats =
        prepare(transferFileOf({firstUnknown, budsEntry, keyboardEntry, secondUnknown, budsEntry, firstUnknown}));

    ASSERT_EQ(stats.validConfigurations.size(), 1u) << "an equal entry is one key";
    EXPECT_EQ(stats.validConfigurations.at(budsEntry), buds());
    ASSERT_EQ(stats.overridingConfigurations.size(), 1u);
    EXPECT_EQ(stats.overridingConfigurations.at(keyboardEntry), keyboard());
    // Unknown entries are a plain list in file order with duplicates kept, so three remain, while
    // the repeated buds' entry collapsed into one map key.
    EXPECT_EQ(stats.unknownDeviceConfigurations,
              (std::vector<ExportedBatteryAlertConfiguration>{firstUnknown, secondUnknown, firstUnknown}));
    EXPECT_TRUE(stats.isImportable());
    // Only the keyboard stored at the start is there: preparing wrote nothing.
    EXPECT_EQ(storage->allConfigurations().size(), 1u);

    // Entries of unknown devices alone do not make a file importable, even though they are
    // reported.
    const auto unknownOnly = prepare(transferFileOf({secondUnknown}));
    EXPECT_EQ(unknownOnly.unknownDeviceConfigurations.size(), 1u);
    EXPECT_FALSE(unknownOnly.isImportable());
}

// Runs both behaviours on one prepared result. The buds already have a configuration and the
// keyboard has none, so keeping leaves the buds alone and adds the keyboard, and overriding then
// replaces the buds as well.
TEST_F(AlertTransferTest, FinishStoresAgainstTheRegistryTargetDatedNow) {
    // Stored just now: newer than anything in the file.
    auto stored = makeConfiguration(budsTarget(), 0.2);
    stored.setUpdatedAt(Date::now());
    storage->store(stored);
    // The file names the buds with an identifier of its own and an old date.
    const auto crafted = transferEntry(makeConfiguration(makeTarget({kTransferBudsID, "intruder"}), 0.7, 100));
    const auto keyboardEntry = transferEntry(makeConfiguration(makeTarget({"other", kTransferKeyboardID}), 0.4, 100), "K");
    const fs::path path = writeImportFile(transferFileOf({crafted, keyboardEntry}));
    const BatteryAlertsImporter importer(path, storage, registry);
    const auto stats = importer.prepareImport();
    ASSERT_EQ(stats.overridingConfigurations.size(), 1u);
    ASSERT_EQ(stats.validConfigurations.size(), 1u);

    // Taken just before finishing. The file's entries are dated 100, so an update time at or after
    // this moment can only have been set by the import.
    const Date before = Date::now();
    importer.finishImport(stats, BatteryAlertsImporter::ImportBehavior::keepExisting);
    auto list = storage->allConfigurations();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], stored) << "kept";
    EXPECT_EQ(list[1].target(), keyboardTarget()) << "the registry's target, not the file's";
    EXPECT_EQ(lowBatteryLevel(list[1], Battery::Position::main), 0.4);
    EXPECT_GE(list[1].updatedAt(), before);

    // The same results can be finished again. The keyboard is written a second time, yet the list
    // stays at two because it replaces its own configuration, and the buds keep their first place.
    importer.finishImport(stats, BatteryAlertsImporter::ImportBehavior::overrideExisting);
    list = storage->allConfigurations();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(lowBatteryLevel(list[0], Battery::Position::main), 0.7) << "replaced although the file's date is older";
    EXPECT_EQ(list[0].target(), budsTarget()) << "no identifier of the file is grafted on";
    EXPECT_GE(list[0].updatedAt(), before);

    // Empty results change nothing even when overriding: existing configurations are not cleared
    // to mirror the file.
    importer.finishImport(BatteryAlertsImportStats{}, BatteryAlertsImporter::ImportBehavior::overrideExisting);
    EXPECT_EQ(storage->allConfigurations(), list);
}

// Each exported device still has its stored configuration, so both entries come back as overriding
// and none as valid or unknown.
TEST_F(AlertTransferTest, ExportAndImportOnTheSameComputerOverridesEverything) {
    preference->setBatteryAlertConfigurations({makeConfiguration(budsTarget(), 0.2), makeConfiguration(keyboardTarget(), 0.3)});
    const auto exported = BatteryAlertsExporter(storage, registry).exportBatteryAlertsData();
    const auto stats = prepare(exported.data);
    EXPECT_EQ(stats.overridingConfigurations.size(), 2u);
    EXPECT_TRUE(stats.validConfigurations.empty());
    EXPECT_TRUE(stats.unknownDeviceConfigurations.empty());
    // The key is the file's entry and the value the registry's description. The exported name is
    // the custom one where there is one, and the description's name otherwise.
    for (const auto& [entry, description] : stats.overridingConfigurations) {
        EXPECT_EQ(entry.targetData.name, description.id == kTransferBudsID ? "Ann's Buds/Pro" : "Keyboard");
    }
}

// Older property lists pass through the same importer and sort into the same results, but hold
// only identifiers and records, so names and targets have to come from the registry.
TEST_F(AlertTransferTest, LegacyPropertyListsImportThroughTheSameEntry) {
    using namespace LegacyPlists;
    // Four records go in: buds, keyboard, phone and an unknown device. Only the first two can
    // become entries, as the phone has neither product identifier nor address.
    const auto legacyFile = [](double keyboardLevel, Form form) {
        return bytesOf(dict({{"modernConfigurations", dict({{kTransferBudsID, record(0.1)},
                                                            {kTransferKeyboardID, record(keyboardLevel)},
                                                            {kTransferPhoneID, record(0.2)},
                                                            {"unknown", record(0.4)}})}}),
                       form);
    };
    for (const Form form : {Form::xml, Form::binary}) {
        const auto stats = prepare(legacyFile(0.3, form));
        EXPECT_TRUE(stats.overridingConfigurations.empty());
        EXPECT_TRUE(stats.unknownDeviceConfigurations.empty()) << "unknown and incomplete devices go silently";
        ASSERT_EQ(stats.validConfigurations.size(), 2u);
        for (const auto& [entry, description] : stats.validConfigurations) {
            const bool isBuds = description.id == kTransferBudsID;
            EXPECT_EQ(entry.targetData.name, isBuds ? "Ann's Buds/Pro" : "Keyboard");
            EXPECT_EQ(entry.alertConfiguration.target(), isBuds ? budsTarget() : keyboardTarget());
            // The rule sits at the left bud for the keyboard too, because the same record helper
            // builds every device's settings.
            EXPECT_EQ(lowBatteryLevel(entry.alertConfiguration, Battery::Position::leftBud), isBuds ? 0.1 : 0.3);
        }
    }

    // A level that is not a finite number leaves its record out.
    const auto stats = prepare(legacyFile(std::nan(""), Form::binary));
    // One unusable record costs only itself: the buds' entry from the same file remains.
    ASSERT_EQ(stats.validConfigurations.size(), 1u);
    EXPECT_EQ(stats.validConfigurations.begin()->second, buds());

    // So does text that is not UTF-8, which no export could carry (XML
    // carries the bytes as they are; libplist's binary writer does not).
    {
        const Form form = Form::xml;
        // The byte FF never occurs in valid UTF-8. The letter after it must not be a hexadecimal
        // digit, or the escape would take it in as well.
        plist_t sound = dict({{"_0", dict({{"id", text("Pop")}, {"name", text("P\xFFp")}})}});
        plist_t settings = dict({{"sound", dict({{"sound", sound}})},
                                 {"dismissOption", dict({{"mode", dict({{"automatic", dict({})}})}, {"delay", real(4)}})}});
        // Only the keyboard's charged-alert style holds the bad name; the buds' record is sound
        // and shows that the rest of the file still imports.
        const auto withBadName = prepare(bytesOf(
            dict({{"modernConfigurations",
                   dict({{kTransferBudsID, record(0.1)},
                         {kTransferKeyboardID,
                          record(0.3, 2, {{"modernChargedAlertStyle", dict({{"visualStyle", integer(0)}, {"customSettings", settings}})}})}})}}),
            form));
        ASSERT_EQ(withBadName.validConfigurations.size(), 1u);
        EXPECT_EQ(withBadName.validConfigurations.begin()->second, buds());
    }

    const auto bytes = legacyFile(0.3, Form::xml);
    const BatteryAlertsImporter importer(writeImportFile(std::string(bytes.begin(), bytes.end())), storage, registry);
    // The storage was empty until here, so both entries are valid and are stored even though
    // existing ones are to be kept.
    importer.finishImport(importer.prepareImport(), BatteryAlertsImporter::ImportBehavior::keepExisting);
    EXPECT_EQ(storage->allConfigurations().size(), 2u);
}
