#pragma once

// The six things a device-settings screen or a script can do with a known
// device, and whether a device supports one (a value with the reason to show
// the user, never an error).
//
//   using namespace WexCore;
//   const auto status = DeviceSettingsFeatures::supportStatus(DeviceSettingsFeature::favorite, device,
//                                                             settingsManager, evaluator);
//   if (const auto* reason = status.reason()) show(*reason);

#include "WexFoundation/Records/EnumTable.hpp"

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

namespace WexFoundation {
struct DeviceDescription;
}

namespace WexCore {

class DeviceSettingsContext;
class DeviceSettingsFeatureProvider;

enum class DeviceSettingsFeature { favorite, pinnedDevice, stats, info, headsetSettings, batteryAlerts };

// Supported, or not supported for a reason ready to show to the user.
class DeviceSettingsFeatureSupportStatus {
public:
    struct Supported {
        friend bool operator==(const Supported&, const Supported&) = default;
    };
    struct NotSupported {
        std::string reason;
        friend bool operator==(const NotSupported&, const NotSupported&) = default;
    };

    static DeviceSettingsFeatureSupportStatus supported() { return DeviceSettingsFeatureSupportStatus(Supported{}); }
    static DeviceSettingsFeatureSupportStatus notSupported(std::string reason) {
        return DeviceSettingsFeatureSupportStatus(NotSupported{std::move(reason)});
    }

    bool isSupported() const { return std::holds_alternative<Supported>(value_); }
    // The reason of a refusal; null when supported.
    const std::string* reason() const {
        const auto* refused = std::get_if<NotSupported>(&value_);
        return refused ? &refused->reason : nullptr;
    }
    const std::variant<Supported, NotSupported>& value() const { return value_; }

    friend bool operator==(const DeviceSettingsFeatureSupportStatus&, const DeviceSettingsFeatureSupportStatus&) = default;

private:
    explicit DeviceSettingsFeatureSupportStatus(std::variant<Supported, NotSupported> value) : value_(std::move(value)) {}
    std::variant<Supported, NotSupported> value_;
};

namespace DeviceSettingsFeatures {

using SupportStatus = DeviceSettingsFeatureSupportStatus;

const std::array<DeviceSettingsFeature, 6>& allCases();
// info and headsetSettings need the device connected to this computer.
bool requiresDeviceConnection(DeviceSettingsFeature feature);
// The "%@ must be connected ..." text of info and headsetSettings; empty for the others.
std::string localizedDeviceDisconnectedMessageFormat(DeviceSettingsFeature feature);
// Asks the provider about this feature for the device, in the context.
SupportStatus supportStatus(DeviceSettingsFeature feature, const WexFoundation::DeviceDescription& device,
                            DeviceSettingsContext& context, DeviceSettingsFeatureProvider& provider);

} // namespace DeviceSettingsFeatures

} // namespace WexCore

template <>
struct WexFoundation::EnumTraits<WexCore::DeviceSettingsFeature> {
    using E = WexCore::DeviceSettingsFeature;
    static constexpr std::string_view typeName = "DeviceSettingsFeature";
    static constexpr EnumCase<E> cases[] = {
        {E::favorite, 0, "favorite"}, {E::pinnedDevice, 1, "pinnedDevice"},       {E::stats, 2, "stats"},
        {E::info, 3, "info"},         {E::headsetSettings, 4, "headsetSettings"}, {E::batteryAlerts, 5, "batteryAlerts"},
    };
};

// 0 for supported; 1 followed by the reason for a refusal.
template <>
struct std::hash<WexCore::DeviceSettingsFeatureSupportStatus> {
    std::size_t operator()(const WexCore::DeviceSettingsFeatureSupportStatus& status) const noexcept {
        const auto* reason = status.reason();
        if (!reason) return std::hash<int>{}(0);
        return std::hash<int>{}(1) * 31 + std::hash<std::string>{}(*reason);
    }
};
