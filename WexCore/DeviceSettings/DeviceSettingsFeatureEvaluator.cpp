/*
 * Decides in two steps whether a device supports a settings feature. intrinsicSupportStatus() goes
 * by the record, the device knowledge and this computer's id. supportStatus() returns a refusal
 * from that step at once and lets the context override only a yes, so a context can withhold a
 * feature but not bring back one the record rules out. No answer is cached.
 */
#include "WexCore/DeviceSettings/DeviceSettingsFeatureEvaluator.hpp"

#include "WexCore/DeviceSettings/DeviceSettingsContext.hpp"

#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/Localization/FormatString.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "WexFoundation/Registry/DeviceDescription.hpp"

#include "WexBase/BuildIdentity.hpp"

namespace WexCore {

using WexFoundation::DeviceKind;
using Status = DeviceSettingsFeatureSupportStatus;
using Texts = WexFoundation::LocalizedStrings;

DeviceSettingsFeatureEvaluator::DeviceSettingsFeatureEvaluator(
    std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge, std::function<std::string()> currentHostDeviceID)
    : logger_(WexBase::BuildIdentity::identifier("WexCore"), "DeviceSettingsFeatureEvaluator"),
      knowledge_(std::move(knowledge)), currentHostDeviceID_(std::move(currentHostDeviceID)) {}

Status DeviceSettingsFeatureEvaluator::intrinsicSupportStatus(DeviceSettingsFeature feature,
                                                              const WexFoundation::DeviceDescription& device) {
    const bool isMacKind = device.kind == DeviceKind::host || device.kind == DeviceKind::mac;
    switch (feature) {
    case DeviceSettingsFeature::favorite:
        if (device.kind == DeviceKind::headset) return Status::supported();
        return Status::notSupported(Texts::loc_DeviceFeatureFavoriteNotSupportedMessage());
    // The kind is tested before the id, so the id callback runs only for host records. A host
    // record with another id stays pinnable.
    case DeviceSettingsFeature::pinnedDevice:
        // Only this computer's own record: another computer in the list can be pinned.
        if (device.kind == DeviceKind::host && device.id == currentHostDeviceID_())
            return Status::notSupported(Texts::loc_DeviceFeaturePinNotSupportedThisMacMessage());
        return Status::supported();
    case DeviceSettingsFeature::stats:
        // The batteryless test counts here only for host and mac records, while the second test
        // applies to a record of any kind.
        if ((isMacKind && device.isBatterylessMac()) || device.isDovezTV(*knowledge_))
            return Status::notSupported(Texts::loc_DeviceFeatureBatteryNotSupportedMessage());
        return Status::supported();
    case DeviceSettingsFeature::info:
        // No rule decides the information panel yet: it is refused for every
        // device, and the context is never asked.
        return Status::notSupported("Not implemented");
    case DeviceSettingsFeature::headsetSettings:
        if (device.kind == DeviceKind::headset) return Status::supported();
        return Status::notSupported(Texts::loc_DeviceFeatureSettingsOnlyHeadsetsMessage());
    case DeviceSettingsFeature::batteryAlerts: {
        const auto manager = knowledge_;
        if (device.isBatterylessMac() || device.isDovezTV(*manager))
            return Status::notSupported(Texts::loc_DeviceFeatureBatteryNotSupportedMessage());
        const auto capable = device.batteryAlertCapable();
        // One capable part is enough. The charging case is asked only when the buds or main
        // battery is not capable.
        if (capable.batteryAlertCapabilityForBudsOrMain(*manager) || capable.batteryAlertCapabilityForChargingCase(*manager))
            return Status::supported();
        // The format is filled with the marketing name when the record has one, else with the
        // device's own name.
        return Status::notSupported(WexFoundation::FormatString::format(
            Texts::loc_DeviceFeatureBatteryAlertsNotSupportedMessageFormat(), device.marketingName.value_or(device.name)));
    }
    }
    // Reached only by a value outside the enum, since each case above returns.
    return Status::supported();
}

Status DeviceSettingsFeatureEvaluator::supportStatus(DeviceSettingsFeature feature,
                                                     const WexFoundation::DeviceDescription& device,
                                                     DeviceSettingsContext& context) {
    auto intrinsic = intrinsicSupportStatus(feature, device);
    // Returning here keeps the context from being asked about a feature already refused. A
    // headset's headsetSettings passes this point, and if the context then gives nullopt,
    // value_or() makes it supported.
    if (!intrinsic.isSupported()) return intrinsic;
    return context.overrideSupportStatus(feature, device).value_or(Status::supported());
}

} // namespace WexCore
