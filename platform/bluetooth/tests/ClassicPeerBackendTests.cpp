/*
 * Checks which D-Bus object paths count as peers and how BlueZ property maps update a BluezDevice.
 * The property test takes one device through ordered steps, setting, overwriting with unusable
 * values and invalidating, and looks at both the stored fields and the returned changes.
 */
#include "platform/bluetooth/classic/ClassicPeerBackend.hpp"
#include "platform/bluetooth/BluezProperties.hpp"

#include <gtest/gtest.h>

namespace bt = platform::bluetooth;

TEST(ClassicPeerBackend, OnlyDeviceObjectsOfAnAdapterArePeers) {
    struct Case {
        const char* path;
        bool device;
    };
    // A peer path needs hci with a number, then one last dev_ component with something after it:
    // hci12/dev_X passes, while hciX, a bare dev_ and the deeper service0010 do not.
    for (const auto& c : {Case{"/org/bluez/hci0/dev_AA_BB_CC_DD_EE_FF", true}, Case{"/org/bluez/hci12/dev_X", true},
                          Case{"/org/bluez/hci0", false}, Case{"/org/bluez/hci0/dev_AA/service0010", false},
                          Case{"/org/bluez/hci/dev_AA", false}, Case{"/org/bluez/hciX/dev_AA", false},
                          Case{"/org/bluez/hci0/dev_", false}, Case{"/org/other/hci0/dev_AA", false},
                          Case{"/org/bluez/hci0/player0", false}}) {
        EXPECT_EQ(bt::classic::isDevicePath(c.path), c.device) << c.path;
    }
}

TEST(ClassicPeerBackend, ClassIconAndAppearanceReadAsAbsentWhenZeroEmptyOrMistyped) {
    bt::BluezDevice device;
    auto changes = bt::applyDeviceProperties(device, {{"Class", sdbus::Variant(std::uint32_t{0x240404})},
                                                      {"Icon", sdbus::Variant(std::string("audio-headset"))},
                                                      {"Appearance", sdbus::Variant(std::uint16_t{0x03C1})},
                                                      {"Trusted", sdbus::Variant(true)}});
    EXPECT_EQ(device.deviceClass, 0x240404u);
    EXPECT_EQ(device.icon, "audio-headset");
    EXPECT_EQ(device.appearance, 0x03C1);
    EXPECT_TRUE(device.trusted);
    EXPECT_TRUE(changes.contains(bt::DeviceChanges::deviceClass) && changes.contains(bt::DeviceChanges::trusted));

    // The device still holds the values of the first call, so nullopt proves that unusable values
    // clear a field instead of leaving it as it was.
    changes = bt::applyDeviceProperties(device, {{"Class", sdbus::Variant(std::string("0x240404"))},
                                                 {"Icon", sdbus::Variant(std::string())},
                                                 {"Appearance", sdbus::Variant(std::uint16_t{0})}});
    EXPECT_EQ(device.deviceClass, std::nullopt);
    EXPECT_EQ(device.icon, std::nullopt);
    EXPECT_EQ(device.appearance, std::nullopt);
    EXPECT_TRUE(changes.contains(bt::DeviceChanges::icon));

    // The step before emptied the class, so it is filled again to give the invalidation something
    // to drop and report.
    device.deviceClass = 0x100;
    changes = bt::invalidateDeviceProperties(device, {"Class"});
    EXPECT_EQ(device.deviceClass, std::nullopt);
    EXPECT_TRUE(changes.contains(bt::DeviceChanges::deviceClass));
}
