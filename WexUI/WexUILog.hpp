#pragma once

// The disk loggers that the framework declares for its callers, each in the
// subsystem WexUIConstants::subsystemName() under its own category.

#include "WexFoundation/Logging/DiskLog.hpp"

namespace WexUI {

struct WexUILog {
    // The helper's scripting gate and commands: category "Scripting".
    static const WexFoundation::DiskLog& scripting();
    // The headset widget and its timeline: "ModernWidget".
    static const WexFoundation::DiskLog& modernWidget();
    // The focus filter: "FocusFilter".
    static const WexFoundation::DiskLog& focusFilter();
    // The application's onboarding steps: "Onboarding".
    static const WexFoundation::DiskLog& onboarding();
    // The uninstall steps: "Uninstall".
    static const WexFoundation::DiskLog& uninstall();
    // The device enrollment flow: "DeviceEnrollment".
    static const WexFoundation::DiskLog& deviceEnrollment();
    // The lock-screen preview service: "ScreenPreviewAgent".
    static const WexFoundation::DiskLog& screenPreviewAgent();
    // The client of the helper's device actions: "DeviceActions".
    static const WexFoundation::DiskLog& deviceActions();
};

} // namespace WexUI
