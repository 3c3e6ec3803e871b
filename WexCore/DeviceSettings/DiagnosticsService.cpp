/*
 * Builds the diagnostics service's name on first use and returns that same string afterwards.
 */
#include "WexCore/DeviceSettings/DiagnosticsService.hpp"

#include "WexBase/BuildIdentity.hpp"

namespace WexCore {

const std::string& kDiagnosticsServiceName() {
    static const std::string name = WexBase::BuildIdentity::identifier("Wexlo.DiagnosticsService");
    return name;
}

} // namespace WexCore
