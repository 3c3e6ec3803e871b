#pragma once

// The service names formed from the bundle identifiers of the settings
// application and the helper (kShellAppBundleID(), kHelperAppBundleID() in
// Host/WexloProcess.hpp); each is formed once, on first use, from the build
// identity (vendor prefix P):
//
//   kWexloHelperMachServiceName()     P.WexloHelper (the helper's own service)
//   kClassicPeerAgentServiceName()    P.Wexlo.ClassicPeerAgent
//   kDesktopWidgetsUIServiceName()    P.Wexlo.DesktopWidgetsService
//   kSystemAssistServiceName()        P.Wexlo.SystemAssist
//   kHeadsetConnectorServiceName()    P.Wexlo.HeadsetConnector
//   kScreenPreviewAgentServiceName()  P.Wexlo.ScreenPreviewAgent
//   kPlaybackRelayServiceName()       com.dovez.controlcenter.P.Wexlo.PlaybackRelay
//   kDeviceStatsServiceName()         P.Wexlo.WexStatsService
//
// On Linux each service name is the service's well-known name on the
// session bus.

#include "WexFoundation/Host/WexloProcess.hpp"

#include <string>

namespace WexFoundation {

const std::string& kWexloHelperMachServiceName();
const std::string& kClassicPeerAgentServiceName();
const std::string& kDesktopWidgetsUIServiceName();
const std::string& kSystemAssistServiceName();
const std::string& kHeadsetConnectorServiceName();
const std::string& kScreenPreviewAgentServiceName();
const std::string& kPlaybackRelayServiceName();
const std::string& kDeviceStatsServiceName();

// The app group named in the product's code requirement: team + ".group." +
// vendor prefix + ".Wexlo" (BuildIdentity::appGroupIdentifier()).
const std::string& kWexloAppGroupIdentifier();

} // namespace WexFoundation
