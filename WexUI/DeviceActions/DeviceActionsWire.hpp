#pragma once

// The device actions on the helper's bus object: member names and how the
// values travel. Records go as the binary property list of their keyed form
// (one data argument); a connection request as its archive's property list;
// addresses as their six bytes; a listening mode as its raw value; a relayed
// service as its raw text. A failure of the helper is the call's error
// (remoteFailure) with the reason as its description.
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

#include <string>

namespace WexUI::DeviceActionsWire {

inline constexpr const char* kConnect = "connectUsing:reply:";
inline constexpr const char* kDisconnect = "disconnectFrom:reply:";
inline constexpr const char* kCancelConnection = "cancelConnectionTo:reply:";
inline constexpr const char* kCancelPendingConnection = "cancelPendingConnection";
inline constexpr const char* kSetListeningMode = "setListeningMode:on:reply:";
inline constexpr const char* kPerformWidgetAction = "performWidgetAction:reply:";
inline constexpr const char* kConfigureBatteryAlerts = "configureBatteryAlertsFor:reply:";
inline constexpr const char* kShowHeadsetContextMenu = "showHeadsetContextMenu";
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

} // namespace WexUI::DeviceActionsWire
