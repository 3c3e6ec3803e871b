/*
 * Holds the plain facts about settings features, such as which ones need a live connection, and
 * passes the real decision on to the provider. DeviceSettingsManager first tests
 * requiresDeviceConnection() and then asks for the disconnected message, so both must cover the
 * same features.
 */
#include "WexCore/DeviceSettings/DeviceSettingsFeature.hpp"

#include "WexCore/DeviceSettings/DeviceSettingsFeatureProvider.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"

namespace WexCore::DeviceSettingsFeatures {

using Texts = WexFoundation::LocalizedStrings;

const std::array<DeviceSettingsFeature, 6>& allCases() {
    using enum DeviceSettingsFeature;
    static constexpr std::array<DeviceSettingsFeature, 6> features = {favorite, pinnedDevice,    stats,
                                                                      info,     headsetSettings, batteryAlerts};
    return features;
}

bool requiresDeviceConnection(DeviceSettingsFeature feature) {
    return feature == DeviceSettingsFeature::info || feature == DeviceSettingsFeature::headsetSettings;
}

std::string localizedDeviceDisconnectedMessageFormat(DeviceSettingsFeature feature) {
    switch (feature) {
    case DeviceSettingsFeature::info: return Texts::loc_DeviceFeatureInformationUnavailableDisconnectedFormat();
    case DeviceSettingsFeature::headsetSettings:
        return Texts::loc_DeviceFeatureHeadsetSettingsUnavailableDisconnectedFormat();
    // These features work without a connection and have no such text. A feature added to
    // requiresDeviceConnection() needs its own case here, or its refusal is built from an empty
    // format.
    default: return {};
    }
}

SupportStatus supportStatus(DeviceSettingsFeature feature, const WexFoundation::DeviceDescription& device,
                            DeviceSettingsContext& context, DeviceSettingsFeatureProvider& provider) {
    return provider.supportStatus(feature, device, context);
}

} // namespace WexCore::DeviceSettingsFeatures
