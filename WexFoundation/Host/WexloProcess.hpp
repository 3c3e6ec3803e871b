#pragma once

// Which program of the product is running, told by its bundle identifier:
// the vendor prefix, ".", and the program's file name (the executable
// "WexloHelper" is "org.wexlo.WexloHelper"). Every comparison is exact and
// case-sensitive; a process without an identifier answers false to all.
// Each answer is worked out once per process.

#include <optional>
#include <string>

namespace WexFoundation {

// The settings application's and the helper's bundle identifiers:
// vendor prefix + ".Wexlo" and + ".WexloHelper".
const std::string& kShellAppBundleID();
const std::string& kHelperAppBundleID();
// The maker's debug applications: vendor prefix + ".WexUIDebug",
// ".WexAudioDebug", ".WexIMDDebug", ".WexCoreDebug", ".DeviceIdentification".
const std::string& kWexDebugAppBundleID();
const std::string& kAudioDebugAppBundleID();
const std::string& kMobileDeviceDebugAppBundleID();
const std::string& kCoreDebugAppBundleID();
const std::string& kDeviceIdentificationAppBundleID();

// The running program's bundle identifier, once; absent when the program's
// file name cannot be found.
const std::optional<std::string>& mainBundleIdentifier();

// The answers for one bundle identifier.
struct ProcessRoles {
    bool wexloHelper = false;
    bool wexloSettingsApp = false;
    bool wexDebugApp = false;
    bool audioDebugApp = false;
    bool deviceIdentificationApp = false;
    // An application extension (the widget extension): it never writes the
    // asset folders. Told by the executable's recorded identity.
    bool appExtension = false;

    static ProcessRoles of(const std::optional<std::string>& bundleIdentifier);
    // The running process's roles, worked out once.
    static const ProcessRoles& current();
};

bool isRunningInWexloHelper();
bool isRunningInWexloSettingsApp();
// The interface or the audio debug application.
bool isRunningInWexDebugApp();
bool isRunningInAudioDebugApp();
bool isRunningInDeviceIdentificationApp();
// Whether the running executable is an application extension
// (ExecutableIdentity::appExtension, recorded by the build).
bool isAppExtension();

// The same questions under the names that older callers use.
struct WexloProcess {
    static bool isWexloHelperApp() { return isRunningInWexloHelper(); }
    static bool isDebugApp() { return isRunningInWexDebugApp(); }
    static bool isAudioDebugApp() { return isRunningInAudioDebugApp(); }
};

} // namespace WexFoundation
