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

void DeviceActionsService::mobileServiceEndpoint(Reply<ActionResult<platform::xpc::XPCEndpoint>> reply) {
    reply(ActionFailure{"The mobile-device service is not served here."});
}

void DeviceActionsService::restoreMobileDevice(const std::string&, const std::optional<WexBase::Data>&,
                                               Reply<std::optional<ActionFailure>> reply) {
    reply(ActionFailure{kNotOffered});
}

void DeviceActionsService::setListeningModeOnCurrentHeadset(WexFoundation::ListeningMode,
                                                            Reply<ActionResult<WexFoundation::Device>> reply) {
    reply(ActionFailure{kNotOffered});
}

void DeviceActionsService::nowPlayingFetchCurrentInfo(Reply<ActionResult<std::optional<WexNowPlaying::NowPlayingInfo>>> reply) {
    reply(ActionFailure{kNotOffered});
}

void DeviceActionsService::nowPlayingFetchWidgetEntry(const NowPlayingWidgetEntryConfiguration&,
                                                      Reply<ActionResult<std::optional<NowPlayingWidgetEntry>>> reply) {
    reply(ActionFailure{kNotOffered});
}

void DeviceActionsService::nowPlayingFetchWidgetLauncherState(
    bool, const NowPlayingWidgetEntryConfiguration&, Reply<ActionResult<std::optional<WexNowPlaying::NowPlayingLauncherState>>> reply) {
    reply(ActionFailure{kNotOffered});
}

void DeviceActionsService::nowPlayingSendCommand(const WexNowPlaying::NowPlayingCommand&, Reply<std::optional<ActionFailure>> reply) {
    reply(ActionFailure{kNotOffered});
}

void DeviceActionsService::nowPlayingPlayContentItem(const WexNowPlaying::NowPlayingContentItem&,
                                                     Reply<std::optional<ActionFailure>> reply) {
    reply(ActionFailure{kNotOffered});
}

void DeviceActionsService::nowPlayingLaunchApp(const WexNowPlaying::NowPlayingAppRecord&, Reply<std::optional<ActionFailure>> reply) {
    reply(ActionFailure{kNotOffered});
}

} // namespace WexUI
