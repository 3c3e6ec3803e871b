// The kernel's HID devices: report layouts read from descriptors, and the
// sources this process publishes beside the kernel's supplies of the HID
// devices it claimed.

#include "platform/power/AccessoryPowerSources.hpp"
#include "platform/power/HIDDevices.hpp"
#include "platform/power/PublishedPowerSources.hpp"

#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace platform::power {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs the descriptor walk over a table of layouts, among them a cut-off and an empty one. Broken
// input is expected to give what was read up to that point, not an exception: the truncated case
// still reports 4 bytes of input.
TEST(HIDReportLayout, SizesFromTheDescriptorsItems) {
    // Sizes are in bytes, and `features` maps a report's id to its size. With numbered reports the
    // size includes the id byte, so a buffer of that size holds the whole report as it is read
    // from the node.
    const struct {
        const char* name;
        Bytes descriptor;
        std::size_t input;
        std::map<std::uint8_t, std::size_t> features;
        bool numbered;
    } cases[] = {
        {"unnumbered: 3 buttons and padding, two axes", {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02, 0x95, 0x01, 0x75, 0x05, 0x81, 0x01, 0x75, 0x08, 0x95, 0x02, 0x81, 0x06, 0xC0}, 3, {}, false},
        {"numbered: largest input plus its id byte", {0x75, 0x08, 0x85, 0x01, 0x95, 0x3F, 0x81, 0x02, 0x85, 0x31, 0x95, 0x4D, 0x81, 0x02, 0x85, 0x05, 0x95, 0x28, 0xB1, 0x02}, 78, {{5, 41}}, true},
        {"two-byte count and push/pop", {0x75, 0x08, 0xA4, 0x96, 0x00, 0x01, 0x81, 0x02, 0xB4, 0x95, 0x02, 0x81, 0x02}, 258, {}, false},
        {"a long item is skipped", {0xFE, 0x02, 0x10, 0xAA, 0xBB, 0x75, 0x08, 0x95, 0x04, 0x81, 0x02}, 4, {}, false},
        {"a truncated item ends the walk", {0x75, 0x08, 0x95, 0x04, 0x81, 0x02, 0x96, 0x01}, 4, {}, false},
        {"empty", {}, 0, {}, false},
    };
    // EXPECT together with the case's name lets the remaining cases run after a failure and says
    // which one it was.
    for (const auto& c : cases) {
        const auto layout = reportLayout(c.descriptor);
        EXPECT_EQ(layout.maxInputReportSize, c.input) << c.name;
        EXPECT_EQ(layout.featureReportSizes, c.features) << c.name;
        EXPECT_EQ(layout.numbered, c.numbered) << c.name;
    }
}

// Makes the parent folders itself, so a test can name a deep sysfs path at once. It has to run
// before a link is put in the same folder.
void write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
}

// Builds sysfs as the kernel lays it out: the supply's folder lies below its HID device, and the
// class folder holds a link to it. A claim names the HID device, so the supply must be traced back
// to that device to be left out.
TEST(PublishedPowerSources, ListedFirstAndTheClaimedDevicesSuppliesLeftOut) {
    WexTesting::TemporaryFolder folder;
    const auto hid = folder.path() / "devices" / "0003:054C:0CE6.0001";
    const auto supplies = folder.path() / "class" / "power_supply";
    write(hid / "uevent", "DRIVER=playstation\nHID_ID=0003:0000054C:00000CE6\nHID_NAME=DualSense\nHID_UNIQ=aa:bb:cc:dd:ee:01\n");
    write(hid / "power_supply" / "ps-controller-battery-0" / "capacity", "70");
    write(hid / "power_supply" / "ps-controller-battery-0" / "scope", "Device");
    // The target is resolved from the folder that holds the link: two steps up from
    // power_supply/ps-controller-battery-0 is the HID device.
    std::filesystem::create_directory_symlink("../..", hid / "power_supply" / "ps-controller-battery-0" / "device");
    std::filesystem::create_directories(supplies);
    std::filesystem::create_directory_symlink(hid / "power_supply" / "ps-controller-battery-0", supplies / "ps-controller-battery-0");
    // This supply has no device link, so no claim can match it and it stays in the lists below
    // throughout.
    write(supplies / "hidpp_battery_0" / "capacity", "30");
    write(supplies / "hidpp_battery_0" / "scope", "Device");

    PublishedPowerSources published;
    const SystemAccessoryPowerSources sources({.powerSupplyRoot = supplies, .useSystemBus = false, .published = &published});
    // Reads anew for each list, through a copy that still refers to the same `published`, so
    // changes made between the calls show. An entry without a text identifier is not expected, as
    // the result of find is used unchecked.
    const auto identifiers = [&] {
        std::vector<std::string> list;
        const auto read = SystemAccessoryPowerSources(sources).read();
        for (const auto& description : read.value()) {
            list.push_back(*description.find("Accessory Identifier")->stringValue());
        }
        return list;
    };
    EXPECT_EQ(identifiers(), (std::vector<std::string>{"hidpp_battery_0", "ps-controller-battery-0"}));

    const auto handle = published.create();
    EXPECT_EQ(identifiers().size(), 2u) << "a source without details is not listed";
    published.setDetails(handle, {{"Accessory Identifier", "aa:bb:cc:dd:ee:01"}, {"Name", "DualSense"}});
    // Two claims are counted, so the first unclaim leaves one and the supply stays hidden; the
    // second brings the count to zero.
    published.claim(hid);
    published.claim(hid);
    // Still two entries: the published one replaces the kernel's, and it comes first. Without the
    // claim there would be three.
    EXPECT_EQ(identifiers(), (std::vector<std::string>{"aa:bb:cc:dd:ee:01", "hidpp_battery_0"}));
    published.unclaim(hid);
    EXPECT_EQ(identifiers().size(), 2u) << "claimed twice: still claimed";
    published.unclaim(hid);
    published.release(handle);
    // With the handle released and the last claim gone, the list is back to what it was at the
    // start.
    EXPECT_EQ(identifiers(), (std::vector<std::string>{"hidpp_battery_0", "ps-controller-battery-0"}));
}

} // namespace
} // namespace platform::power
