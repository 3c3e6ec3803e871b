// The device list re-encoded (and read back) only where it changed must
// always be the full encoding (decoding) of the list it is given.

#include "WexClassic/Protocols/ClassicWire.hpp"
#include "WexClassic/Protocols/EncodedDeviceList.hpp"
#include "platform/xpc/XPCError.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using WexClassic::BluetoothClassicDeviceData;

namespace {

BluetoothClassicDeviceData headset(int index) {
    return BluetoothClassicDeviceData{.identifier = "DEVICE-" + std::to_string(index),
                                      .name = "Headset " + std::to_string(index),
                                      .address = WexBase::Data{0x40, 0, 0, 0, 0, static_cast<std::uint8_t>(index)},
                                      .vendorID = 0x004C,
                                      .productID = 0x200E,
                                      .isPaired = true};
}

} // namespace

TEST(EncodedDeviceList, EveryListEncodesAsInFullWhateverCameBefore) {
    const std::vector<BluetoothClassicDeviceData> three{headset(1), headset(2), headset(3)};
    auto changed = three;
    changed[1].batteryLevelLeft = 0.5;
    changed[1].connectionState = 2;
    auto reordered = three;
    std::swap(reordered[0], reordered[2]);
    auto named = three;
    named[2].name.reset();
    const std::vector<std::vector<BluetoothClassicDeviceData>> lists{
        three, three, changed, three, reordered, {three[0]}, three, {headset(4), headset(1), headset(2), headset(3)},
        named, {}, three};

    WexClassic::wire::EncodedDeviceList encoded;
    WexClassic::wire::DecodedDeviceList decoded;
    for (std::size_t step = 0; step < lists.size(); ++step) {
        const auto object = encoded.encode(lists[step]);
        EXPECT_EQ(object, WexClassic::wire::devices(lists[step])) << "list " << step;
        EXPECT_EQ(WexClassic::wire::devices(object), lists[step]) << "list " << step;
        EXPECT_EQ(decoded.decode(WexClassic::wire::devices(lists[step])), lists[step]) << "list " << step;
    }
}

TEST(DecodedDeviceList, ARefusedListLeavesTheNextOneDecodedInFull) {
    using platform::xpc::XPCObject;
    const std::vector<BluetoothClassicDeviceData> two{headset(1), headset(2)};
    WexClassic::wire::DecodedDeviceList decoded;
    ASSERT_EQ(decoded.decode(WexClassic::wire::devices(two)), two);
    // The second element is no record: the whole list is refused.
    const auto broken = XPCObject::array({WexClassic::wire::device(two[0]), XPCObject::string("no record")});
    EXPECT_THROW(decoded.decode(broken), platform::xpc::XPCError);
    EXPECT_THROW(decoded.decode(XPCObject::string("no list")), platform::xpc::XPCError);
    EXPECT_EQ(decoded.decode(WexClassic::wire::devices(two)), two);
    auto changed = two;
    changed[0].name = "Renamed";
    EXPECT_EQ(decoded.decode(WexClassic::wire::devices(changed)), changed);
}
