#pragma once

// The product's members of the XPC layer's service identifier, each made
// once on first use:
//
//   WexloHelper()       the helper's Mach service (kWexloHelperMachServiceName)
//   bluetoothClassic()  the Bluetooth Classic service (kClassicPeerAgentServiceName)
//   desktopWidgetsUI()  the desktop-widgets service (kDesktopWidgetsUIServiceName)
//   systemAssist()      the HUD suppression service (kSystemAssistServiceName)
//   nowPlaying()        the now-playing service (kPlaybackRelayServiceName)
//   stats()             the statistics service (kDeviceStatsServiceName)
//
// They are the layer's identifiers (platform::xpc::BusServiceAddress) and pass
// wherever those do.

#include "platform/xpc/BusServiceAddress.hpp"

namespace WexFoundation {

struct XPCServiceID : platform::xpc::BusServiceAddress {
    explicit XPCServiceID(platform::xpc::BusServiceAddress identifier)
        : platform::xpc::BusServiceAddress(std::move(identifier)) {}

    static const XPCServiceID& WexloHelper();
    static const XPCServiceID& bluetoothClassic();
    static const XPCServiceID& desktopWidgetsUI();
    static const XPCServiceID& systemAssist();
    static const XPCServiceID& nowPlaying();
    static const XPCServiceID& stats();
};

} // namespace WexFoundation
