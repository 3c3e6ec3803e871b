/*
 * Answers a switch in either direction with one log line and true, so that the caller's sequence
 * simply goes on.
 */
#include "Wexlo/Install/SMLoginItemLegacyShim.hpp"

#include "Wexlo/Install/HelperInstallLog.hpp"

namespace Wexlo {

bool SMLoginItemLegacyShim::setEnabled(bool enabled, const std::string& identifier) {
    HelperInstallLog::helperInstall().log([&] {
        return "Legacy login item " + identifier + (enabled ? " on" : " off") +
               ": no such registration on this system, nothing to change";
    });
    return true;
}

} // namespace Wexlo
