// This computer's device record: reading power-source descriptions, the
// battery it shows, its colour code, its identifier and its keyed form.

#include "WexCore/Host/HostDevice.hpp"
#include "WexCore/Host/PowerSourceDataReading.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "platform/defaults/Defaults.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <limits>

namespace WexCore {
namespace {

using WexBase::Value;
using WexFoundation::Battery;
using WexFoundation::PowerSourceData;

// Follows a power-source description on its way to the battery shown for this computer:
// initPowerSourceData turns the dictionary into data, into nothing, or into a
// PowerSourceDataError, and makeHostBattery turns the data into a battery or nothing. HostDevice
// then carries that data into its keyed form and its device form. The tests start from one valid
// description, which battery() overlays with the given keys and without() strips of one. The rest
// covers the colour parser and the host identifier, which comes from the machine if there is one
// and otherwise from a fallback kept in a defaults suite that several processes can share.
Value::Dictionary battery(std::initializer_list<std::pair<std::string, Value>> extra) {
    Value::Dictionary description{{"Is Present", true},
                                  {"Type", "InternalBattery"},
                                  {"Power Source State", "Battery Power"},
                                  {"Max Capacity", std::int64_t{100}},
                                  {"Current Capacity", std::int64_t{40}}};
    for (const auto& [key, value] : extra) description.set(key, value);
    return description;
}

// Takes the description by value, so the caller's copy keeps the key and calls can be nested to
// drop several.
Value::Dictionary without(Value::Dictionary description, const std::string& key) {
    description.remove(key);
    return description;
}

TEST(PowerSourceDataReading, RequiredKeysAndEnumeratedTextsFailByName) {
    // Each case spoils one key of the valid description, so the expected text can name only that
    // key. A missing key and a value of the wrong kind share one message, while an unknown text is
    // quoted in another.
    const struct {
        const char* name;
        Value::Dictionary description;
        const char* error;
    } cases[] = {
        {"no Type", without(battery({}), "Type"), "Missing or invalid value for required IOPS key \"Type\""},
        {"Type of another kind", battery({{"Type", std::int64_t{1}}}),
         "Missing or invalid value for required IOPS key \"Type\""},
        {"unknown Type", battery({{"Type", "Accessory Source"}}),
         "Invalid value \"Accessory Source\" for IOPS key \"Type\""},
        {"unknown state", battery({{"Power Source State", "Solar"}}),
         "Invalid value \"Solar\" for IOPS key \"Power Source State\""},
        {"no maximum", without(battery({}), "Max Capacity"),
         "Missing or invalid value for required IOPS key \"Max Capacity\""},
        {"current as text", battery({{"Current Capacity", "40"}}),
         "Missing or invalid value for required IOPS key \"Current Capacity\""},
    };
    for (const auto& c : cases) {
        try {
            initPowerSourceData(c.description, nullptr, false);
            // Reached only if nothing was thrown, since a case that returns normally would
            // otherwise pass unnoticed.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const PowerSourceDataError& error) {
            EXPECT_EQ(error.errorDescription(), c.error) << c.name;
        }
    }
    // A source that is not present is an ordinary empty result, not an error.
    EXPECT_EQ(initPowerSourceData(battery({{"Is Present", false}}), nullptr, false), std::nullopt);
    // "Type" is missing as well, which would throw if the presence check did not come first.
    EXPECT_EQ(initPowerSourceData(without(without(battery({}), "Is Present"), "Type"), nullptr, false), std::nullopt)
        << "no \"Is Present\": no source, before any required key";
}

TEST(PowerSourceDataReading, BatteriesAsTheHostShowsThem) {
    using TR = Battery::TimeRemaining;
    const struct {
        const char* name;
        Value::Dictionary description;
        bool showUPS;
        Battery::ChargeState chargeState;
        // Expected in the battery's hostStatistics, not in its own timeRemaining, which stays
        // empty in these cases. An estimate must fit the state: 95 minutes to empty counts on
        // battery but is dropped on AC power, and 0 minutes gives no estimate.
        std::optional<TR> timeRemaining;
        // Current over maximum capacity, 40 / 100 = 0.4; a maximum of 0 has to give 0.0 instead of
        // a division by zero.
        double level;
    } cases[] = {
        {"AC not charging ignores a time to empty",
         battery({{"Power Source State", "AC Power"}, {"Time to Empty", std::int64_t{95}}}), false,
         Battery::ChargeState::powerAdapter, std::nullopt, 0.4},
        {"on battery, 0 minutes", battery({{"Time to Empty", std::int64_t{0}}}), false,
         Battery::ChargeState::discharging, std::nullopt, 0.4},
        {"on battery, 95 minutes", battery({{"Time to Empty", std::int64_t{95}}}), false,
         Battery::ChargeState::discharging, TR::discharge(95), 0.4},
        {"charging, 30 minutes to full",
         battery({{"Power Source State", "AC Power"}, {"Is Charging", true}, {"Time to Full Charge", std::int64_t{30}}}),
         false, Battery::ChargeState::charging, TR::charge(30), 0.4},
        {"optimised charging", battery({{"Power Source State", "AC Power"}, {"Optimized Battery Charging Engaged", true}}),
         false, Battery::ChargeState::smartChargingEngaged, std::nullopt, 0.4},
        {"offline", battery({{"Power Source State", "Off Line"}}), false, Battery::ChargeState::discharging,
         std::nullopt, 0.4},
        {"maximum capacity 0", battery({{"Max Capacity", std::int64_t{0}}}), false,
         Battery::ChargeState::discharging, std::nullopt, 0.0},
        {"UPS with the switch", battery({{"Type", "UPS"}}), true, Battery::ChargeState::discharging, std::nullopt, 0.4},
    };
    for (const auto& c : cases) {
        // Low power mode is on in all cases, so the check on specialPowerState below also shows
        // that it does not depend on the charge state.
        const auto data = initPowerSourceData(c.description, nullptr, true);
        const auto made = makeHostBattery(data, c.showUPS);
        ASSERT_TRUE(made) << c.name;
        EXPECT_EQ(made->position(), Battery::Position::main) << c.name;
        EXPECT_DOUBLE_EQ(made->level(), c.level) << c.name;
        EXPECT_EQ(made->chargeState, c.chargeState) << c.name;
        EXPECT_EQ(made->specialPowerState, Battery::SpecialPowerState::lowPowerMode) << c.name;
        ASSERT_TRUE(made->hostStatistics) << c.name;
        // The battery keeps the data it was made from, so that nothing read from the source is
        // lost.
        EXPECT_EQ(made->hostStatistics->powerSourceData, *data) << c.name;
        EXPECT_EQ(made->hostStatistics->timeRemaining, c.timeRemaining) << c.name;
        EXPECT_EQ(made->timeRemaining, std::nullopt) << c.name;
    }
    // The same UPS description gave a battery in the table above, where the switch was on; here
    // only the switch differs.
    const auto ups = initPowerSourceData(battery({{"Type", "UPS"}}), nullptr, false);
    EXPECT_EQ(makeHostBattery(ups, false), std::nullopt) << "a UPS is shown only with the switch";
    EXPECT_EQ(makeHostBattery(std::nullopt, true), std::nullopt);
}

TEST(PowerSourceDataReading, OptionalKeysAndAdapterDetails) {
    const Value::Dictionary adapter{{"Name", "USB-C"}, {"Current", std::int64_t{3000}}, {"Watts", std::int64_t{65}},
                                    {"Voltage", std::int64_t{20000}}, {"Model", "A1"}, {"FwVersion", "1.2"}};
    // The adapter comes as a separate dictionary behind a pointer, and the other tests pass null
    // for a host without one.
    const auto data = initPowerSourceData(battery({{"BatteryHealth", "Fair"},
                                                   {"BatteryHealthCondition", "Check Battery"},
                                                   {"Hardware Serial Number", "S1"},
                                                   {"DesignCapacity", std::int64_t{5000}}}),
                                          &adapter, false);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->health, PowerSourceData::BatteryHealth::fair);
    EXPECT_EQ(data->healthCondition, PowerSourceData::BatteryHealthCondition::checkBattery);
    EXPECT_EQ(data->serialNumber, "S1");
    EXPECT_EQ(data->designCapacity, 5000);
    ASSERT_TRUE(data->adapterInfo);
    EXPECT_EQ(data->adapterInfo->watts, 65);
    EXPECT_EQ(data->adapterInfo->firmwareVersion, "1.2");
    // The adapter dictionary has no manufacturer, which leaves just that field empty.
    EXPECT_EQ(data->adapterInfo->manufacturer, std::nullopt);

    auto incomplete = adapter;
    // Without "Watts" the whole adapterInfo is dropped, but the battery data is still returned.
    incomplete.remove("Watts");
    // An unknown health text becomes an empty field, whereas an unknown "Type" or "Power Source
    // State" throws.
    const auto withoutAdapter = initPowerSourceData(battery({{"BatteryHealth", "Excellent"}}), &incomplete, false);
    EXPECT_EQ(withoutAdapter->adapterInfo, std::nullopt);
    EXPECT_EQ(withoutAdapter->health, std::nullopt);
}

TEST(HostDevice, EnclosureColorTexts) {
    // The whole text must be a decimal number with an optional sign that fits in 64 bits;
    // everything else gives 0. So "1a" is not read as 1, a leading space is refused, and
    // 9223372036854775808, one above the maximum, gives 0 instead of being clamped.
    const struct {
        std::optional<std::string> text;
        std::int64_t code;
    } cases[] = {
        {"12", 12}, {"+5", 5}, {"-7", -7}, {"1a", 0}, {"", 0}, {std::nullopt, 0}, {"+", 0}, {" 3", 0},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()}, {"9223372036854775808", 0},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& c : cases) EXPECT_EQ(enclosureColorCode(c.text), c.code) << c.text.value_or("(none)");
}

// Has no power data, so tests can add it and compare with a fresh sample.
HostDevice sampleHost() {
    return HostDevice{"ID1", "Desk", "Laptop", "Model1", 3, WexFoundation::WCBluetoothAddress::invalid(), std::nullopt};
}

TEST(HostDevice, KeyedFormWritesPowerDataOnlyWhenPresent) {
    auto host = sampleHost();
    const auto value = WexFoundation::Coding::toValue(host);
    ASSERT_TRUE(value.dictionaryValue());
    // The key has to be absent, not present with an empty value.
    EXPECT_EQ(value.dictionaryValue()->find("powerData"), nullptr);
    EXPECT_EQ(WexFoundation::Coding::fromValue<HostDevice>(value), host);

    host.powerData = initPowerSourceData(battery({}), nullptr, false);
    EXPECT_EQ(WexFoundation::Coding::fromValue<HostDevice>(WexFoundation::Coding::toValue(host)), host);
    // Power data takes part in equality; the two hosts differ in nothing else.
    EXPECT_NE(host, sampleHost());
}

TEST(HostDevice, DeviceFormAndUPS) {
    auto host = sampleHost();
    auto device = host.makeDevice();
    EXPECT_EQ(device.kind, WexFoundation::DeviceKind::host);
    EXPECT_EQ(device.id, "ID1");
    EXPECT_EQ(device.name, "Desk");
    EXPECT_EQ(device.brand, "Dovez");
    EXPECT_TRUE(device.isPaired);
    // Without power data the device has no batteries; the same host gets one below, once the data
    // is set.
    EXPECT_TRUE(device.batteries.empty());
    EXPECT_EQ(device.address, WexFoundation::WCBluetoothAddress::invalid().dataRepresentation());

    host.powerData = initPowerSourceData(battery({}), nullptr, false);
    device = host.makeDevice();
    ASSERT_EQ(device.batteries.size(), 1u);
    EXPECT_FALSE(batteryIsUPS(device));
    // makeHostBattery is called with the switch on, because with it off a UPS gives nothing and
    // the dereference would be invalid.
    device.batteries = {*makeHostBattery(initPowerSourceData(battery({{"Type", "UPS"}}), nullptr, false), true)};
    EXPECT_TRUE(batteryIsUPS(device));
    // The battery is still the UPS, but the answer also depends on the device being a host.
    device.kind = WexFoundation::DeviceKind::headset;
    EXPECT_FALSE(batteryIsUPS(device));
}

TEST(HostDevice, MachineIdentifierWinsOverTheFallback) {
    WexTesting::TemporaryFolder folder;
    const auto suite = platform::defaults::Defaults::open("group", folder.path());
    // An identifier passed in is returned unchanged and the suite is left alone.
    EXPECT_EQ(hostSerialNumber(std::string("0A1B2C3D-0000-4000-8000-000000000001"), *suite),
              "0A1B2C3D-0000-4000-8000-000000000001");
    EXPECT_FALSE(suite->value("FallbackHostDeviceID")) << "nothing stored while the machine has an ID";
    const auto id = appSpecificMachineID();
    // The machine running the test may have no identifier, in which case there is nothing to
    // compare.
    if (id) {
        // The length of a UUID in text form: 32 hexadecimal digits and 4 hyphens.
        EXPECT_EQ(id->size(), 36u);
        EXPECT_EQ(*id, *appSpecificMachineID()) << "stable";
        EXPECT_EQ(id->find_first_of("abcdef"), std::string::npos) << "upper case";
    }
}

// Processes starting together store one fallback identifier and all use it;
// removing it makes the next one new.
TEST(HostDevice, ProcessesStartingTogetherShareOneFallbackIdentifier) {
    WexTesting::TemporaryFolder folder;
    // The gate holds both children at a read until the parent closes the write end, so that they
    // ask for the identifier at nearly the same moment; results brings their answers back.
    int gate[2];
    int results[2];
    ASSERT_EQ(::pipe(gate), 0);
    ASSERT_EQ(::pipe(results), 0);
    std::vector<pid_t> children;
    for (int index = 0; index < 2; ++index) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(gate[1]);
            // The child has closed its own copy of the gate's write end first. While a copy stays
            // open the read keeps waiting, so holding on to it would leave the child blocked for
            // good.
            char ignored;
            (void)::read(gate[0], &ignored, 1);
            // Each child opens the suite itself, as separate programs would. The answer is 36
            // characters and a newline, 37 bytes in one write, small enough for a pipe to keep the
            // two lines from mixing. Leaving through _exit skips the test framework's exit
            // handlers and buffers inherited from the parent.
            const auto id = hostSerialNumber(std::nullopt, *platform::defaults::Defaults::open("group", folder.path())) + "\n";
            ::_exit(::write(results[1], id.data(), id.size()) == static_cast<ssize_t>(id.size()) ? 0 : 1);
        }
        children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]); // both start now
    // Waiting before reading is fine here, because the two short answers fit in the pipe's buffer
    // and neither child blocks on its write.
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ::close(results[1]);
    std::string answers;
    char buffer[256];
    // The parent has closed its own write end and the children have exited, so the read reports
    // end of file with 0 and the loop ends.
    for (ssize_t count; (count = ::read(results[0], buffer, sizeof buffer)) > 0;) answers.append(buffer, count);
    ::close(results[0]);
    const auto suite = platform::defaults::Defaults::open("group", folder.path());
    const auto stored = suite->stringForKey("FallbackHostDeviceID");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 36u);
    // Both lines must equal the stored value. A child that made its own identifier and lost the
    // race would have to answer with the winner's.
    EXPECT_EQ(answers, *stored + "\n" + *stored + "\n");
    // A later caller gets the stored identifier, not a new one.
    EXPECT_EQ(hostSerialNumber(std::nullopt, *suite), *stored);

    suite->removeValue("FallbackHostDeviceID");
    EXPECT_NE(hostSerialNumber(std::nullopt, *platform::defaults::Defaults::open("group", folder.path())), *stored);
}

} // namespace
} // namespace WexCore
