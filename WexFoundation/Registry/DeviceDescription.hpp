#pragma once

// The stored record of a known device in the device registry. Only the
// fields that the device model reads are here so far; the registry adds the
// rest (source, cloud host, address low bytes, category, change tag) and the
// stored form when it is built.
//
//   DeviceDescription description{.id = "A1", .kind = DeviceKind::headset, .name = "My ZorPods",
//                                 .model = "Device1,8206", .createdAt = Date::now(), .pid = 8206,
//                                 .address = Data{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}};

#include "WexFoundation/Base.hpp"
#include "WexBase/Data.hpp"
#include "WexBase/Date.hpp"
#include "WexFoundation/Device/Battery.hpp"
#include "WexFoundation/Device/DeviceKind.hpp"
#include "WexFoundation/Device/DeviceVendor.hpp"
#include "WexFoundation/Device/MobileDeviceClass.hpp"
#include "WexFoundation/Knowledge/BatteryAlertCapable.hpp"
#include "WexFoundation/Knowledge/HeadsetProperties.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace WexFoundation {

struct DeviceDescription {
    std::string id{};
    DeviceKind kind = DeviceKind::headset;
    std::string name{};
    std::string model{};
    Date createdAt{};
    std::optional<std::string> marketingName{};
    std::optional<std::int64_t> pid{};
    std::optional<Data> address{};
    std::optional<std::int64_t> colorCode{};
    std::optional<DeviceVendor> vendor{};
    std::optional<MobileDeviceClass> mobileDeviceClass{};
    // Other identifiers under which the same device was recorded.
    std::set<std::string> alternateIDs{};

    // id, and for a headset with address bytes also the address's colon
    // text ("00:11:22:33:44:55"); an address whose bytes make no text adds
    // nothing, so that no two such devices share an identifier.
    std::set<std::string> primaryIdentifiers() const;

    // The headset catalogue's entry, by the rule of Device::headsetProperties()
    // applied to kind, vendor, model and pid; asked anew at each call.
    std::optional<HeadsetProperties> headsetProperties() const;
    // The battery parts alerts can be set for: case and both buds for a
    // product with a charging case, else the main battery.
    std::set<Battery::Position> batteryAlertParts() const;

    std::optional<std::int64_t> productId() const { return pid; }
    // As Device's: the catalogue entry's picker parts, else main alone.
    std::set<DeviceIconPart> iconPickerParts() const;
    BatteryAlertCapable batteryAlertCapable() const { return {kind, model, pid}; }
    bool isDovezTV() const;
    bool isBatterylessMac() const;

    friend bool operator==(const DeviceDescription&, const DeviceDescription&) = default;
};

} // namespace WexFoundation
