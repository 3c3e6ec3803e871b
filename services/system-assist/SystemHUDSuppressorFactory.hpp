#pragma once

// Makes the suppressor for a platform level: ControlCenterSuppressor from
// 26.0 on (this build's level, 27.0, by default), OSDUIHelperProcessSuppressor
// below it (WEXLO_OS_VERSION=25.0 in tests).

#include "services/system-assist/ProcessSignaller.hpp"
#include "services/system-assist/RunningApplicationTable.hpp"
#include "services/system-assist/SystemHUDSuppressionImplementation.hpp"

#include "WexFoundation/LodoFoundation/SoftwareVersion.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/notify/NotifyCenter.hpp"

#include <memory>

namespace SystemAssist {

struct SystemHUDSuppressorEnvironment {
    // For ControlCenterSuppressor.
    std::shared_ptr<platform::notify::NotifyCenter> notifyCenter;
    platform::dispatch::DispatchQueue mainQueue;
    // For OSDUIHelperProcessSuppressor.
    std::shared_ptr<RunningApplicationTable> applications;
    std::shared_ptr<ProcessSignaller> signaller;
};

std::shared_ptr<SystemHUDSuppressionImplementation> makeSystemHUDSuppressor(
    const LodoFoundation::SoftwareVersion& platformVersion, const SystemHUDSuppressorEnvironment& environment);

} // namespace SystemAssist
