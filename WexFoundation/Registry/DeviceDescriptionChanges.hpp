#pragma once

// The fields in which a refreshed device record differs from the stored one,
// one bit per field; it exists for the registry's refresh and its log line.
// Claiming host, creation date and change tag are never compared; an absent
// stored source counts as local.
//
//   const auto changes = DeviceDescriptionChanges::between(refreshed, stored);
//   if (!changes.isEmpty()) log("... | Changes: " + changes.logText());   // "address, name"

#include "WexFoundation/Records/OptionSet.hpp"

#include <cstdint>
#include <string>

namespace WexFoundation {

struct DeviceDescription;

struct DeviceDescriptionChanges : OptionSet<DeviceDescriptionChanges, std::uint32_t> {
    using OptionSet::OptionSet;

    static const DeviceDescriptionChanges id;                // 0x1 "id"
    static const DeviceDescriptionChanges kind;              // 0x2 "kind"
    static const DeviceDescriptionChanges name;              // 0x4 "name"
    static const DeviceDescriptionChanges model;             // 0x8 "model"
    static const DeviceDescriptionChanges marketingName;     // 0x10 "marketingName"
    static const DeviceDescriptionChanges productId;         // 0x20 "productId" (pid)
    static const DeviceDescriptionChanges address;           // 0x40 "address" (address, else its low bytes)
    static const DeviceDescriptionChanges colorCode;         // 0x80 "colorCode"
    static const DeviceDescriptionChanges category;          // 0x100 "classicDeviceCategory"
    static const DeviceDescriptionChanges vendor;            // 0x200 "classicDeviceVendor"
    static const DeviceDescriptionChanges source;            // 0x400 "source"
    static const DeviceDescriptionChanges mobileDeviceClass; // 0x800 "mobileDeviceClass"

    static DeviceDescriptionChanges between(const DeviceDescription& refreshed, const DeviceDescription& stored);
    // The names of the set flags in ascending text order, joined by ", ".
    std::string logText() const;
};

} // namespace WexFoundation
