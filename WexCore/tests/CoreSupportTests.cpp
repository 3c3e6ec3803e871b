// The core framework's shared pieces: the system-state log filter, the
// app-group Library folder and its private fallback, the device-event
// consumer's wants.

#include "WexCore/Preferences/AppGroupLibrary.hpp"
#include "WexCore/Preferences/CoreDiskLog.hpp"
#include "WexCore/Preferences/WexService.hpp"

#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

using namespace WexCore;
namespace fs = std::filesystem;

namespace {

// A service whose wanted kinds and changes are plain fields, so one test can alter them between
// checks without a new class for each combination.
struct HeadsetRSSIService : WexService {
    std::set<WexFoundation::DeviceKind> kinds;
    DeviceChanges changes;
    std::set<WexFoundation::DeviceKind> subscribedToDeviceKinds() const override {
        // An empty set means "ask the base class", which lets the test see the default answer. It
        // follows that this type cannot express wanting no kinds at all.
        return kinds.empty() ? WexService::subscribedToDeviceKinds() : kinds;
    }
    DeviceChanges subscribedToChanges() const override { return changes; }
    // Declaring this overload hides the base class's other deviceFound overloads, and the using
    // declaration below brings them back so that the test can call the one with a scan source.
    void deviceFound(const WexFoundation::Device&) override { ++found; }
    void deviceChanged(const WexFoundation::Device&, const WexFoundation::Device&, const DeviceChanges&) override {}
    void deviceLost(const WexFoundation::Device&) override {}
    using WexService::deviceFound;
    int found = 0;
};

WexFoundation::Device deviceOfKind(WexFoundation::DeviceKind kind) {
    WexFoundation::Device device;
    device.kind = kind;
    return device;
}

} // namespace

TEST(CoreDiskLog, SystemStateLinesPassOnlyInTheHelper) {
    EXPECT_EQ(CoreDiskLog::systemStateFilter(true, "sleeping"), "sleeping");
    EXPECT_EQ(CoreDiskLog::systemStateFilter(false, "sleeping"), std::nullopt);
    EXPECT_EQ(CoreDiskLog::systemState().category(), "SystemState");
    EXPECT_EQ(CoreDiskLog::batteryAlertsWexCore().logFileName(), "BatteryAlerts.log");
    EXPECT_EQ(CoreDiskLog::prefs().category(), "SyncedPreferences");
    // Compared with another log instead of a literal, so the check does not depend on the build's
    // identifier.
    EXPECT_EQ(CoreDiskLog::prefs().subsystem(), CoreDiskLog::bluetooth().subsystem());
    EXPECT_EQ(CoreDiskLog::prefs().maxLogFileSize(), 10'000'000);
}

TEST(AppGroupLibrary, ExistingLibraryIsUsedAndKeptForTheProcess) {
    WexTesting::TemporaryFolder home;
    WexTesting::ScopedEnvironment environment;
    // Must come before the first appGroupLibraryURL call, because the answer is kept from then on
    // and a later change of the variable would have no effect.
    environment.set("WEXLO_HOME", home.path().string());
    const fs::path library = appGroupLibraryURL();
    EXPECT_EQ(library.filename(), "Library");
    EXPECT_TRUE(fs::is_directory(library));
    // rfind with position 0 can match only at the start, so a result of 0 means the path begins
    // with the temporary home.
    EXPECT_EQ(library.string().rfind(home.path().string(), 0), 0u);
    fs::remove_all(library);
    EXPECT_EQ(appGroupLibraryURL(), library); // worked out once, not again
}

TEST(AppGroupLibrary, FolderThatCannotBeMadeFallsBackToThePrivateTemporaryFolder) {
    WexTesting::TemporaryFolder home;
    WexTesting::ScopedEnvironment environment;
    environment.set("WEXLO_HOME", home.path().string());
    // The data folder is a file: no container folder can be made below it.
    { std::ofstream(home.path() / "data") << "x"; }
    // Creating a folder below a regular file fails, which forces the fallback.
    const fs::path library = appGroupLibraryURL();
    EXPECT_EQ(library, temporaryURL());
    struct stat info {};
    // lstat describes the item at the path itself; with stat, a symbolic link there would be
    // judged by its target.
    ASSERT_EQ(::lstat(temporaryURL().c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, ::geteuid());
    // The mask keeps the group and other permission bits: mode 0700 leaves 0, while 0755 would
    // leave 055 and fail.
    EXPECT_EQ(info.st_mode & 0077, 0u);
}

TEST(WexService, WantsOnlyItsKindsAndChanges) {
    HeadsetRSSIService service;
    EXPECT_TRUE(service.wantsDevice(deviceOfKind(WexFoundation::DeviceKind::mobile))); // every kind by default
    service.kinds = {WexFoundation::DeviceKind::headset};
    EXPECT_TRUE(service.wantsDevice(deviceOfKind(WexFoundation::DeviceKind::headset)));
    EXPECT_FALSE(service.wantsDevice(deviceOfKind(WexFoundation::DeviceKind::mobile)));
    // With no changes wanted, even the full set overlaps with nothing. Once rssi is wanted, all
    // passes because it contains rssi, while advertisementData alone does not.
    EXPECT_FALSE(service.wantsDeviceChanged(DeviceChanges::all));
    service.changes = DeviceChanges::rssi;
    EXPECT_TRUE(service.wantsDeviceChanged(DeviceChanges::all));
    EXPECT_FALSE(service.wantsDeviceChanged(DeviceChanges::advertisementData));
    service.deviceFound(deviceOfKind(WexFoundation::DeviceKind::headset), HeadsetScanSource::bleScan);
    EXPECT_EQ(service.found, 1);
}
