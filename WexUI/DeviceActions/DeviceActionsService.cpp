#include "WexUI/DeviceActions/DeviceActionsService.hpp"

#include <array>
#include <utility>

namespace WexUI {

namespace {

constexpr std::array<std::pair<RelayedService, std::string_view>, 4> kRelayedServices = {{
    {RelayedService::stats, "stats"},
    {RelayedService::bluetoothClassic, "bluetoothClassic"},
    {RelayedService::systemAssist, "systemAssist"},
    {RelayedService::widgetManager, "widgetManager"},
}};

} // namespace

std::string_view rawValue(RelayedService service) {
    for (const auto& [value, raw] : kRelayedServices) {
        if (value == service) return raw;
    }
    return {};
}

std::optional<RelayedService> relayedServiceFromRawValue(std::string_view raw) {
    for (const auto& [value, text] : kRelayedServices) {
        if (text == raw) return value;
    }
    return std::nullopt;
}

void DeviceActionsService::mobileDevicesControllerStateSnapshotData(Reply<ActionResult<WexBase::Data>> reply) {
    reply(ActionFailure{"The mobile devices' state is not served here."});
}

} // namespace WexUI
