/*
 * Checks the one-time move of battery alerts from an old property list file into the current
 * store. Activating a storage that was given the migration runs it: the file is backed up, its
 * records are converted and stored, a flag is set and the file is deleted. Records whose device
 * cannot be resolved yet stay in the file for a later run. Runs share their state through the
 * defaults and the files, so a test can repeat a run, or kill one in a child process, and look at
 * what the next one makes of it.
 */
#include "BatteryAlertStorageFixture.hpp"
#include "LegacyPlistFixtures.hpp"

#include "WexCore/BatteryAlerts/BackupFiles.hpp"
#include "WexCore/BatteryAlerts/Pre25BatteryAlertsMigration.hpp"
#include "WexCore/Preferences/AppGroupLibrary.hpp"

#include "testing/ScopedEnvironment.hpp"

#include "platform/paths/Paths.hpp"
#include "platform/posix/AtomicFile.hpp"
#include "platform/posix/FileDescriptor.hpp"
#include "testing/ConfirmedWriters.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>

using namespace AlertStorageTesting;
using WexCore::Pre25BatteryAlertsMigration;
namespace fs = std::filesystem;

namespace {

WexFoundation::Data migrationFileBytes(const fs::path& path) {
    return platform::posix::FileDescriptor::open(path, O_RDONLY).readAll();
}

// Sorted, because a directory is listed in no particular order and the tests compare whole lists.
// A missing folder gives an empty list, since with an error code the iterator simply starts at its
// end.
std::vector<std::string> migrationFolderNames(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

class LegacyMigrationTest : public BatteryAlertStorageTest {
protected:
    LegacyMigrationTest() {
        // The parent's home in a child process, so both see the same files.
        environment_.set("WEXLO_HOME", (root() / "home").string());
        // Only these two devices can be resolved; "unknown" is left out until a test adds it.
        resolver->targets = {{"dev-1", makeTarget({"dev-1"})}, {"dev-2", makeTarget({"dev-2"})}};
    }

    fs::path legacyFile() const { return WexCore::appGroupLibraryURL() / "SyncedPlists" / "BatteryAlerts.plist"; }
    fs::path backups() const { return WexCore::backupsDirectoryURL(); }

    // Creates the folder if needed and replaces the whole file, so a test may call it again to
    // swap the contents.
    void writeLegacy(const WexFoundation::Data& bytes) {
        fs::create_directories(legacyFile().parent_path());
        platform::posix::AtomicFile::replace(legacyFile(), bytes);
    }
    // Unlike the two-device file, this one is XML and uses the "modernConfigurations" key; the
    // other is binary and uses "configurations". Between them the tests read both forms and both
    // keys.
    WexFoundation::Data threeDeviceFile() {
        using namespace LegacyPlists;
        return bytesOf(dict({{"modernConfigurations", dict({{"dev-1", record(0.1)}, {"unknown", record(0.2)}, {"dev-2", record(0.3)}})}}),
                       Form::xml);
    }
    WexFoundation::Data twoDeviceFile() {
        using namespace LegacyPlists;
        return bytesOf(dict({{"configurations", dict({{"dev-1", record(0.1)}, {"dev-2", record(0.3)}})}}), Form::binary);
    }

    // Gives a new object for each run, so nothing is carried over in memory from the run before.
    // The hook is told of each step and is empty unless a test wants to stop there.
    std::shared_ptr<Pre25BatteryAlertsMigration> makeMigration(std::function<void(Pre25BatteryAlertsMigration::Step)> hook = {}) {
        return std::make_shared<Pre25BatteryAlertsMigration>(
            Pre25BatteryAlertsMigration::Options{.groupDefaults = group.get(), .stepHook = std::move(hook)});
    }
    void activateWithMigration() { makeStorage({makeMigration()})->activate(); }

    // A key that was never written reads as false, here and for the pending mark.
    bool ranFlag() { return group->boolForKey(Pre25BatteryAlertsMigration::ranDefaultsKey).value_or(false); }
    bool pendingMark() { return group->boolForKey(Pre25BatteryAlertsMigration::pendingDefaultsKey).value_or(false); }
    // Puts the identifiers of all stored alerts into one set. A device stored twice would not show
    // here, which is why some tests also compare the number of configurations.
    std::set<std::string> storedDevices() {
        std::set<std::string> devices;
        for (const auto& configuration : preference->batteryAlertConfigurations()) {
            for (const auto& identifier : configuration.target().identifiers()) devices.insert(identifier);
        }
        return devices;
    }

private:
    WexTesting::ScopedEnvironment environment_;
};

TEST_F(LegacyMigrationTest, NeedsToRunFollowsTheFlagAndTheFile) {
    // Three states in turn: no file, nothing to do; a file without the flag, work to do; a file
    // with the flag, nothing to do again.
    EXPECT_FALSE(makeMigration()->needsToRun());
    writeLegacy(twoDeviceFile());
    EXPECT_TRUE(makeMigration()->needsToRun());
    group->setValue(WexFoundation::Value(true), std::string(Pre25BatteryAlertsMigration::ranDefaultsKey));
    EXPECT_FALSE(makeMigration()->needsToRun());
    activateWithMigration();
    EXPECT_TRUE(fs::exists(legacyFile())) << "a done flag leaves the file untouched";
    EXPECT_TRUE(storedDevices().empty());
}

TEST_F(LegacyMigrationTest, UnknownDevicesWaitForALaterRun) {
    const auto original = threeDeviceFile();
    writeLegacy(original);
    activateWithMigration();
    EXPECT_EQ(storedDevices(), (std::set<std::string>{"dev-1", "dev-2"}));
    EXPECT_FALSE(ranFlag());
    EXPECT_TRUE(pendingMark());
    // The backup has all three records although the file itself was cut down to one, so it must
    // have been taken before the rewrite.
    EXPECT_EQ(migrationFileBytes(backups() / "BatteryAlerts.plist"), original);
    const auto rest = WexCore::BatteryAlertStorageContainerForMigrationOnly::fromPropertyList(migrationFileBytes(legacyFile()));
    ASSERT_EQ(rest.modernConfigurations.size(), 1u);
    EXPECT_TRUE(rest.modernConfigurations.contains("unknown"));

    // Still unknown: the list is not empty, but the run goes on and adds nothing twice.
    activateWithMigration();
    EXPECT_EQ(preference->batteryAlertConfigurations().size(), 2u);

    // Once the device resolves, its record is stored beside the other two, and with nothing left
    // to wait for the flag is set, the mark cleared and the file deleted.
    resolver->targets.emplace("unknown", makeTarget({"unknown"}));
    activateWithMigration();
    EXPECT_EQ(storedDevices(), (std::set<std::string>{"dev-1", "dev-2", "unknown"}));
    EXPECT_EQ(preference->batteryAlertConfigurations().size(), 3u);
    EXPECT_TRUE(ranFlag());
    EXPECT_FALSE(pendingMark());
    EXPECT_FALSE(fs::exists(legacyFile()));
    // Three runs leave two backups, because the file had two different contents: the original, and
    // the remainder with just "unknown".
    EXPECT_EQ(migrationFolderNames(backups()), (std::vector<std::string>{"BatteryAlerts-2.plist", "BatteryAlerts.plist"}));
}

// With no records there is nothing to wait for, so the first run already counts as complete, yet
// the file is still backed up before it goes.
TEST_F(LegacyMigrationTest, EmptyFileIsBackedUpFlaggedAndDeleted) {
    writeLegacy(LegacyPlists::bytesOf(LegacyPlists::dict({}), LegacyPlists::Form::xml));
    activateWithMigration();
    EXPECT_TRUE(ranFlag());
    EXPECT_FALSE(fs::exists(legacyFile()));
    EXPECT_TRUE(fs::exists(backups() / "BatteryAlerts.plist"));
    // The mask keeps the nine permission bits, so this holds when the owner has full access and
    // group and others have none.
    EXPECT_EQ(fs::status(backups()).permissions() & fs::perms::all, fs::perms::owner_all);
    // Shows that the home set in the constructor is in use and the backups stay inside the test's
    // own folder.
    EXPECT_TRUE(backups().string().starts_with((root() / "home").string()));
}

TEST_F(LegacyMigrationTest, ATakenBackupNameDoesNotKeepTheFileForever) {
    fs::create_directories(backups());
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // migration looks at the name.
    std::ofstream(backups() / "BatteryAlerts.plist") << "another file";
    writeLegacy(twoDeviceFile());
    activateWithMigration();
    EXPECT_TRUE(ranFlag());
    EXPECT_FALSE(fs::exists(legacyFile()));
    // The name was taken by other contents, so the backup moves on to the next number and the run
    // can still finish.
    EXPECT_EQ(migrationFileBytes(backups() / "BatteryAlerts-2.plist"), twoDeviceFile());
    EXPECT_EQ(storedDevices(), (std::set<std::string>{"dev-1", "dev-2"}));
}

TEST_F(LegacyMigrationTest, UnreadableFileFailsAndKeepsEverything) {
    const std::string text = "plain text";
    writeLegacy(WexFoundation::Data(text.begin(), text.end()));
    activateWithMigration();
    activateWithMigration();
    // A failed run is not marked as done, which is what lets the repaired file below be migrated.
    EXPECT_FALSE(ranFlag());
    EXPECT_TRUE(fs::exists(legacyFile()));
    EXPECT_EQ(migrationFolderNames(backups()), std::vector<std::string>{"BatteryAlerts.plist"})
        << "a second failing run finds its own backup";

    // Fixed later (the same name, other contents): migrated, and the file goes.
    writeLegacy(twoDeviceFile());
    activateWithMigration();
    EXPECT_TRUE(ranFlag());
    EXPECT_FALSE(fs::exists(legacyFile()));
}

TEST_F(LegacyMigrationTest, SymbolicLinksAreNotFollowed) {
    writeLegacy(twoDeviceFile());
    fs::create_directories(backups());
    // The link points at a file that does not exist. A plain existence check follows links and
    // would call this name free; the backup has to treat it as taken and use "-2".
    fs::create_symlink(root() / "elsewhere.plist", backups() / "BatteryAlerts.plist");
    activateWithMigration();
    EXPECT_FALSE(fs::exists(root() / "elsewhere.plist")) << "nothing is written through the link";
    EXPECT_TRUE(fs::exists(backups() / "BatteryAlerts-2.plist"));
    EXPECT_THROW(WexCore::createBackup(backups() / "BatteryAlerts.plist", root()), WexFoundation::Error);
}

// Child half of ACrashBetweenAnyTwoStepsLosesNothing: dies at the step named
// by WEXLO_ALERT_CRASH_STEP.
TEST_F(LegacyMigrationTest, ChildDiesAtAStep) {
    if (!isChild()) GTEST_SKIP() << "runs only as a child";
    // The parent passes the step as its enum number, the same number the hook compares with.
    const int crashStep = std::atoi(std::getenv("WEXLO_ALERT_CRASH_STEP"));
    makeStorage({makeMigration([crashStep](Pre25BatteryAlertsMigration::Step step) {
        // SIGKILL cannot be caught, so no destructor or clean-up runs and the files and defaults
        // stay as they were at that step. If the step is not reached, the child ends normally and
        // the parent notices.
        if (static_cast<int>(step) == crashStep) std::raise(SIGKILL);
    })})->activate();
    // Ends without exit handlers: the store's watcher thread may still be
    // delivering, and must not meet statics that exit has taken apart.
    WexTesting::endWriter(::testing::Test::HasFailure());
}

TEST_F(LegacyMigrationTest, ACrashBetweenAnyTwoStepsLosesNothing) {
    using Step = Pre25BatteryAlertsMigration::Step;
    for (const Step step : {Step::backedUp, Step::converted, Step::stored, Step::flagged}) {
        const int number = static_cast<int>(step);
        SCOPED_TRACE(number);
        // An empty value removes the key. All passes share one fixture, so the stored alerts, the
        // flag and the mark of the last pass must go, or the next would start with its work
        // already done.
        group->setValues({{"ba", std::nullopt},
                          {std::string(Pre25BatteryAlertsMigration::ranDefaultsKey), std::nullopt},
                          {std::string(Pre25BatteryAlertsMigration::pendingDefaultsKey), std::nullopt}});
        // The alerts are cleared from the cloud store too, so that they cannot come back from
        // there.
        cloud->removeValue("ba");
        fs::remove_all(backups());
        writeLegacy(twoDeviceFile());

        const auto status = runChild("LegacyMigrationTest.ChildDiesAtAStep", {"WEXLO_ALERT_CRASH_STEP=" + std::to_string(number)});
        EXPECT_TRUE(status.signalled()) << "the child did not reach its step";

        // The parent now runs the migration over whatever the child left, and the result has to be
        // the same for every step.
        activateWithMigration();
        // Dying after the alerts were stored is the case where a repeat could add them again; that
        // would give 4 here, while the set below would look the same.
        EXPECT_EQ(preference->batteryAlertConfigurations().size(), 2u);
        EXPECT_EQ(storedDevices(), (std::set<std::string>{"dev-1", "dev-2"}));
        EXPECT_TRUE(ranFlag());
        EXPECT_FALSE(fs::exists(legacyFile()));
        // The first backup name still holds the original bytes, whether the child or the parent
        // wrote it.
        EXPECT_EQ(migrationFileBytes(backups() / "BatteryAlerts.plist"), twoDeviceFile());
    }
}
