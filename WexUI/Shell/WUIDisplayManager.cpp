/*
 * Turns an atomic flag on and logs the change.
 */
#include "WexUI/Shell/WUIDisplayManager.hpp"

#include "WexUI/WexUILog.hpp"

namespace WexUI {

void WUIDisplayManager::activate() {
    // exchange returns the old value, so of several racing callers only one logs.
    if (active_.exchange(true)) return;
    WexUILog::onboarding().log("Display manager active");
}

} // namespace WexUI
