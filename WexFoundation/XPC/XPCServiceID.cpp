/*
 * Builds each service identifier the first time it is asked for and returns the same object by
 * reference from then on. The helper is addressed as a Mach service and the rest as XPC services.
 * The names come from the functions in XPCServiceNames, so a change there carries through to here.
 */
#include "WexFoundation/XPC/XPCServiceID.hpp"

#include "WexFoundation/XPC/XPCServiceNames.hpp"

namespace WexFoundation {

const XPCServiceID& XPCServiceID::WexloHelper() {
    static const XPCServiceID value(machService(kWexloHelperMachServiceName()));
    return value;
}

const XPCServiceID& XPCServiceID::bluetoothClassic() {
    static const XPCServiceID value(xpcService(kClassicPeerAgentServiceName()));
    return value;
}

const XPCServiceID& XPCServiceID::desktopWidgetsUI() {
    static const XPCServiceID value(xpcService(kDesktopWidgetsUIServiceName()));
    return value;
}

const XPCServiceID& XPCServiceID::systemAssist() {
    static const XPCServiceID value(xpcService(kSystemAssistServiceName()));
    return value;
}

const XPCServiceID& XPCServiceID::nowPlaying() {
    static const XPCServiceID value(xpcService(kPlaybackRelayServiceName()));
    return value;
}

const XPCServiceID& XPCServiceID::stats() {
    static const XPCServiceID value(xpcService(kDeviceStatsServiceName()));
    return value;
}

} // namespace WexFoundation
