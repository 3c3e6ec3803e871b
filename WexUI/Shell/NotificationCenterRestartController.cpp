/*
 * Answers a restart request by logging one line and returning, without stopping or starting
 * anything.
 */
#include "WexUI/Shell/NotificationCenterRestartController.hpp"

#include "WexUI/WexUILog.hpp"

namespace WexUI {

void NotificationCenterRestartController::restart() {
    WexUILog::modernWidget().log("No notification centre holds widget pictures on this desktop: nothing to restart");
}

} // namespace WexUI
