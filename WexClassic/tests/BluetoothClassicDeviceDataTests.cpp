#include "WexClassic/Records/BluetoothClassicDeviceData.hpp"

#include "WexFoundation/Coding/DecodingError.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Device/DovezHeadsetFeatureBitMask.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace WexClassic;
using WexFoundation::ClassicAccessoryCategoryOrigin;
using WexFoundation::Value;
using WexFoundation::VendorType;
using WexFoundation::Coding::DecodingError;

namespace {

const WexBase::Data kAddress{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

BluetoothClassicDeviceData sample() {
    return BluetoothClassicDeviceData::withDerivedFields({
        .identifier = "A1B2C3D4-0000-1111-2222-333344445555",
        .name = "Kitchen Speaker",
        .address = kAddress,
        .vendorID = 76,
        .vendorIDSource = 1,
        .productID = 0x200E,
        .isPaired = true,
        .batteryLevelMain = 0.85,
        .batteryStateMain = 1,
        .listeningMode = 2,
        .category = "Headphone",
        .serialNumber = "SERIAL123456",
        .primaryInEarState = 3,
        .secondaryInEarState = 2,
    });
}

Value::Dictionary keyedForm(const BluetoothClassicDeviceData& data) {
    return *WexFoundation::Coding::toValue(data).dictionaryValue();
}

BluetoothClassicDeviceData decoded(Value::Dictionary form) {
    return WexFoundation::Coding::fromValue<BluetoothClassicDeviceData>(Value(std::move(form)));
}

} // namespace

TEST(BluetoothClassicDeviceData, CategoryOriginIsDerivedOnlyFromAnExactKnownCategory) {
    struct Case {
        std::optional<std::string> category;
        std::optional<ClassicAccessoryCategoryOrigin> origin;
    };
    for (const auto& c : {Case{"Headphone", ClassicAccessoryCategoryOrigin::deviceMetadata}, Case{"Unknown", {}},
                          Case{"headphone", {}}, Case{std::nullopt, {}}}) {
        auto data = BluetoothClassicDeviceData::withDerivedFields(
            {.identifier = "x", .address = kAddress, .category = c.category, .isAccessoryPowerSourceBacked = true});
        EXPECT_EQ(data.categoryOrigin, c.origin) << c.category.value_or("(none)");
        EXPECT_FALSE(data.isAccessoryPowerSourceBacked);
    }
}

TEST(BluetoothClassicDeviceData, KeyedFormRoundTripsWithInEarKeysAndNullOptionalTexts) {
    auto data = sample();
    data.categoryOrigin = ClassicAccessoryCategoryOrigin::powerSource;
    const auto form = keyedForm(data);
    EXPECT_EQ(form.find("primaryInEar")->integerValue(), 3);
    EXPECT_EQ(form.find("secondaryInEar")->integerValue(), 2);
    EXPECT_FALSE(form.contains("primaryInEarState"));
    ASSERT_TRUE(form.contains("productName"));
    EXPECT_TRUE(form.find("productName")->isNull());
    EXPECT_EQ(form.find("categoryOrigin")->integerValue(), 1);
    EXPECT_EQ(decoded(form), data);

    data.name.reset();
    data.categoryOrigin.reset();
    const auto withoutName = keyedForm(data);
    EXPECT_FALSE(withoutName.contains("name"));
    EXPECT_FALSE(withoutName.contains("categoryOrigin"));
    EXPECT_EQ(withoutName.size(), 37u);
    EXPECT_EQ(decoded(withoutName).name, std::nullopt);
    EXPECT_EQ(data.description().find("(?)"), data.identifier.size() + 1);
}

TEST(BluetoothClassicDeviceData, DecodingFollowsTheFormsEdgeCases) {
    // Origin only from its own key; an integer naming no origin is absent.
    auto form = keyedForm(sample());
    form.remove("categoryOrigin");
    EXPECT_EQ(decoded(form).categoryOrigin, std::nullopt);
    form.set("categoryOrigin", 5);
    EXPECT_EQ(decoded(form).categoryOrigin, std::nullopt);

    // The in-ear state under the field's own name is not read.
    form.remove("primaryInEar");
    form.set("primaryInEarState", 3);
    EXPECT_EQ(decoded(form).primaryInEarState, 0);

    // Missing numbers and booleans read as zero.
    form.remove("listeningMode");
    form.remove("isPaired");
    form.remove("batteryLevelMain");
    const auto zeros = decoded(form);
    EXPECT_EQ(zeros.listeningMode, 0);
    EXPECT_FALSE(zeros.isPaired);
    EXPECT_EQ(zeros.batteryLevelMain.value(), 0.0);
    form.set("listeningMode", 7);
    EXPECT_EQ(decoded(form).listeningMode, 7);
    form.set("listeningMode", 7.0); // a whole real, as a number object may carry it
    EXPECT_EQ(decoded(form).listeningMode, 7);

    for (const char* required : {"identifier", "address"}) {
        auto missing = keyedForm(sample());
        missing.remove(required);
        EXPECT_THROW(decoded(missing), DecodingError) << required;
        missing.set(required, Value());
        EXPECT_THROW(decoded(missing), DecodingError) << required;
    }
}

TEST(BluetoothClassicDeviceData, NumbersThatDoNotFitTheirFieldOrAreNotFiniteFailDecoding) {
    const std::pair<const char*, Value> cases[] = {
        {"vendorID", 65536},
        {"vendorID", -1},
        {"vendorIDSource", 256},
        {"listeningMode", 300},
        {"primaryInEar", -1},
        {"headsetFeatureBitMaskValue", std::int64_t{1} << 32},
        {"batteryLevelLeft", std::nan("")},
        {"batteryLevelCase", INFINITY},
    };
    for (const auto& [key, value] : cases) {
        auto form = keyedForm(sample());
        form.set(key, value);
        EXPECT_THROW(decoded(form), DecodingError) << key << " " << value.description();
    }
    auto form = keyedForm(sample());
    form.set("headsetFeatureBitMaskValue", std::int64_t{0xFFFFFFFF});
    EXPECT_EQ(decoded(form).headsetFeatureBitMaskValue, 0xFFFFFFFFu);
}

TEST(BluetoothClassicDeviceData, ResolvedVendorTypeAndFallbackIdentity) {
    const auto record = [](std::uint8_t source, std::uint16_t vendor, std::int64_t product) {
        return BluetoothClassicDeviceData{.identifier = "x", .address = kAddress, .vendorID = vendor,
                                          .vendorIDSource = source, .productID = product};
    };
    EXPECT_EQ(record(0, 76, 1).resolvedVendorType(), VendorType::Bluetooth);
    EXPECT_EQ(record(0, 0x05AC, 1).resolvedVendorType(), VendorType::unknown);
    EXPECT_EQ(record(2, 0, 1).resolvedVendorType(), VendorType::unknown);
    EXPECT_EQ(record(2, 5, 1).resolvedVendorType(), VendorType::USB);
    EXPECT_EQ(record(1, 0, 1).resolvedVendorType(), VendorType::Bluetooth);
    EXPECT_EQ(record(3, 76, 1).resolvedVendorType(), VendorType::unknown);

    struct Case {
        BluetoothClassicDeviceData before;
        std::uint16_t vendor, source, product;
        bool applied;
    };
    const Case cases[] = {
        {record(0, 76, 0), 76, 1, 8206, true},
        {record(0, 76, 0), 76, 2, 8206, false},
        {record(0, 76, 0), 77, 1, 8206, false},
        {record(2, 0x05AC, 0x8206), 0x05AC, 2, 0x8206, false}, // needs no fallback
        {record(0, 9, 0), 0x05AC, 2, 0x1234, true},
        {record(0, 9, 0), 0, 2, 0x1234, false},
        {record(0, 9, 0), 0xFFFF, 1, 0x1234, false},
        {record(0, 9, 0), 9, 3, 0x1234, false},
        {record(0, 9, 5), 9, 1, 6, false}, // a known product must match
        {record(0, 9, 5), 9, 1, 5, true},
    };
    for (const auto& c : cases) {
        auto data = c.before;
        data.applyFallbackIdentity(c.vendor, c.source, c.product);
        if (c.applied) {
            EXPECT_EQ(data.vendorID, c.vendor);
            EXPECT_EQ(data.vendorIDSource, c.source);
            EXPECT_EQ(data.productID, c.product);
        } else {
            EXPECT_EQ(data, c.before) << c.vendor << "/" << c.source << "/" << c.product;
        }
    }
}

TEST(BluetoothClassicDeviceData, LogTextsHideNamesAndWholeAddresses) {
    auto data = sample();
    const auto description = data.description();
    EXPECT_EQ(description, "A1B2C3D4-0000-1111-2222-333344445555 <redacted> …:ee:ff (paired)  SR: OFF LM: ANC F: " +
                               WexFoundation::DovezHeadsetFeatureBitMask(0).description() + " EF: " +
                               WexFoundation::DovezHeadsetExtendedFeatureBitMask(0).description());
    EXPECT_EQ(description.find("Kitchen"), std::string::npos);
    EXPECT_EQ(data.shortDescriptionWithVendor(), "A1B2C3D4 <redacted> …:ee:ff (VID: 76, PID: 8206, S: 1) M: +85%");

    data.batteryLevelMain = 0;
    data.batteryLevelLeft = 0.855;
    data.batteryLevelCase = 0.4;
    data.batteryStateCase = 1;
    EXPECT_EQ(data.conciseBatteriesDescription(), "L: -85% | C: +40%");
    data.batteryLevelLeft = data.batteryLevelCase = 0;
    EXPECT_EQ(data.conciseBatteriesDescription(), "");
    EXPECT_EQ(data.shortDescriptionWithVendor().back(), ' ');

    data.transportType = "USB";
    EXPECT_EQ(data.connectionDescription(), "(USB connected)");
    EXPECT_TRUE(data.isConnectedOverBluetoothOrUSB());
    data.transportType = "usb";
    data.connectionState = 2;
    EXPECT_EQ(data.connectionDescription(), "(connected)");
    EXPECT_FALSE(data.isConnectedOverUSB());
}

TEST(BluetoothClassicDeviceData, EqualityCoversEveryFieldAndCopiesKeepTheOrigin) {
    auto other = sample();
    other.isAccessoryPowerSourceBacked = true;
    EXPECT_NE(sample(), other);
    EXPECT_THROW(other.batteryLevelRight = std::nan(""), WexFoundation::NonFiniteNumberError);

    auto data = BluetoothClassicDeviceData::withDerivedFields({.identifier = "x", .address = kAddress, .category = "Unknown"});
    data.categoryOrigin = ClassicAccessoryCategoryOrigin::powerSource;
    const auto copy = data;
    EXPECT_EQ(copy.categoryOrigin, ClassicAccessoryCategoryOrigin::powerSource);
}
