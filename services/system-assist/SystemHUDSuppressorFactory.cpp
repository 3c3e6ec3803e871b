/*
 * Picks one of two suppressor kinds by version and hands it just the parts of the environment it
 * uses.
 */
#include "services/system-assist/SystemHUDSuppressorFactory.hpp"

#include "services/system-assist/ControlCenterSuppressor.hpp"
#include "services/system-assist/OSDUIHelperProcessSuppressor.hpp"

namespace SystemAssist {

std::shared_ptr<SystemHUDSuppressionImplementation> makeSystemHUDSuppressor(
    const LodoFoundation::SoftwareVersion& platformVersion, const SystemHUDSuppressorEnvironment& environment) {
    // The bound is inclusive: 26.0.0 takes this branch, while 25.0 falls through to the process
    // suppressor.
    if (platformVersion >= LodoFoundation::SoftwareVersion{26, 0, 0}) {
        return std::make_shared<ControlCenterSuppressor>(
            ControlCenterSuppressor::Options{.center = environment.notifyCenter, .queue = environment.mainQueue});
    }
    return OSDUIHelperProcessSuppressor::make({.applications = environment.applications, .signaller = environment.signaller});
}

} // namespace SystemAssist
