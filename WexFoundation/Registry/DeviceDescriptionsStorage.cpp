#include "WexFoundation/Registry/DeviceDescriptionsStorage.hpp"

#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/Registry/DeviceDescription.hpp"

namespace WexFoundation {

bool DeviceDescriptionsStorage::isStandaloneSmartChargingCase(const Device& device,
                                                              DeviceKnowledgeManager& knowledge) const {
    if (knowledge.isStandaloneSmartChargingCaseRepresentation(device)) return true;
    const auto id = UUID::fromString(device.id);
    return id && deviceIDByKnownChargingCaseID().contains(*id);
}

} // namespace WexFoundation
