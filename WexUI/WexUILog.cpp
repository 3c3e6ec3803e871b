/*
 * Hands out one disk logger per category, created on the first call of its accessor. The accessors
 * share logger(), which supplies the common subsystem name, and differ only in the category text.
 */
#include "WexUI/WexUILog.hpp"

#include "WexUI/WexUIConstants.hpp"

namespace WexUI {

namespace {

// Loggers live as long as the process: lines logged while statics are torn
// down still find theirs.
const WexFoundation::DiskLog& logger(const char* category) {
    // Each call allocates a new logger that is never freed, so the result has to be kept, as the
    // accessors do.
    return *new WexFoundation::DiskLog(WexUIConstants::subsystemName(), category);
}

} // namespace

const WexFoundation::DiskLog& WexUILog::scripting() {
    // The static reference makes logger() run once, even when threads race on the first call;
    // later calls return the same object.
    static const auto& log = logger("Scripting");
    return log;
}

const WexFoundation::DiskLog& WexUILog::modernWidget() {
    static const auto& log = logger("ModernWidget");
    return log;
}

const WexFoundation::DiskLog& WexUILog::focusFilter() {
    static const auto& log = logger("FocusFilter");
    return log;
}

const WexFoundation::DiskLog& WexUILog::onboarding() {
    static const auto& log = logger("Onboarding");
    return log;
}

const WexFoundation::DiskLog& WexUILog::uninstall() {
    static const auto& log = logger("Uninstall");
    return log;
}

const WexFoundation::DiskLog& WexUILog::deviceEnrollment() {
    static const auto& log = logger("DeviceEnrollment");
    return log;
}

const WexFoundation::DiskLog& WexUILog::screenPreviewAgent() {
    static const auto& log = logger("ScreenPreviewAgent");
    return log;
}

const WexFoundation::DiskLog& WexUILog::deviceActions() {
    static const auto& log = logger("DeviceActions");
    return log;
}

} // namespace WexUI
