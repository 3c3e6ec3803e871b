// Device records are coded straight to and from their message form; the
// result must always be the one the value tree gives (record to tree to
// message, message to tree to record), refusals included.

#include "WexClassic/Protocols/ClassicWire.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/XPC/XPCValue.hpp"
#include "platform/xpc/XPCError.hpp"

#include "WexBase/UUID.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using WexClassic::BluetoothClassicDeviceData;
using WexFoundation::Value;
using WexFoundation::XPCValueFidelity;
using platform::xpc::XPCObject;

namespace {

// The reference encoding: record to value tree, then tree to message. The direct encoder is
// compared with this result.
XPCObject throughTheTree(const BluetoothClassicDeviceData& record) {
    return WexFoundation::valueToXPC(*WexFoundation::Coding::toValue(record).dictionaryValue(), XPCValueFidelity::lossy);
}

// The reference decoding. An object that does not convert to a dictionary and a tree that does not
// decode both become nullopt, so a refusal can be compared like any other result.
std::optional<BluetoothClassicDeviceData> throughTheTree(const XPCObject& object) {
    const auto tree = WexFoundation::XPCValue<Value::Dictionary>::fromXPC(object);
    if (!tree) return std::nullopt;
    try {
        return WexFoundation::Coding::fromValue<BluetoothClassicDeviceData>(Value(*tree));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Runs the direct decoder and turns its refusal into nullopt, to match the reference. The error
// code is checked on the way, and an exception of another type is not caught, so it fails the
// test.
std::optional<BluetoothClassicDeviceData> direct(const XPCObject& object) {
    try {
        return WexClassic::wire::device(object);
    } catch (const platform::xpc::XPCError& error) {
        EXPECT_EQ(error.errorCode(), platform::xpc::XPCError::Code::invalidArguments);
        return std::nullopt;
    }
}

// Fills the fields with values that are easily lost: both ends of the 64-bit range, the largest
// 16-bit and 32-bit numbers, negative zero and a tiny fraction. Narrowing or rounding in one coder
// but not the other would then show as a difference.
BluetoothClassicDeviceData everyField() {
    return BluetoothClassicDeviceData{
        .identifier = "6B1F0A0E-0000-4000-8000-000000000001", .name = "Buds", .address = WexBase::Data{1, 2, 3, 4, 5, 6},
        .vendorID = 0xFFFF, .vendorIDSource = 255, .productID = std::numeric_limits<std::int64_t>::min(),
        .productName = "ZorPods", .colorCode = -3, .isPaired = true, .isMultiBatteryDevice = true,
        .isReportingBatteryPercent = true, .batteryLevelMain = 0.25, .batteryLevelLeft = -0.0, .batteryLevelRight = 1e-300,
        .batteryLevelCase = 1, .batteryStateMain = std::numeric_limits<std::int64_t>::max(), .batteryStateLeft = -1,
        .batteryStateRight = 2, .batteryStateCase = 3, .smartRoutingMode = 1, .connectionState = 2, .listeningMode = 4,
        .listeningModeConfigs = 0xFF, .transportType = "USB", .category = "Headphone",
        .categoryOrigin = WexFoundation::ClassicAccessoryCategoryOrigin::powerSource, .isAccessoryPowerSourceBacked = true,
        .firmwareVersion = "1A", .serialNumber = "SN", .streamingState = 7, .primaryInEarState = 1,
        .secondaryInEarState = 2, .primaryBud = 2, .micMode = 3, .inEarDetect = true, .clickHoldModeLeft = -5,
        .clickHoldModeRight = 5, .headsetFeatureBitMaskValue = 0xFFFFFFFF, .headsetExtendedFeatureBitMaskValue = 1};
}

} // namespace

TEST(DeviceRecordWire, RecordsEncodeAsThroughTheValueTreeAndReadBack) {
    // The smallest record: empty identifier and address, with the other fields at their defaults.
    auto bare = BluetoothClassicDeviceData{.identifier = "", .address = {}};
    auto withNul = everyField();
    // The length is given because the text holds a NUL; without it the string would end after "Bu"
    // and the case would test nothing special.
    withNul.name = std::string("Bu\0ds", 5);
    withNul.categoryOrigin = WexFoundation::ClassicAccessoryCategoryOrigin::deviceMetadata;
    auto absentTexts = everyField();
    absentTexts.name.reset();
    absentTexts.productName.reset();
    absentTexts.transportType.reset();
    absentTexts.categoryOrigin.reset();
    absentTexts.serialNumber.reset();
    for (const auto& record : {bare, everyField(), withNul, absentTexts}) {
        const auto message = WexClassic::wire::device(record);
        EXPECT_EQ(message, throughTheTree(record)) << record.identifier;
        // This compares two optionals, so it would also hold if both decoders refused the message.
        // The last check of this test rules that out for the full record.
        EXPECT_EQ(direct(message), throughTheTree(message)) << record.identifier;
    }
    EXPECT_EQ(WexClassic::wire::device(WexClassic::wire::device(everyField())), everyField());
}

// Each entry of a message replaced by values of every kind, and removed:
// the record read, or the refusal, is the value tree's.
TEST(DeviceRecordWire, EveryEntryOfEveryKindDecodesAsThroughTheValueTree) {
    // The full record is the base, so that entries of its message form can be replaced one at a
    // time while the others stay valid.
    const auto base = WexClassic::wire::device(everyField());
    // An empty optional stands for removing the entry, which is a different case from setting it
    // to null.
    const std::vector<std::optional<XPCObject>> replacements{
        std::nullopt, // removed
        XPCObject::null(),
        XPCObject::boolean(true),
        XPCObject::boolean(false),
        XPCObject::int64(0),
        XPCObject::int64(1),
        XPCObject::int64(-1),
        XPCObject::int64(255),
        XPCObject::int64(256),
        XPCObject::int64(70000),
        XPCObject::int64(std::numeric_limits<std::int64_t>::min()),
        XPCObject::int64(std::numeric_limits<std::int64_t>::max()),
        XPCObject::uint64(2),
        XPCObject::uint64(std::numeric_limits<std::uint64_t>::max()),
        XPCObject::double_(0.5),
        XPCObject::double_(3.0),
        XPCObject::double_(-2.0),
        XPCObject::double_(1e300),
        XPCObject::double_(std::nan("")),
        XPCObject::double_(std::numeric_limits<double>::infinity()),
        XPCObject::string(""),
        XPCObject::string("Buds"),
        XPCObject::string("AQIDBAUG"), // Base64 of six bytes
        XPCObject::string("not Base64!"),
        XPCObject::data({}),
        XPCObject::data({1, 2, 3, 4, 5, 6}),
        XPCObject::date(WexBase::Date{12.5}),
        XPCObject::uuid(*WexBase::UUID::fromString("6B1F0A0E-0000-4000-8000-000000000001")),
        XPCObject::array({XPCObject::int64(1)}),
        XPCObject::dictionary({{"a", XPCObject::int64(1)}}),
    };
    // The extra key matches no field; it checks that both decoders treat an unexpected entry
    // alike, whatever its value.
    auto keys = std::vector<std::string>{"unknownKey"};
    for (const auto& [key, value] : *base.dictionaryEntries()) keys.push_back(key);
    int cases = 0;
    for (const auto& key : keys) {
        for (std::size_t index = 0; index < replacements.size(); ++index) {
            // Copied anew for each case, so one replacement does not linger into the next.
            auto entries = *base.dictionaryEntries();
            if (replacements[index]) {
                // Overwrites an existing entry and also adds the unknown key, which the base does
                // not have; a plain insert would leave existing entries unchanged.
                entries.insert_or_assign(key, *replacements[index]);
            } else {
                entries.erase(key);
            }
            const auto message = XPCObject::dictionary(std::move(entries));
            EXPECT_EQ(direct(message), throughTheTree(message)) << key << " replaced by value " << index;
            ++cases;
        }
    }
    // Guards against a loop that ran over too few entries. With 30 replacements it takes at least
    // 34 keys to pass 1000, since 33 * 30 is 990.
    EXPECT_GT(cases, 1000);
    // Objects that are not dictionaries are refused, even an array whose one element is a valid
    // record.
    for (const auto& notARecord : {XPCObject::null(), XPCObject::string("record"), XPCObject::array({base})}) {
        EXPECT_EQ(direct(notARecord), std::nullopt);
    }
}
