#pragma once

// Restarts the desktop's notification centre so that widgets drop what it
// cached. Linux desktops keep no widget pictures in their notification
// daemon, so there is nothing to restart: restart() logs and succeeds.
//
//   NotificationCenterRestartController().restart();   // throws WexBase::Error on failure

#include <memory>

namespace WexUI {

class NotificationCenterRestartController {
public:
    virtual ~NotificationCenterRestartController() = default;

    // Blocks until the centre runs again; throws WexBase::Error when it cannot be restarted.
    virtual void restart();
};

} // namespace WexUI
