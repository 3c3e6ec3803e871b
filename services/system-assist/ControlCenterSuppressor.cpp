/*
 * Keeps one notification registration and writes 1 or 0 to its state as the system's display is to
 * be hidden or shown. activate() has to come first, because it makes the registration that the
 * other calls write to; before that they only log an error. The public calls end in
 * setSystemHUDSuppressed(), which logs the request and turns it into a number, and then in
 * setState(), which writes it.
 */
#include "services/system-assist/ControlCenterSuppressor.hpp"

#include "services/system-assist/SystemAssistLog.hpp"

#include <exception>
#include <stdexcept>
#include <string>

namespace SystemAssist {

ControlCenterSuppressor::ControlCenterSuppressor(Options options)
    : logger_(makeSystemAssistDiskLog("ControlCenterSuppressor")), options_(std::move(options)) {
    if (!options_.center) throw std::invalid_argument("ControlCenterSuppressor needs a notify center");
}

ControlCenterSuppressor::~ControlCenterSuppressor() {
    setSystemHUDSuppressed(false);
    // The registration would otherwise keep the notification alive.
    if (notification_) notification_->invalidate();
}

void ControlCenterSuppressor::activate() {
    // A repeated call ends the old registration first, so a failure below leaves no registration
    // rather than a stale one.
    if (notification_) notification_->invalidate();
    notification_.reset();
    auto notification = WexFoundation::SystemNotification::make(kNotificationName, options_.queue,
                                                                 std::function<void()>([] {}), options_.center);
    try {
        notification->activate();
        // Kept only once activate() has returned. After a throw the member stays null, so the
        // write of state 1 below logs a second error and changes nothing.
        notification_ = std::move(notification);
    } catch (const std::exception& error) {
        logger_.errorLog([&] { return std::string("Error activating Darwin notification - ") + error.what(); });
    }
    setSystemHUDSuppressed(true);
}

void ControlCenterSuppressor::temporarilyRestoreOSDUIHelper() { setSystemHUDSuppressed(false); }

void ControlCenterSuppressor::undoTemporaryRestore() { setSystemHUDSuppressed(true); }

void ControlCenterSuppressor::restoreOSDUIHelper() { setSystemHUDSuppressed(false); }

void ControlCenterSuppressor::setSystemHUDSuppressed(bool suppressed) {
    logger_.log([&] { return std::string("setSystemHUDSuppressed(_:) ") + (suppressed ? "true" : "false"); });
    setState(suppressed ? 1 : 0);
}

void ControlCenterSuppressor::setState(std::uint64_t state) {
    if (!notification_) {
        logger_.errorLog("No notification instance for setting state");
        return;
    }
    try {
        notification_->setState(state);
    } catch (const std::exception& error) {
        logger_.errorLog([&] { return "Error setting state " + std::to_string(state) + " - " + error.what(); });
    }
}

} // namespace SystemAssist
