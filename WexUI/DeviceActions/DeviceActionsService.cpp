/*
 * Backs the service interface with its shared parts: the text form of the relayed services, the
 * errors of the device actions' domain, and default answers for members a helper may leave alone.
 * One table serves both directions of the service names. Each default calls its reply before it
 * returns, on the caller's thread, with a notOffered error, and leaves its other arguments unread.
 * An override replaces the default whole, so it then owes the reply itself.
 */
#include "WexUI/DeviceActions/DeviceActionsService.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <array>
#include <utility>

namespace WexUI {

namespace {

// Both lookups search these rows, so a new RelayedService needs a row here and a larger size. A
// size above the number of rows would leave a zeroed row that pairs stats with empty text.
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
    // Reached only by a value without a row: the caller gets empty text, not an exception.
    return {};
}

const std::string& DeviceActionsDomain::name() {
    // Built on the first call and kept from then on, so the returned reference stays valid for
    // later callers.
    static const std::string domain = WexBase::BuildIdentity::identifier("DeviceActions");
    return domain;
}

WexBase::DomainError DeviceActionsDomain::error(Code code, std::string message) {
    return WexBase::DomainError(name(), code, std::move(message));
}

// The cast finds a DomainError even when the caller caught it as std::exception. One with code
// noDevice (6) keeps 6 and its domain, while a std::runtime_error("x") becomes failed (2) in this
// domain with the message "x".
WexBase::DomainError DeviceActionsDomain::from(const std::exception& thrown) {
    // The message is the thrown text, so the words shown stay the thrower's.
    if (const auto* typed = dynamic_cast<const WexBase::DomainError*>(&thrown)) {
        return WexBase::DomainError(typed->domain(), typed->code(), thrown.what());
    }
    return error(Code::failed, thrown.what());
}

std::optional<RelayedService> relayedServiceFromRawValue(std::string_view raw) {
    for (const auto& [value, text] : kRelayedServices) {
        // The match is exact: "stats" is found, "Stats" falls through to nullopt.
        if (text == raw) return value;
    }
    return std::nullopt;
}

void DeviceActionsService::mobileDevicesControllerStateSnapshotData(Reply<WexBase::Outcome<WexBase::Data>> reply) {
    // Only the text differs from the other defaults; a caller that branches on the code sees the
    // same notOffered.
    reply(DeviceActionsDomain::error(DeviceActionsDomain::Code::notOffered, "The mobile devices' state is not served here."));
}

void DeviceActionsService::mobileServiceEndpoint(Reply<WexBase::Outcome<platform::xpc::XPCEndpoint>> reply) {
    reply(DeviceActionsDomain::error(DeviceActionsDomain::Code::notOffered, "The mobile-device service is not served here."));
}

void DeviceActionsService::restoreMobileDevice(const std::string&, const std::optional<WexBase::Data>&,
                                               Reply<WexBase::Outcome<void>> reply) {
    reply(DeviceActionsDomain::error(DeviceActionsDomain::Code::notOffered, kNotOffered));
}

void DeviceActionsService::setListeningModeOnCurrentHeadset(WexFoundation::ListeningMode,
                                                            Reply<WexBase::Outcome<WexFoundation::Device>> reply) {
    reply(DeviceActionsDomain::error(DeviceActionsDomain::Code::notOffered, kNotOffered));
}

void DeviceActionsService::nowPlayingFetchCurrentInfo(Reply<WexBase::Outcome<std::optional<WexNowPlaying::NowPlayingInfo>>> reply) {
    reply(DeviceActionsDomain::error(DeviceActionsDomain::Code::notOffered, kNotOffered));
}

void DeviceActionsService::nowPlayingFetchWidgetEntry(const NowPlayingWidgetEntryConfiguration&,
                                                      Reply<WexBase::Outcome<std::optional<NowPlayingWidgetEntry>>> reply) {
    reply(DeviceActionsDomain::error(DeviceActionsDomain::Code::notOffered, kNotOffered));
}

void DeviceActionsService::nowPlayingFetchWidgetLauncherState(
    bool, const NowPlayingWidgetEntryConfiguration&, Reply<WexBase::Outcome<std::optional<WexNowPlaying::NowPlayingLauncherState>>> reply) {
    reply(DeviceActionsDomain::error(DeviceActionsDomain::Code::notOffered, kNotOffered));
}

void DeviceActionsService::nowPlayingSendCommand(const WexNowPlaying::NowPlayingCommand&, Reply<WexBase::Outcome<void>> reply) {
    reply(DeviceActionsDomain::error(DeviceActionsDomain::Code::notOffered, kNotOffered));
}

void DeviceActionsService::nowPlayingPlayContentItem(const WexNowPlaying::NowPlayingContentItem&,
                                                     Reply<WexBase::Outcome<void>> reply) {
    reply(DeviceActionsDomain::error(DeviceActionsDomain::Code::notOffered, kNotOffered));
}

void DeviceActionsService::nowPlayingLaunchApp(const WexNowPlaying::NowPlayingAppRecord&, Reply<WexBase::Outcome<void>> reply) {
    reply(DeviceActionsDomain::error(DeviceActionsDomain::Code::notOffered, kNotOffered));
}

} // namespace WexUI
