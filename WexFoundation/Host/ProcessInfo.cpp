#include "WexFoundation/Host/ProcessInfo.hpp"

#include "WexFoundation/LodoFoundation/SoftwareVersion.hpp"
#include "WexFoundation/LodoFoundation/UTF8.hpp"
#include "platform/paths/Paths.hpp"

#include <algorithm>
#include <cstdint>
#include <span>

namespace WexFoundation {

namespace {

constexpr const char* kUnknown = "UNKNOWN";

const platform::host::HostInfo& systemHost() {
    static const platform::host::HostInfo host = platform::host::HostInfo::system();
    return host;
}

std::optional<std::string> gestaltAnswer(std::string_view question, const platform::host::HostInfo& host) {
    if (question == "marketing-name") return host.marketingName();
    return std::nullopt;
}

} // namespace

std::string ProcessInfo::sysctlFetchByName(std::string_view name, const platform::host::HostInfo& host) {
    std::optional<std::string> value;
    if (name == "hw.model") {
        value = host.modelIdentifier();
    } else if (name == "hw.targettype") {
        value = host.boardName();
    } else if (name == "kern.osversion") {
        value = host.operatingSystemBuild();
    } else if (name == "kern.hostname") {
        value = host.hostName();
    }
    return value && !value->empty() ? *value : kUnknown;
}

std::string ProcessInfo::sysctlFetchByName(std::string_view name) { return sysctlFetchByName(name, systemHost()); }

std::optional<std::string> ProcessInfo::machineProductMarketingName() { return WCGetDeviceMarketingName(); }

const std::string& ProcessInfo::machineProductType() {
    static const std::string value = sysctlFetchByName("hw.model");
    return value;
}

const std::string& ProcessInfo::machineTargetType() {
    static const std::string value = sysctlFetchByName("hw.targettype");
    return value;
}

std::optional<std::string> ProcessInfo::computerName() { return systemHost().computerName(); }

const std::optional<std::string>& ProcessInfo::operatingSystemBuildCode() {
    static const std::optional<std::string> value = systemHost().operatingSystemBuild();
    return value;
}

std::optional<std::string> ProcessInfo::deviceModel(const platform::host::HostInfo& host) {
    auto model = host.modelIdentifier();
    if (!model) return std::nullopt;
    const auto end = std::find(model->begin(), model->end(), '\0');
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(model->data()),
                                              static_cast<std::size_t>(end - model->begin()));
    return LodoFoundation::repairingUTF8(bytes);
}

std::optional<std::string> ProcessInfo::deviceModel() { return deviceModel(systemHost()); }

bool ProcessInfo::isVirtualMachine(const platform::host::HostInfo& host) { return host.runsUnderHypervisor(); }

bool ProcessInfo::isVirtualMachine() { return isVirtualMachine(systemHost()); }

std::string ProcessInfo::operatingSystemVersionString(const platform::host::HostInfo& host,
                                                      const platform::host::KernelIdentity& kernel) {
    if (auto name = host.operatingSystemName()) return *name;
    return kernel.release.empty() ? "Linux" : "Linux " + kernel.release;
}

const std::string& ProcessInfo::operatingSystemVersionString() {
    static const std::string value =
        operatingSystemVersionString(systemHost(), platform::host::KernelIdentity::current());
    return value;
}

const LodoFoundation::SoftwareVersion& ProcessInfo::osSoftwareVersion() {
    return LodoFoundation::SoftwareVersion::currentOS();
}

const std::filesystem::path& ProcessInfo::realHomeDirectory() {
    static const std::filesystem::path value = platform::paths::homeDirectory();
    return value;
}

std::optional<std::string> WCGestaltCopyStringAnswer(std::string_view question) {
    return gestaltAnswer(question, systemHost());
}

const std::optional<std::string>& WCGetDeviceEnclosureColor() {
    static const std::optional<std::string> value = WCGestaltCopyStringAnswer("DeviceEnclosureColor");
    return value;
}

const std::optional<std::string>& WCGetDeviceMarketingName() {
    static const std::optional<std::string> value = WCGestaltCopyStringAnswer("marketing-name");
    return value;
}

} // namespace WexFoundation
