// The preferences' device operations over real suite files: removing every
// device, forgetting ignored ones, stats eligibility and unpairing the Host
// Swap peers.

#include "../SyncedPreferencesFixture.hpp"

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"

#include "testing/LogLines.hpp"

#include <gtest/gtest.h>

using PreferencesTesting::SyncedPreferencesTest;
using WexBase::Date;
using WexFoundation::DeviceDescription;
using WexFoundation::DeviceKind;

namespace {

DeviceDescription record(const std::string& id, DeviceKind kind = DeviceKind::accessory,
                         const std::optional<std::string>& address = std::nullopt) {
    DeviceDescription description;
    description.id = id;
    description.kind = kind;
    if (address) description.address = WexFoundation::WCBluetoothAddress(std::string_view(*address)).dataRepresentation();
    return description;
}

} // namespace

class PreferenceOperations : public SyncedPreferencesTest {
protected:
    PreferenceOperations() {
        prefs = makePreferences();
        // B is known by the alternate identifier B-ALT through its address.
        registry->descriptions = {record("A"), record("B", DeviceKind::accessory, "aa:bb:cc:dd:ee:02"), record("C")};
        registry->identifiersByAddress[*registry->descriptions[1].address] = {"B-ALT"};
        prefs->connectionCountsPerDeviceID().setWrappedValue({{"A", 1}, {"B", 2}, {"B-ALT", 2}, {"C", 3}});
        prefs->lastSeenDatePerDevice().setWrappedValue({{"A", Date{1}}, {"B-ALT", Date{2}}, {"C", Date{3}}});
        prefs->hostSpecificPeripheralIDs().setWrappedValue({{"HOST-aa:bb:cc:dd:ee:02", "ID"}});
    }
};

TEST_F(PreferenceOperations, RemoveAllDevicesForgetsCountsAndDatesButKeepsHostSpecificIDs) {
    prefs->removeAllDevices();
    EXPECT_TRUE(registry->descriptions.empty());
    EXPECT_TRUE(prefs->connectionCountsPerDeviceID().wrappedValue().empty());
    EXPECT_TRUE(prefs->lastSeenDatePerDevice().wrappedValue().empty());
    EXPECT_EQ(prefs->hostSpecificPeripheralIDs().wrappedValue().size(), 1u);
}

TEST_F(PreferenceOperations, DeletingIgnoredDescriptionsForgetsOnlyDevicesIgnoredDirectlyOrByAlternate) {
    {
        WexTesting::LogLines log;
        prefs->deleteDescriptionsForAllIgnoredDevices();
        EXPECT_TRUE(registry->removed.empty());
        EXPECT_TRUE(log.contains("Cleared data for 0 ignored device description(s)"));
    }
    registry->ignoredIdentifiers = {"A", "B-ALT", "GONE"};
    WexTesting::LogLines log;
    prefs->deleteDescriptionsForAllIgnoredDevices();
    EXPECT_EQ(registry->removed, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(prefs->connectionCountsPerDeviceID().wrappedValue(), (std::map<std::string, std::int64_t>{{"C", 3}}));
    EXPECT_EQ(prefs->lastSeenDatePerDevice().wrappedValue(), (std::map<std::string, Date>{{"C", Date{3}}}));
    EXPECT_EQ(registry->ignoredIdentifiers.size(), 3u);
    EXPECT_TRUE(log.contains("Cleared data for 2 ignored device description(s)"));
}

TEST_F(PreferenceOperations, StatsEligibilityAnswersWithTheFirstReasonThatApplies) {
    registry->descriptions.push_back(record("H", DeviceKind::headset));
    registry->ignoredIdentifiers = {"A", "B-ALT"};
    struct Case {
        std::string id;
        bool statsEnabled;
        bool headsetsOnly;
        std::optional<std::string> reason; // none: eligible
    };
    const std::vector<Case> cases{
        {"C", false, false, "stats collection is disabled globally"},
        {"A", true, false, "stats collection is disabled for device"},
        {"B", true, false, "ignored"},
        {"NONE", true, false, "couldn't find a device description"},
        {"C", true, true, "not a headset"},
        {"H", true, true, std::nullopt},
        {"C", true, false, std::nullopt},
    };
    for (const auto& test : cases) {
        prefs->isStatsCollectionEnabled().setWrappedValue(test.statsEnabled);
        standard->setValue(WexBase::Value(test.headsetsOnly), "WMDisableHeadsetCollectionForNonHeadsetDevices");
        WexTesting::LogLines log;
        EXPECT_EQ(prefs->isDeviceEligibleForStats(test.id), !test.reason) << test.id;
        std::vector<std::string> lines;
        for (const auto& line : log.lines()) {
            if (line.find("eligible") != std::string::npos) lines.push_back(line);
        }
        if (test.reason) {
            EXPECT_EQ(lines, (std::vector<std::string>{"Device with id " + test.id + " is not eligible for stats: " +
                                                       *test.reason}));
        } else {
            EXPECT_TRUE(lines.empty()) << test.id;
        }
    }
}

TEST_F(PreferenceOperations, UnpairingAllPeersEmptiesThePairedKeysAndKeepsTheSharedKey) {
    prefs->modifyPairedMultiHostKeys([](std::vector<WexCore::HostSwapPairedKey>& keys) {
        keys.push_back({"PEER", WexBase::Data{1, 2}, Date{5}, "key"});
        return true;
    });
    advance(5); // the first iCloud synchronisation settles, so the shared key can be made
    const auto shared = prefs->ensureSharedMultiHostKey();
    ASSERT_TRUE(shared);
    ASSERT_EQ(prefs->pairedMultiHostKeys().size(), 1u);
    prefs->unpairAllHostSwapPeers();
    EXPECT_TRUE(prefs->pairedMultiHostKeys().empty());
    EXPECT_EQ(prefs->sharedMultiHostKey(), shared);
}
