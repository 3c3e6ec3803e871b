// Dovez HID batteries from the kernel's HID power supplies: a fake sysfs tree
// (supplies linking to their HID parents' uevent files), the services it
// yields and the readings built from their properties.

#include "classic-service/HID/DovezHIDServices.hpp"
#include "classic-service/HID/WCDovezHIDDeviceData.hpp"

#include "classic-service/tests/HIDFixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace ClassicPeerAgent;
using platform::power::HIDBatterySupplies;
using WexBase::Value;
using HIDFixtures::FakeSysfs;
using HIDFixtures::write;

// Goes from files to readings in three steps: the supplies found in the fake tree, the service
// properties made from each supply, and the reading built from the properties of one of them.
TEST(DovezHIDBatteries, KernelSuppliesOfDovezDevicesBecomeServicesWithTheirReadings) {
    FakeSysfs sysfs;
    // The bus number at the start of the HID id decides the transport: 0005 gives "Bluetooth",
    // 0003 "USB" and 0018 "Internal". Vendors 004C and 05AC are accepted; the mouse with vendor
    // 046D is still found as a supply but gives no service.
    sysfs.add("0005:004C:0267.0001", "0005:0000004C:00000267", "Magic Keyboard", "aa:bb:cc:dd:ee:01", "80", "Charging");
    sysfs.add("0003:05AC:0265.0002", "0003:000005AC:00000265", "Magic Trackpad", "", "55");
    sysfs.add("0005:046D:B023.0003", "0005:0000046D:0000B023", "Other Mouse", "aa:bb:cc:dd:ee:03", "40");
    sysfs.add("0018:05AC:0281.0004", "0018:000005AC:00000281", "Internal Keyboard", "", "70");
    sysfs.add("0005:004C:0269.0005", "0005:0000004C:00000269", "Magic Mouse", "aa:bb:cc:dd:ee:05", "n/a", std::nullopt);
    sysfs.add("0005:004C:0269.0006", "0005:0000004C:00000269", "Magic Mouse 2", "aa:bb:cc:dd:ee:06", "150");
    write(sysfs.supplyRoot() / "BAT0" / "capacity", "90\n"); // the computer's own battery

    // Must stay sorted by product name, because the supplies are sorted the same way below and
    // compared by index.
    const struct {
        const char* product;
        std::optional<std::string> transport; // none: not a Dovez service
        bool hasAddress;
        Value percent;
        std::int64_t flags;
    } expected[] = {
        {"Internal Keyboard", "Internal", false, std::int64_t{70}, 0},
        {"Magic Keyboard", "Bluetooth", true, std::int64_t{80}, 3},
        {"Magic Mouse", "Bluetooth", true, "n/a", 0},
        {"Magic Mouse 2", "Bluetooth", true, "150", 0}, // out of range: no level
        {"Magic Trackpad", "USB", false, std::int64_t{55}, 0},
        {"Other Mouse", std::nullopt, true, Value(), 0},
    };
    auto supplies = HIDBatterySupplies(sysfs.supplyRoot()).all();
    // Six supplies were added and six are expected, so BAT0, which has no HID parent, must not
    // appear among them.
    ASSERT_EQ(supplies.size(), std::size(expected));
    std::ranges::sort(supplies, [](const auto& a, const auto& b) { return a.name < b.name; });
    for (std::size_t i = 0; i < supplies.size(); ++i) {
        const auto& c = expected[i];
        EXPECT_EQ(supplies[i].name, c.product);
        const auto properties = dovezHIDServiceProperties(supplies[i]);
        ASSERT_EQ(properties.has_value(), c.transport.has_value()) << c.product;
        // A supply without a service has no properties to check; its absence was confirmed just
        // above.
        if (!properties) continue;
        EXPECT_EQ(properties->find("Transport")->stringValue() ? *properties->find("Transport")->stringValue() : "", *c.transport) << c.product;
        // An empty HID_UNIQ leaves the property out altogether instead of storing an empty string.
        EXPECT_EQ(properties->find("DeviceAddress") != nullptr, c.hasAddress) << c.product;
        // The type matters as well as the value: a capacity within range is stored as an integer,
        // while "n/a" and "150" stay text. The reading built later accepts an integer only, so
        // such text is refused there.
        EXPECT_EQ(*properties->find("BatteryPercent"), c.percent) << c.product;
        EXPECT_EQ(properties->find("BatteryStatusFlags")->integerValue(), c.flags) << c.product;
    }

    // Index 1 is the Magic Keyboard in the sorted list.
    const auto keyboard = WCDovezHIDDeviceData::fromProperties(*dovezHIDServiceProperties(supplies[1]));
    EXPECT_EQ(keyboard.description(), "aa:bb:cc:dd:ee:01 T: Bluetooth P: Magic Keyboard B: 80 F: 3");
    EXPECT_TRUE(keyboard.isCharging());

    // A change of the files is seen by the next read of the same folder.
    write(supplies[1].path / "capacity", "79\n");
    // The supply holds the raw text of the file without its line break; turning it into a number
    // is left to the service properties.
    EXPECT_EQ(HIDBatterySupplies::read(supplies[1].path)->capacity, "79");
}

TEST(DovezHIDBatteries, ReadingsRefuseTheFirstMissingOrMistypedProperty) {
    // A valid set that the cases below copy and damage, so each failure comes from the change
    // under test. The address is written with dashes here and with colons in the sysfs test; both
    // forms are accepted.
    const Value::Dictionary complete{{"Transport", "Bluetooth"}, {"DeviceAddress", "AA-BB-CC-DD-EE-FF"},
                                     {"Product", "Magic Mouse"}, {"BatteryPercent", std::int64_t{45}},
                                     {"BatteryStatusFlags", std::int64_t{2}}};
    const auto reading = WCDovezHIDDeviceData::fromProperties(complete);
    EXPECT_EQ(reading.address, (WexBase::Data{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
    // Flags of 2 do not count as charging, whereas the 3 of the charging keyboard above does.
    EXPECT_FALSE(reading.isCharging());

    using Case = WCDovezHIDDeviceData::InitError::Case;
    // The properties are checked in a fixed order, and the first bad one is reported whether it is
    // missing or mistyped. A mistyped Transport therefore wins over a missing Product, and a
    // missing Product wins over mistyped BatteryStatusFlags. A null text means that the message is
    // not compared.
    const struct {
        const char* name;
        std::vector<const char*> removed;
        std::vector<std::pair<const char*, Value>> changed;
        Case error;
        const char* key;
        const char* text;
    } cases[] = {
        {"percent as text", {}, {{"BatteryPercent", "n/a"}}, Case::invalidProperty, "BatteryPercent",
         "Invalid value for property \"BatteryPercent\". Expected \"integer\", got \"string\" instead."},
        {"percent as a real", {}, {{"BatteryPercent", 4.5}}, Case::invalidProperty, "BatteryPercent", nullptr},
        {"no address", {"DeviceAddress"}, {}, Case::missingProperty, "DeviceAddress", nullptr},
        {"first missing wins", {"Product", "BatteryStatusFlags"}, {{"Transport", std::int64_t{1}}}, Case::invalidProperty, "Transport", nullptr},
        {"missing product before mistyped flags", {"Product"}, {{"BatteryStatusFlags", "3"}}, Case::missingProperty, "Product", nullptr},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so removals and changes don't add up.
        auto properties = complete;
        for (const auto* key : c.removed) properties.remove(key);
        for (const auto& [key, value] : c.changed) properties.set(key, value);
        try {
            (void)WCDovezHIDDeviceData::fromProperties(properties);
            // Reached only if no exception was thrown; without it, a reading built from bad
            // properties would pass unnoticed.
            ADD_FAILURE() << c.name << ": built a reading";
        } catch (const WCDovezHIDDeviceData::InitError& error) {
            EXPECT_EQ(error.kind(), c.error) << c.name;
            EXPECT_EQ(error.key(), c.key) << c.name;
            if (c.text) EXPECT_EQ(error.errorDescription(), c.text) << c.name;
            if (c.error == Case::missingProperty) {
                // Only the start is compared, because the message goes on with a dump of the
                // input.
                EXPECT_TRUE(error.errorDescription().starts_with("Missing required property \"" + std::string(c.key) + "\". Input:\n")) << c.name;
            }
        }
    }
}
