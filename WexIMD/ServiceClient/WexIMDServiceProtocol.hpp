#pragma once

// The wire protocol between WexIMDServiceClient and the mobile-device service
// (platform/xpc on the session bus): member names of both directions and the
// conversion of replies to and from XPC values. Both ends require their peer
// to meet IMDSecurityServiceCodeSigningRequirement().
//
// Service members (WexIMDServiceProtocol):
//   "invokeServer:withArguments:timeout:reply:" (s name, [s] arguments, d seconds) -> (a{sv} reply)
//   "subscribeToDeviceEventsWithReply:" () -> (error dictionary or null)
//   "terminate" (one-way)
//   "getServiceConnectionEndpointWithReply:" () -> (endpoint)
// Client members (WexIMDClientProtocol), one-way:
//   "serviceReachedResourceLimitWithUptime:" (d seconds)
//   "serviceDidReceiveDeviceEvent:" (s line)

#include "WexIMD/Source/Support/IMDError.hpp"
#include "WexIMD/Source/Support/IMDValue.hpp"
#include "platform/xpc/XPCObject.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace WexIMD {

inline constexpr const char* kWexIMDInvokeServerMember = "invokeServer:withArguments:timeout:reply:";
inline constexpr const char* kWexIMDSubscribeMember = "subscribeToDeviceEventsWithReply:";
inline constexpr const char* kWexIMDTerminateMember = "terminate";
inline constexpr const char* kWexIMDGetEndpointMember = "getServiceConnectionEndpointWithReply:";
inline constexpr const char* kWexIMDResourceLimitMember = "serviceReachedResourceLimitWithUptime:";
inline constexpr const char* kWexIMDDeviceEventMember = "serviceDidReceiveDeviceEvent:";

// How long a client waits for any reply beyond the request's own time-out:
// the servers stop themselves after their interval, so a reply that takes
// longer than that plus this margin will not come.
inline constexpr std::chrono::seconds kWexIMDReplyMargin{15};
// The bound of the calls that run no server (subscription, endpoint).
inline constexpr std::chrono::seconds kWexIMDServiceCallTimeout{15};

// Values across the bus. Integers go as int64 (uint64 above the signed
// range); a value that has no IMDValue form (uuid, endpoint) reads as null.
platform::xpc::XPCObject IMDValueToXPCObject(const IMDValue& value);
IMDValue IMDValueFromXPCObject(const platform::xpc::XPCObject& object);

// An error across the bus: its error dictionary, and back.
platform::xpc::XPCObject IMDErrorToXPCObject(const IMDError& error);
std::optional<IMDError> IMDErrorFromXPCObject(const platform::xpc::XPCObject& object);

} // namespace WexIMD
