#include "WexFoundation/Host/WexloProcess.hpp"

#include "WexFoundation/Base.hpp"
#include "WexBase/BuildIdentity.hpp"
#include "platform/identity/ExecutableIdentity.hpp"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace WexFoundation {

namespace {

const ProcessRoles& currentRoles() { return ProcessRoles::current(); }

} // namespace

#define WEX_BUNDLE_ID(function, component)                                    \
    const std::string& function() {                                           \
        static const std::string value = BuildIdentity::identifier(component); \
        return value;                                                         \
    }
WEX_BUNDLE_ID(kShellAppBundleID, "Wexlo")
WEX_BUNDLE_ID(kHelperAppBundleID, "WexloHelper")
WEX_BUNDLE_ID(kWexDebugAppBundleID, "WexUIDebug")
WEX_BUNDLE_ID(kAudioDebugAppBundleID, "WexAudioDebug")
WEX_BUNDLE_ID(kMobileDeviceDebugAppBundleID, "WexIMDDebug")
WEX_BUNDLE_ID(kCoreDebugAppBundleID, "WexCoreDebug")
WEX_BUNDLE_ID(kDeviceIdentificationAppBundleID, "DeviceIdentification")
#undef WEX_BUNDLE_ID

const std::optional<std::string>& mainBundleIdentifier() {
    static const std::optional<std::string> value = []() -> std::optional<std::string> {
        std::error_code error;
        const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
        std::string name = error ? std::string(program_invocation_short_name) : executable.filename().string();
        if (name.empty()) return std::nullopt;
        return BuildIdentity::identifier(name);
    }();
    return value;
}

ProcessRoles ProcessRoles::of(const std::optional<std::string>& bundleIdentifier) {
    if (!bundleIdentifier) return {};
    const std::string& id = *bundleIdentifier;
    return {
        .wexloHelper = id == kHelperAppBundleID(),
        .wexloSettingsApp = id == kShellAppBundleID(),
        .wexDebugApp = id == kWexDebugAppBundleID() || id == kAudioDebugAppBundleID(),
        .audioDebugApp = id == kAudioDebugAppBundleID(),
        .deviceIdentificationApp = id == kDeviceIdentificationAppBundleID(),
    };
}

const ProcessRoles& ProcessRoles::current() {
    static const ProcessRoles roles = [] {
        ProcessRoles made = of(mainBundleIdentifier());
        const auto& identity = platform::identity::ExecutableIdentity::current();
        made.appExtension = identity && identity->appExtension;
        return made;
    }();
    return roles;
}

bool isAppExtension() { return currentRoles().appExtension; }

bool isRunningInWexloHelper() { return currentRoles().wexloHelper; }
bool isRunningInWexloSettingsApp() { return currentRoles().wexloSettingsApp; }
bool isRunningInWexDebugApp() { return currentRoles().wexDebugApp; }
bool isRunningInAudioDebugApp() { return currentRoles().audioDebugApp; }
bool isRunningInDeviceIdentificationApp() { return currentRoles().deviceIdentificationApp; }

} // namespace WexFoundation
