// Deleting ignored devices for good: the persistent registry reaches the
// preferences' counts, dates and battery alerts through the owner the
// preferences hand it, with every store real.

#include "RegistryPreferencesFixture.hpp"

#include "WexFoundation/Logging/tests/LogRecorder.hpp"

#include <gtest/gtest.h>

#include <utility>

using namespace PreferencesTesting;
using AlertStorageTesting::makeConfiguration;
using AlertStorageTesting::makeTarget;
using WexBase::Date;
using WexCore::SyncedPreferences;
using WexFoundation::DeviceCustomSFSymbol;
using WexFoundation::DeviceCustomSFSymbolConfiguration;
using WexFoundation::DeviceIconPart;

namespace {

// Matches a substring of whatever the recorder holds at the moment of the call, so a prefix on the
// log line does not matter and the order of lines is not checked.
bool logged(LogRecorder& log, const std::string& text) {
    const auto lines = log.lines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

class IgnoredDeviceDeletion : public RegistryPreferencesTest {
protected:
    // The hand-over happens in the constructor, so it is in place before a test body ignores or
    // deletes anything. Without it the registry has no route to the counts, dates and alerts
    // checked below.
    IgnoredDeviceDeletion() { devices->setDeviceDataOwner(prefs->deviceDataOwner()); }

    static DeviceCustomSFSymbolConfiguration icon() {
        DeviceCustomSFSymbolConfiguration configuration;
        configuration.set(DeviceIconPart::main, DeviceCustomSFSymbol{"headphones"});
        return configuration;
    }

    // Reduces the alerts to their identifier sets in stored order, so one comparison shows both
    // which alerts survive and that their order is kept. Addresses are left out.
    std::vector<std::set<std::string>> alertTargets() const {
        std::vector<std::set<std::string>> targets;
        for (const auto& configuration : prefs->batteryAlertConfigurations()) {
            targets.push_back(configuration.target().identifiers());
        }
        return targets;
    }
};

} // namespace

TEST_F(IgnoredDeviceDeletion, CountsEachRemovedDeviceOnce) {
    EXPECT_EQ(devices->countOfIgnoredDevicesWithDataToRemove(), 0);
    // The repeated X counts once: three entries, two devices.
    devices->setIgnoredDeviceIdentifiers({"X", "X", "Y"});
    EXPECT_EQ(devices->countOfIgnoredDevicesWithDataToRemove(), 2);

    // One removal marks the device under its identifier and its address's: still one device.
    devices->setIgnoredDeviceIdentifiers({});
    devices->setDeviceIdentifiersByAddress({{*first.address, {"FIRST-ALT"}}});
    // The address maps to FIRST-ALT, so this one call puts at least two identifiers on the ignored
    // list. The count has to join them through the address to arrive at 1.
    devices->setDeviceIgnored(true, first.id, first.address, true);
    EXPECT_GE(devices->ignoredDeviceIdentifiers().size(), 2u);
    EXPECT_EQ(devices->countOfIgnoredDevicesWithDataToRemove(), 1);
}

TEST_F(IgnoredDeviceDeletion, EmptyListOnlyLogs) {
    // A count for a device that is not ignored: it would vanish if an empty list were taken to
    // mean every device.
    prefs->connectionCountsPerDeviceID().setWrappedValue({{"FIRST", 1}});
    LogRecorder log("DeviceDescriptionsStorage");
    devices->permanentlyDeleteIgnoredDevices();
    EXPECT_TRUE(logged(log, "permanentlyDeleteIgnoredDevices()"));
    EXPECT_EQ(devices->devices().size(), 2u);
    EXPECT_EQ(prefs->connectionCountsPerDeviceID().wrappedValue().size(), 1u);
    EXPECT_TRUE(devices->ignoredDeviceIdentifiers().empty());
}

TEST_F(IgnoredDeviceDeletion, ForgetsDevicesWithAndWithoutADescriptionEverywhere) {
    // FIRST is also known as FIRST-ALT through its address; GONE has no description.
    devices->setDeviceIdentifiersByAddress({{*first.address, {"FIRST-ALT"}}});
    // The ignored list set below names GONE and FIRST but not FIRST-ALT, so the FIRST-ALT entries
    // go only if the deletion follows the address to the other identifier.
    devices->setCustomDeviceNames({{"FIRST", "Mine"}, {"FIRST-ALT", "Old"}, {"GONE", "Gone"}, {"SECOND", "Keep"}});
    devices->setCustomSFSymbolConfiguration(icon(), "GONE", std::nullopt);
    devices->setCustomSFSymbolConfiguration(icon(), "SECOND", std::nullopt);
    prefs->connectionCountsPerDeviceID().setWrappedValue({{"FIRST", 3}, {"FIRST-ALT", 3}, {"GONE", 1}, {"SECOND", 5}});
    // FIRST has no date of its own here; the alias alone carries one, which tests that path by
    // itself.
    prefs->lastSeenDatePerDevice().setWrappedValue({{"FIRST-ALT", Date{1}}, {"GONE", Date{2}}, {"SECOND", Date{3}}});
    prefs->setBatteryAlertConfigurations({
        makeConfiguration(makeTarget({"FIRST"}, "10:00:00:00:00:01")),
        makeConfiguration(makeTarget({"GONE"}, "20:00:00:00:00:09")),
        // GONE's address but none of its identifiers: deleting by identifier leaves it.
        makeConfiguration(makeTarget({"OTHER"}, "20:00:00:00:00:09")),
        makeConfiguration(makeTarget({"SECOND"}, "10:00:00:00:00:02")),
    });
    devices->setIgnoredDeviceIdentifiers({"GONE", "FIRST"});

    // Meanwhile "another process" ignores SECOND: it stays ignored, and keeps its data.
    bool ignoredMeanwhile = false;
    // The change has to land while the deletion is under way. Had SECOND been on the list from the
    // start, it would be deleted with the others.
    auto token = devices->observeDevices([&](const std::vector<WexFoundation::DeviceDescription>&) {
        // The flag is raised before the registry is changed, so a notification caused by that very
        // change returns here instead of recursing.
        if (std::exchange(ignoredMeanwhile, true)) return;
        devices->setDeviceIgnored(true, "SECOND", std::nullopt, true);
    });
    LogRecorder log("DeviceDescriptionsStorage");
    devices->permanentlyDeleteIgnoredDevices();
    token.cancel();

    // Stops the test on a wrong size, because the next line indexes the first element.
    ASSERT_EQ(devices->devices().size(), 1u);
    EXPECT_EQ(devices->devices()[0].id, "SECOND");
    EXPECT_EQ(devices->customDeviceNames(), (std::map<std::string, std::string>{{"SECOND", "Keep"}}));
    EXPECT_FALSE(devices->customSFSymbolConfiguration("GONE"));
    EXPECT_TRUE(devices->customSFSymbolConfiguration("SECOND"));
    EXPECT_EQ(prefs->connectionCountsPerDeviceID().wrappedValue(), (std::map<std::string, std::int64_t>{{"SECOND", 5}}));
    EXPECT_EQ(prefs->lastSeenDatePerDevice().wrappedValue(), (std::map<std::string, Date>{{"SECOND", Date{3}}}));
    // Of the four alerts FIRST and GONE go; the other two keep their order.
    EXPECT_EQ(alertTargets(), (std::vector<std::set<std::string>>{{"OTHER"}, {"SECOND"}}));
    // If the observer had not run, the checks on SECOND below would prove nothing about a change
    // made during the deletion.
    ASSERT_TRUE(ignoredMeanwhile);
    const auto stillIgnored = devices->ignoredDeviceIdentifiers();
    // Clearing the whole list at the end would lose SECOND; only the handled identifiers may leave
    // it, and SECOND must not appear twice either.
    EXPECT_EQ(std::count(stillIgnored.begin(), stillIgnored.end(), "SECOND"), 1);
    for (const char* handled : {"GONE", "FIRST"}) EXPECT_EQ(std::count(stillIgnored.begin(), stillIgnored.end(), handled), 0);
    // GONE has no description and is reported, yet its data went all the same. FIRST has one, so
    // no such line may name it.
    EXPECT_TRUE(logged(log, "Couldn't find description for GONE, removing associated data anyway"));
    EXPECT_FALSE(logged(log, "Couldn't find description for FIRST"));
}
