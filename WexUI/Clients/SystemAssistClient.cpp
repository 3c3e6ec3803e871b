#include "WexUI/Clients/SystemAssistClient.hpp"

#include "WexUI/WexUIConstants.hpp"

#include "WexFoundation/Logging/DiskLog.hpp"

namespace WexUI {

void SystemAssistClient::willTerminate() {
    static const auto* const log = new WexFoundation::DiskLog(WexUIConstants::subsystemName(), "SystemAssistClient");
    log->log("willTerminate(): no HUD suppression service to stand down");
}

} // namespace WexUI
