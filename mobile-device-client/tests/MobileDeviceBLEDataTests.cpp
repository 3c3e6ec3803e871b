/*
 * Checks the value type that holds what is known about a Bluetooth LE device: its initial state,
 * its two log texts, its equality and hash, and the names of the central states. The record tests
 * start from one fixed sample and change copies of it, so an expected text or a difference can be
 * traced to the field that was set.
 */
#include "mobile-device-client/LE/MobileDeviceBLEData.hpp"

#include "WexFoundation/Logging/DateFormats.hpp"

#include <gtest/gtest.h>

namespace WexIMDClient {
namespace {

using platform::bluetooth::le::CentralState;

// The inputs are constants, so two calls give equal records; the hash test ends by relying on
// that.
MobileDeviceBLEData sample() {
    return MobileDeviceBLEData::make(*WexBase::UUID::fromString("6B1D3E0A-1111-4222-8333-444455556666"),
                                     WexFoundation::WCBluetoothAddress("00:11:22:33:44:55"), WexBase::Date{7.0e8},
                                     "iPhone", {0x4C, 0x00, 0x10, 0x05});
}

TEST(MobileDeviceBLEData, NewRecordIsDiscoveredWithNothingRead) {
    const auto data = sample();
    EXPECT_EQ(data.id, data.peripheral);
    EXPECT_EQ(data.state, MobileDeviceBLEData::ConnectionState::discovered);
    // Both times come from the single date passed in, so a new record counts as last updated when
    // it was discovered.
    EXPECT_EQ(data.discoveryTime, data.updateTime);
    EXPECT_EQ(data.description(), "00:11:22:33:44:55 \"iPhone\" <nil> <nil>");
    EXPECT_EQ(data.summary(), "state=discovered,batteryLevel=<nil>,charging=false,batteryUpdatedAt=<nil>");
}

TEST(MobileDeviceBLEData, DescriptionAndSummaryShowWhatWasRead) {
    auto data = sample();
    data.model = "iPhone15,2";
    data.batteryLevel = 80;
    data.batteryUpdateTime = WexBase::Date{7.0e8 + 5};
    data.state = MobileDeviceBLEData::ConnectionState::connected;
    EXPECT_EQ(data.description(), "00:11:22:33:44:55 \"iPhone\" iPhone15,2 80%");
    // The date goes through the same formatter as the summary, which keeps the expectation
    // independent of the local time zone.
    EXPECT_EQ(data.summary(), "state=connected,batteryLevel=80,charging=false,batteryUpdatedAt=" +
                                  WexFoundation::formattedForLog(WexBase::Date{7.0e8 + 5}));
}

TEST(MobileDeviceBLEData, EveryFieldTakesPartInEqualityAndHash) {
    const auto base = sample();
    const std::hash<MobileDeviceBLEData> hash;
    std::vector<std::pair<const char*, MobileDeviceBLEData>> changed;
    // Changes one field of a copy, so a failure names the field that equality or the hash ignores.
    const auto with = [&](const char* name, auto change) {
        auto copy = base;
        change(copy);
        changed.emplace_back(name, copy);
    };
    with("updateTime", [](auto& d) { d.updateTime = WexBase::Date{7.0e8 + 1}; });
    // Reuses a date already in the record: a hash that mixed the two times carelessly could miss
    // it.
    with("batteryUpdateTime", [](auto& d) { d.batteryUpdateTime = d.updateTime; });
    with("name", [](auto& d) { d.name = "iPad"; });
    with("mfg", [](auto& d) { d.mfg.push_back(0); });
    with("state", [](auto& d) { d.state = MobileDeviceBLEData::ConnectionState::failed; });
    // An empty model and, below, a battery level of 0 are values that were read and must differ
    // from nothing read.
    with("model", [](auto& d) { d.model = ""; });
    with("batteryLevel", [](auto& d) { d.batteryLevel = 0; });
    with("batteryCharging", [](auto& d) { d.batteryCharging = true; });
    with("address", [](auto& d) { d.address = WexFoundation::WCBluetoothAddress("00:11:22:33:44:56"); });
    for (const auto& [name, copy] : changed) {
        EXPECT_NE(copy, base) << name;
        // Unequal values may share a hash in general; this can be demanded here because the inputs
        // are fixed.
        EXPECT_NE(hash(copy), hash(base)) << name;
    }
    EXPECT_EQ(hash(sample()), hash(base));
}

TEST(MobileDeviceBLEData, CentralStatesPrintTheirCaseNames) {
    // The last row has no case name, so its text carries the raw number instead.
    const std::pair<int, const char*> rows[] = {{0, "unknown"},      {1, "resetting"},  {2, "unsupported"},
                                                {3, "unauthorized"}, {4, "poweredOff"}, {5, "poweredOn"},
                                                {7, "unknown(7)"}};
    for (const auto& [raw, text] : rows) EXPECT_EQ(description(static_cast<CentralState>(raw)), text) << raw;
}

} // namespace
} // namespace WexIMDClient
