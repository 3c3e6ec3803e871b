#pragma once

// The field table of BluetoothClassicDeviceData (keys, members, policies),
// which drives its keyed form. In a header of its own so that the classic
// protocols' wire code can code records straight to their message form by
// the same table (WexFoundation/XPC/XPCRecordCoding.hpp); include it only
// where a record is coded.

#include "WexClassic/Records/BluetoothClassicDeviceData.hpp"
#include "WexFoundation/Coding/RecordFields.hpp"

namespace WexFoundation {

using WexClassic::BluetoothClassicDeviceData;

template <>
struct Coding::RecordFields<BluetoothClassicDeviceData> {
    using R = BluetoothClassicDeviceData;
    static constexpr auto table = fields(
        field("identifier", &R::identifier),
        field("name", &R::name),
        field("address", &R::address),
        field("vendorID", &R::vendorID, zeroWhenMissing),
        field("vendorIDSource", &R::vendorIDSource, zeroWhenMissing),
        field("productID", &R::productID, zeroWhenMissing),
        field("productName", &R::productName, nullWhenAbsent),
        field("colorCode", &R::colorCode, zeroWhenMissing),
        field("isPaired", &R::isPaired, zeroWhenMissing),
        field("isMultiBatteryDevice", &R::isMultiBatteryDevice, zeroWhenMissing),
        field("isReportingBatteryPercent", &R::isReportingBatteryPercent, zeroWhenMissing),
        field("batteryLevelMain", &R::batteryLevelMain, zeroWhenMissing),
        field("batteryLevelLeft", &R::batteryLevelLeft, zeroWhenMissing),
        field("batteryLevelRight", &R::batteryLevelRight, zeroWhenMissing),
        field("batteryLevelCase", &R::batteryLevelCase, zeroWhenMissing),
        field("batteryStateMain", &R::batteryStateMain, zeroWhenMissing),
        field("batteryStateLeft", &R::batteryStateLeft, zeroWhenMissing),
        field("batteryStateRight", &R::batteryStateRight, zeroWhenMissing),
        field("batteryStateCase", &R::batteryStateCase, zeroWhenMissing),
        field("smartRoutingMode", &R::smartRoutingMode, zeroWhenMissing),
        field("connectionState", &R::connectionState, zeroWhenMissing),
        field("listeningMode", &R::listeningMode, zeroWhenMissing),
        field("listeningModeConfigs", &R::listeningModeConfigs, zeroWhenMissing),
        field("transportType", &R::transportType, nullWhenAbsent),
        field("category", &R::category, nullWhenAbsent),
        field("categoryOrigin", &R::categoryOrigin, absentWhenNoCase),
        field("isAccessoryPowerSourceBacked", &R::isAccessoryPowerSourceBacked, zeroWhenMissing),
        field("firmwareVersion", &R::firmwareVersion, nullWhenAbsent),
        field("serialNumber", &R::serialNumber, nullWhenAbsent),
        field("streamingState", &R::streamingState, zeroWhenMissing),
        field("primaryInEar", &R::primaryInEarState, zeroWhenMissing),
        field("secondaryInEar", &R::secondaryInEarState, zeroWhenMissing),
        field("primaryBud", &R::primaryBud, zeroWhenMissing),
        field("micMode", &R::micMode, zeroWhenMissing),
        field("inEarDetect", &R::inEarDetect, zeroWhenMissing),
        field("clickHoldModeLeft", &R::clickHoldModeLeft, zeroWhenMissing),
        field("clickHoldModeRight", &R::clickHoldModeRight, zeroWhenMissing),
        field("headsetFeatureBitMaskValue", &R::headsetFeatureBitMaskValue, zeroWhenMissing),
        field("headsetExtendedFeatureBitMaskValue", &R::headsetExtendedFeatureBitMaskValue, zeroWhenMissing));
};

} // namespace WexFoundation
