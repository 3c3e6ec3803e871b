#include "WexloWidgetKitExtension/Enums/DeviceKindAppEnum.hpp"

namespace WexloWidgetKitExtension {

// Both enumerations list the same five kinds in the same order.
DeviceKindAppEnum makeDeviceKindAppEnum(WexFoundation::DeviceKind kind) { return static_cast<DeviceKindAppEnum>(kind); }

WexFoundation::DeviceKind deviceKind(DeviceKindAppEnum kind) { return static_cast<WexFoundation::DeviceKind>(kind); }

std::string description(DeviceKindAppEnum kind) { return std::string(platform::intents::rawValue(kind)); }

} // namespace WexloWidgetKitExtension
