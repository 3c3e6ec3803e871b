#pragma once

// What every registry of known devices answers, whatever keeps it: the
// device registry (DeviceDescriptionsStorageManager) adopts it.

#include "WexFoundation/Base.hpp"
#include "WexBase/UUID.hpp"

#include <map>

namespace WexFoundation {

struct Device;

class DeviceDescriptionsStorage {
public:
    virtual ~DeviceDescriptionsStorage() = default;

    // From the identifier of each known charging case to the identifier of
    // the device it belongs to.
    virtual std::map<UUID, UUID> deviceIDByKnownChargingCaseID() const = 0;

    // True when the device record stands only for a smart charging case: it
    // is a standalone smart-case representation
    // (Device::isStandaloneSmartChargingCaseRepresentation()), or its id is
    // the identifier of a known charging case.
    bool isStandaloneSmartChargingCase(const Device& device) const;
};

} // namespace WexFoundation
