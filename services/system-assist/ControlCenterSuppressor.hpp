#pragma once

// The suppressor of platform level 26.0 and later: it sets the state of the
// named notification "com.dovez.GameOverlayUI.dashboardControlsVisibilityChanged"
// to 1 while it suppresses and to 0 when the display may show.
//
// Nothing on Linux reads that state: the desktop keeps showing its own volume
// display, as every version gate that hands such a display to the operating
// system does here. The state is still kept, for our own readers and tests.
//
// GUARANTEES
// - Failures are logged and go no further: activation ("Error activating
//   Darwin notification - <error>", after which no notification is kept), a
//   state change ("Error setting state <n> - <error>"), a state change
//   without a notification ("No notification instance for setting state").
// - Its destruction sets state 0 and ends the registration.
// - Use it from one queue (the service's main queue).

#include "services/system-assist/SystemHUDSuppressionImplementation.hpp"

#include "WexFoundation/Logging/DiskLog.hpp"
#include "WexFoundation/Notifications/SystemNotification.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/notify/NotifyCenter.hpp"

#include <cstdint>
#include <memory>

namespace SystemAssist {

class ControlCenterSuppressor final : public SystemHUDSuppressionImplementation {
public:
    static constexpr const char* kNotificationName = "com.dovez.GameOverlayUI.dashboardControlsVisibilityChanged";

    struct Options {
        // Required: the user's notify center.
        std::shared_ptr<platform::notify::NotifyCenter> center{};
        // Where the notification's (empty) callback runs: the main queue.
        platform::dispatch::DispatchQueue queue;
    };

    explicit ControlCenterSuppressor(Options options);
    ~ControlCenterSuppressor() override;
    ControlCenterSuppressor(const ControlCenterSuppressor&) = delete;
    ControlCenterSuppressor& operator=(const ControlCenterSuppressor&) = delete;

    // Makes and activates the notification, keeps it, sets state 1.
    void activate() override;
    // State 0.
    void temporarilyRestoreOSDUIHelper() override;
    // State 1.
    void undoTemporaryRestore() override;
    // State 0.
    void restoreOSDUIHelper() override;

private:
    void setSystemHUDSuppressed(bool suppressed);
    void setState(std::uint64_t state);

    WexFoundation::DiskLog logger_;
    Options options_;
    std::shared_ptr<WexFoundation::SystemNotification> notification_;
};

} // namespace SystemAssist
