#include "WexFoundation/Registry/DeviceDescription.hpp"

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/Knowledge/HeadsetPropertiesContainer.hpp"

namespace WexFoundation {

std::set<std::string> DeviceDescription::primaryIdentifiers() const {
    std::set<std::string> identifiers{id};
    if (kind == DeviceKind::headset && address) {
        const std::string text = WCBluetoothAddress(*address).stringRepresentation();
        if (!text.empty()) identifiers.insert(text);
    }
    return identifiers;
}

static_assert(HeadsetPropertiesContainer<DeviceDescription>);

std::optional<HeadsetProperties> DeviceDescription::headsetProperties() const {
    return Device::catalogueEntry(kind, vendor, model, pid);
}

std::set<Battery::Position> DeviceDescription::batteryAlertParts() const {
    const auto entry = headsetProperties();
    if (entry && entry->hasChargingCase) {
        return {Battery::Position::chargingCase, Battery::Position::leftBud, Battery::Position::rightBud};
    }
    return {Battery::Position::main};
}

std::set<DeviceIconPart> DeviceDescription::iconPickerParts() const {
    const auto entry = headsetProperties();
    return entry ? entry->iconPickerParts() : std::set<DeviceIconPart>{DeviceIconPart::main};
}

bool DeviceDescription::isDovezTV() const { return DeviceKnowledgeManager::shared()->isDovezTVModel(model); }

bool DeviceDescription::isBatterylessMac() const { return DeviceKnowledgeManager::isBatterylessMacModel(model); }

} // namespace WexFoundation
