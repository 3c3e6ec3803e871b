#pragma once

// What the HUD suppression service serves, member by member.
//
// Service object (bus name XPCServiceID::systemAssist()):
//   getServiceEndpoint:   reply: [endpoint] of the server
//   getActivator:         reply: [endpoint] of the activator, served by proxy
//                         to the connected clients; the client calls it with
//                         XPCClient::remoteObject()
//   willTerminate         one-way
// Activator (by proxy), each one-way:
//   activate, temporarilyDisableHUDSuppression,
//   reEnableTemporarilyDisabledHUDSuppression, restoreSystemHUD
// The service's clients export no members.

namespace SystemAssist::member {

inline constexpr const char* getServiceEndpoint = "getServiceEndpoint:";
inline constexpr const char* getActivator = "getActivator:";
inline constexpr const char* willTerminate = "willTerminate";

inline constexpr const char* activate = "activate";
inline constexpr const char* temporarilyDisableHUDSuppression = "temporarilyDisableHUDSuppression";
inline constexpr const char* reEnableTemporarilyDisabledHUDSuppression = "reEnableTemporarilyDisabledHUDSuppression";
inline constexpr const char* restoreSystemHUD = "restoreSystemHUD";

} // namespace SystemAssist::member
