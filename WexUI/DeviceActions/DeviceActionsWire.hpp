#pragma once

// The device actions on the helper's bus object: member names and how the
// values travel. Records go as the binary property list of their keyed form
// (one data argument); a connection request as its archive's property list;
// addresses as their six bytes; a listening mode as its raw value; a relayed
// service as its raw text. A failure of the helper is the call's error
// (remoteFailure) with the answer's error as its remoteCause(), which the
// bus carries in its wire form (WexBase::OutcomeWire::text): domain, code
// and message cross typed. A remoteFailure without a cause (plain text, the
// XPC layer's own for a handler that threw something else) reads as an
// error of the unreadable domain with that text as its message.
//
//   member                                  arguments                 reply
//   "connectUsing:reply:"                   [request]                 [ConnectionResponse]
//   "disconnectFrom:reply:"                 [address]                 [bool]
//   "cancelConnectionTo:reply:"             [address]                 []
//   "cancelPendingConnection"               []                        one-way
//   "setListeningMode:on:reply:"            [int64, Device] or [int64] [Device]
//                                           (no device: the headset the helper shows now)
//   "performWidgetAction:reply:"            [WUIWidgetDeepLink]       []
//   "configureBatteryAlertsFor:reply:"      [Device]                  []
//   "showHeadsetContextMenu"                []                        one-way
//   "fetchZorPodsWidgetEntryWithReply:"     []                        [] or [ZorPodsWidgetEntryV2]
//   "clearAssetCachesWithReply:"            []                        []
//   "clearWidgetCachesWithReply:"           []                        []
//   "endpointFor:reply:"                    [string]                  [endpoint]
//   "nowPlayingFetchCurrentInfoWithReply:"  []                        [] or [NowPlayingInfo]
//   "nowPlayingFetchWidgetEntryWith:reply:" [configuration]           [] or [NowPlayingWidgetEntry]
//   "nowPlayingFetchWidgetLauncherStateRequestingMusicAuthorization:configuration:reply:"
//                                           [bool, configuration]     [] or [NowPlayingLauncherState]
//   "nowPlayingSendCommand:reply:"          [NowPlayingCommand]       []
//   "nowPlayingPlayContentItem:reply:"      [NowPlayingContentItem]   []
//   "nowPlayingLaunchApp:reply:"            [NowPlayingAppRecord]     []
//   "restoreMobileDeviceWithID:address:reply:"
//                                           [string] or [string, data] []
//                                           (the address at most six bytes)

#include "WexFoundation/XPC/PropertyListCoders.hpp"
#include "platform/xpc/XPCError.hpp"
#include "platform/xpc/XPCObject.hpp"

#include "WexBase/Outcome.hpp"
#include "WexUI/DeviceActions/DeviceActionsService.hpp"

#include <optional>
#include <string>
#include <utility>

namespace WexUI::DeviceActionsWire {

inline constexpr const char* kConnect = "connectUsing:reply:";
inline constexpr const char* kDisconnect = "disconnectFrom:reply:";
inline constexpr const char* kCancelConnection = "cancelConnectionTo:reply:";
inline constexpr const char* kCancelPendingConnection = "cancelPendingConnection";
inline constexpr const char* kSetListeningMode = "setListeningMode:on:reply:";
inline constexpr const char* kPerformWidgetAction = "performWidgetAction:reply:";
inline constexpr const char* kConfigureBatteryAlerts = "configureBatteryAlertsFor:reply:";
// The entry's device (a record), its name with the part, and the point:
// two integers, or an empty array for the pointer's position.
inline constexpr const char* kShowHeadsetContextMenu = "showHeadsetContextMenuFor:at:";
inline constexpr const char* kFetchZorPodsWidgetEntry = "fetchZorPodsWidgetEntryWithReply:";
inline constexpr const char* kClearAssetCaches = "clearAssetCachesWithReply:";
inline constexpr const char* kClearWidgetCaches = "clearWidgetCachesWithReply:";
inline constexpr const char* kEndpoint = "endpointFor:reply:";
// Served by the device feeds on the same object (DeviceFeedsService): the
// mobile devices controller's state snapshot as one binary property list.
inline constexpr const char* kMobileStateSnapshot = "mobileStateSnapshot";
// Served by the device feeds too: the mobile-device service's endpoint.
inline constexpr const char* kMobileServiceEndpoint = "mobileServiceEndpoint";
inline constexpr const char* kNowPlayingFetchCurrentInfo = "nowPlayingFetchCurrentInfoWithReply:";
inline constexpr const char* kNowPlayingFetchWidgetEntry = "nowPlayingFetchWidgetEntryWith:reply:";
inline constexpr const char* kNowPlayingFetchWidgetLauncherState =
    "nowPlayingFetchWidgetLauncherStateRequestingMusicAuthorization:configuration:reply:";
inline constexpr const char* kNowPlayingSendCommand = "nowPlayingSendCommand:reply:";
inline constexpr const char* kNowPlayingPlayContentItem = "nowPlayingPlayContentItem:reply:";
inline constexpr const char* kNowPlayingLaunchApp = "nowPlayingLaunchApp:reply:";
inline constexpr const char* kRestoreMobileDevice = "restoreMobileDeviceWithID:address:reply:";

template <class T>
platform::xpc::XPCObject record(const T& value) {
    return platform::xpc::XPCObject::data(WexFoundation::PropertyListEncoder::xpc().encode(value));
}

// The record in object; throws XPCError (invalidArguments) when it is not
// one: the sender's bytes are outside input.
template <class T>
T decodeRecord(const platform::xpc::XPCObject& object, const std::string& what) {
    const auto bytes = object.dataValue();
    if (!bytes) throw platform::xpc::XPCError(platform::xpc::XPCError::Code::invalidArguments, what + " is not data");
    try {
        return WexFoundation::PropertyListDecoder::xpc().decode<T>(*bytes);
    } catch (const std::exception& error) {
        throw platform::xpc::XPCError(platform::xpc::XPCError::Code::invalidArguments,
                                      what + " does not decode: " + error.what());
    }
}

// The helper's error as the call's error, and back.
inline platform::xpc::XPCError failure(const WexBase::DomainError& error) { return platform::xpc::XPCError::withCause(error); }
inline WexBase::DomainError helperError(const platform::xpc::XPCError& remoteFailure) {
    if (const auto& cause = remoteFailure.remoteCause()) return *cause;
    return WexBase::OutcomeWire::fromText(remoteFailure.errorDescription());
}

inline platform::xpc::XPCObject::Array contextMenuArguments(const DeviceListViewModel& entry,
                                                           const std::optional<ScreenPoint>& at) {
    using platform::xpc::XPCObject;
    return {record(entry.device()), XPCObject::string(entry.nameWithPart()),
            at ? XPCObject::array({XPCObject::int64(at->x), XPCObject::int64(at->y)}) : XPCObject::array()};
}

// The entry (for the whole device) and the point; throws XPCError
// (invalidArguments) for arguments that are not these.
inline std::pair<DeviceListViewModel, std::optional<ScreenPoint>> decodeContextMenuArguments(
    const platform::xpc::XPCObject::Array& arguments) {
    using platform::xpc::XPCError;
    if (arguments.size() != 3) throw XPCError(XPCError::Code::invalidArguments, "The menu request is not three values");
    auto device = decodeRecord<WexFoundation::Device>(arguments[0], "The device");
    const auto name = arguments[1].stringValue();
    const auto* point = arguments[2].arrayElements();
    if (!name || !point) throw XPCError(XPCError::Code::invalidArguments, "The menu request is malformed");
    std::optional<ScreenPoint> at;
    if (!point->empty()) {
        const auto x = point->size() == 2 ? (*point)[0].int64Value() : std::nullopt;
        const auto y = point->size() == 2 ? (*point)[1].int64Value() : std::nullopt;
        constexpr std::int64_t limit = 1 << 24;
        if (!x || !y || *x < -limit || *x > limit || *y < -limit || *y > limit) {
            throw XPCError(XPCError::Code::invalidArguments, "The menu point is not two coordinates");
        }
        at = ScreenPoint{static_cast<int>(*x), static_cast<int>(*y)};
    }
    return {DeviceListViewModel(std::move(device), std::nullopt, *name), at};
}

} // namespace WexUI::DeviceActionsWire
