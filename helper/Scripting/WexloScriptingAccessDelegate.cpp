#include "helper/Scripting/WexloScriptingAccessDelegate.hpp"

#include "WexUI/WexUILog.hpp"

namespace WexloHelper {

const std::string& WexloScriptingAccessDelegate::disabledRefusal() {
    static const std::string text =
        "Wexlo scripting is disabled. Enable it at Wexlo Settings → General → Security → Enable DovezScript for automation.";
    return text;
}

WexloScriptingAccessDelegate::WexloScriptingAccessDelegate(std::function<bool()> scriptingEnabled)
    : scriptingEnabled_(std::move(scriptingEnabled)),
      logger_(WexUI::WexUILog::scripting().prefixed("WexloScriptingAccessDelegate")) {}

bool WexloScriptingAccessDelegate::isScriptExecutionAuthorized(const ScriptingEvent& event,
                                                              std::optional<std::string>& error) {
    if (event.eventClass == "GURL") {
        logger_.log("Bypassing authorization check for internet class event");
        return true;
    }
    if (scriptingEnabled_()) return true;
    logger_.warningLog("Scripting disabled, denying DovezScript execution");
    error = disabledRefusal();
    return false;
}

} // namespace WexloHelper
