#pragma once

// What the running process knows of this computer and its system, worked out
// from platform::host (DMI, os-release, uname, machine-info):
//
//   machineProductType()   the model identifier (DMI product name)
//   machineTargetType()    the board name
//   deviceModel()          the model identifier, absent when the firmware has none
//   isVirtualMachine()     whether the system runs under a hypervisor
//   operatingSystemBuildCode()        os-release BUILD_ID, else the kernel release
//   operatingSystemVersionString()    the system's human-readable name and version
//   computerName()         the pretty host name, else the host name
//
// Values marked "once" are read on first use and kept for the life of the
// process; the others are read on every call.

#include "WexFoundation/LodoFoundation/Conveniences.hpp"
#include "platform/host/HostInfo.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace LodoFoundation {
struct SoftwareVersion;
}

namespace WexFoundation {

struct ProcessInfo {
    // The value behind a system-control name, "UNKNOWN" when there is none.
    // Known names: "hw.model", "hw.targettype", "kern.osversion",
    // "kern.hostname".
    static std::string sysctlFetchByName(std::string_view name);
    static std::string sysctlFetchByName(std::string_view name, const platform::host::HostInfo& host);

    // The marketing name (the same answer as WCGetDeviceMarketingName()).
    static std::optional<std::string> machineProductMarketingName();
    // sysctlFetchByName("hw.model"), once.
    static const std::string& machineProductType();
    // sysctlFetchByName("hw.targettype"), once.
    static const std::string& machineTargetType();
    static std::optional<std::string> computerName();
    // Never a design-time preview on this platform.
    static bool isSwiftUIPreview() { return LodoFoundation::isSwiftUIPreview(); }
    // Once; absent when the system reports no build.
    static const std::optional<std::string>& operatingSystemBuildCode();
    // The model identifier (DMI product name) up to its first NUL, invalid
    // UTF-8 replaced by U+FFFD; absent when the firmware names no model. Read
    // on every call.
    static std::optional<std::string> deviceModel();
    static std::optional<std::string> deviceModel(const platform::host::HostInfo& host);
    // The CPU reports a hypervisor; false when that cannot be read. Read on every call.
    static bool isVirtualMachine();
    static bool isVirtualMachine(const platform::host::HostInfo& host);
    // Once: os-release's name and version, else "Linux " and the kernel release.
    static const std::string& operatingSystemVersionString();
    // The platform level that version gates compare with (SoftwareVersion::currentOS()).
    static const LodoFoundation::SoftwareVersion& osSoftwareVersion();
    // The user's home folder from the password database, once.
    static const std::filesystem::path& realHomeDirectory();

    // The same for a given host (tests).
    static std::string operatingSystemVersionString(const platform::host::HostInfo& host,
                                                    const platform::host::KernelIdentity& kernel);
};

// The device-answer library's text answer to a question, or absent. This
// platform answers "marketing-name" (the DMI product family); every other
// question, "DeviceEnclosureColor" among them, has no answer.
std::optional<std::string> WCGestaltCopyStringAnswer(std::string_view question);
// "DeviceEnclosureColor", asked once.
const std::optional<std::string>& WCGetDeviceEnclosureColor();
// "marketing-name", asked once.
const std::optional<std::string>& WCGetDeviceMarketingName();

} // namespace WexFoundation
