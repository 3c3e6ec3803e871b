/*
 * Locates the service executable and registers it behind a once_flag, so clients starting at the
 * same time wait for one declaration.
 */
#include "audio/HeadsetConnector/HeadsetConnectorExecutable.hpp"

#include "platform/identity/ExecutableIdentity.hpp"
#include "platform/xpc/XPCServiceInstances.hpp"

#include "WexFoundation/XPC/XPCServiceNames.hpp"

#include <mutex>

namespace WexAudio {

namespace fs = std::filesystem;

fs::path headsetConnectorExecutable() {
    return platform::identity::productExecutableFolder(fs::path("services") / "headset-connector") / "HeadsetConnector";
}

void declareHeadsetConnectorInstances() {
    static std::once_flag once;
    // If the lambda throws, the flag stays unset and the next call tries again.
    std::call_once(once, [] {
        using platform::xpc::XPCServiceInstances;
        const auto& name = WexFoundation::kHeadsetConnectorServiceName();
        if (!XPCServiceInstances::executable(name)) XPCServiceInstances::declare(name, headsetConnectorExecutable());
    });
}

} // namespace WexAudio
