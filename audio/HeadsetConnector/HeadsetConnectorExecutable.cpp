#include "audio/HeadsetConnector/HeadsetConnectorExecutable.hpp"

#include "platform/identity/ExecutableIdentity.hpp"
#include "platform/xpc/XPCServiceInstances.hpp"

#include "WexFoundation/XPC/XPCServiceNames.hpp"
#include "wexlo/BuildSettings.hpp"

#include <mutex>

namespace WexAudio {

namespace fs = std::filesystem;

fs::path headsetConnectorExecutable() {
    std::error_code error;
    const fs::path buildTree = fs::weakly_canonical(wexlo::build::binaryDirectory, error);
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error && platform::identity::pathLiesInside(self, buildTree)) {
        return buildTree / "services" / "headset-connector" / "HeadsetConnector";
    }
    return fs::path(wexlo::build::installPrefix) / "libexec" / "wexlo" / "HeadsetConnector";
}

void declareHeadsetConnectorInstances() {
    static std::once_flag once;
    std::call_once(once, [] {
        using platform::xpc::XPCServiceInstances;
        const auto& name = WexFoundation::kHeadsetConnectorServiceName();
        if (!XPCServiceInstances::executable(name)) XPCServiceInstances::declare(name, headsetConnectorExecutable());
    });
}

} // namespace WexAudio
