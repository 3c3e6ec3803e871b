#pragma once

// What every registry of known devices answers, whatever keeps it: the
// device registry (DeviceDescriptionsStorageManager) adopts it, and the LE
// discovery and the device feeds hold the registry through it.

#include "WexFoundation/Base.hpp"
#include "WexBase/Data.hpp"
#include "WexBase/UUID.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace WexFoundation {

struct Device;
struct DeviceDescription;
class DeviceKnowledgeManager;

class DeviceDescriptionsStorage {
public:
    virtual ~DeviceDescriptionsStorage() = default;

    // Every stored record, in the order they were added.
    virtual std::vector<DeviceDescription> devices() const = 0;
    // The stored record with that id (or alternate id), else the one with
    // those address bytes; none when there is none.
    virtual std::optional<DeviceDescription> fetch(const std::string& id,
                                                   const std::optional<Data>& addressData) const = 0;
    // From the identifier of each headset to that of its known charging case.
    virtual std::map<UUID, UUID> knownChargingCaseIDByDeviceID() const = 0;
    // From the identifier of each known charging case to the identifier of
    // the device it belongs to.
    virtual std::map<UUID, UUID> deviceIDByKnownChargingCaseID() const = 0;
    // Links the smart charging case to the headset in both maps above. An
    // earlier case of the headset and an earlier headset of the case keep
    // their entries in the other map. Nothing is written or logged when both
    // maps hold this link already. Never fails.
    virtual void registerChargingCase(const UUID& caseID, const UUID& deviceID) = 0;

    // True when the device record stands only for a smart charging case: it
    // is a standalone smart-case representation to the knowledge manager
    // (isStandaloneSmartChargingCaseRepresentation()), or its id is the
    // identifier of a known charging case.
    bool isStandaloneSmartChargingCase(const Device& device, DeviceKnowledgeManager& knowledge) const;
};

} // namespace WexFoundation
