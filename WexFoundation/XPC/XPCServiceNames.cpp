/*
 * Derives the service names by adding a suffix to the settings application's bundle identifier,
 * while the helper's service simply reuses the helper's bundle identifier. Each joined name is a
 * function-local static, so it is built on the first call and the returned reference stays valid
 * afterwards.
 */
#include "WexFoundation/XPC/XPCServiceNames.hpp"

#include "WexFoundation/Base.hpp"
#include "WexBase/BuildIdentity.hpp"

namespace WexFoundation {

const std::string& kWexloHelperMachServiceName() { return kHelperAppBundleID(); }

const std::string& kClassicPeerAgentServiceName() {
    static const std::string value = kShellAppBundleID() + ".ClassicPeerAgent";
    return value;
}

const std::string& kDesktopWidgetsUIServiceName() {
    static const std::string value = kShellAppBundleID() + ".DesktopWidgetsService";
    return value;
}

const std::string& kSystemAssistServiceName() {
    static const std::string value = kShellAppBundleID() + ".SystemAssist";
    return value;
}

const std::string& kHeadsetConnectorServiceName() {
    static const std::string value = kShellAppBundleID() + ".HeadsetConnector";
    return value;
}

const std::string& kScreenPreviewAgentServiceName() {
    static const std::string value = kShellAppBundleID() + ".ScreenPreviewAgent";
    return value;
}

const std::string& kPlaybackRelayServiceName() {
    // This name also carries a fixed prefix in front of the bundle identifier, so it does not
    // start with the vendor prefix as the others here do.
    static const std::string value = "com.dovez.controlcenter." + kShellAppBundleID() + ".PlaybackRelay";
    return value;
}

const std::string& kDeviceStatsServiceName() {
    static const std::string value = kShellAppBundleID() + ".WexStatsService";
    return value;
}

const std::string& kWexloAppGroupIdentifier() { return BuildIdentity::appGroupIdentifier(); }

} // namespace WexFoundation
