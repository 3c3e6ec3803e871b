/*
 * Decides whether a scripting event may run, from the event's class and a switch function given at
 * construction. The decision calls that function afresh for each event that is not exempt and
 * keeps no copy of the answer. storedSwitch supplies such a function over the settings store.
 */
#include "helper/Scripting/WexloScriptingAccessDelegate.hpp"

#include "WexUI/WexUILog.hpp"

#include "WexFoundation/Settings/CompositeKeyValueStore.hpp"

namespace WexloHelper {

const std::string& WexloScriptingAccessDelegate::switchLocation() {
    static const std::string text = "Wexlo Settings → General → Security → Allow wexlo-script and other programs to control Wexlo";
    return text;
}

const std::string& WexloScriptingAccessDelegate::disabledRefusal() {
    static const std::string text = "Wexlo scripting is disabled. Enable it at " + switchLocation() + ".";
    return text;
}

// The returned function shares ownership of the store, so it stays usable after the caller lets go
// of its own pointer. A missing value and a failed read both count as off.
std::function<bool()> WexloScriptingAccessDelegate::storedSwitch(
    std::shared_ptr<WexFoundation::CompositeKeyValueStore> settings) {
    return [settings = std::move(settings)] {
        try {
            return settings->readValue<bool>(WexFoundation::SettingsKey::scriptingEnabled).value_or(false);
        } catch (const std::exception&) {
            return false; // a value of another kind is no switch turned on
        }
    };
}

WexloScriptingAccessDelegate::WexloScriptingAccessDelegate(std::function<bool()> scriptingEnabled)
    : scriptingEnabled_(std::move(scriptingEnabled)),
      logger_(WexUI::WexUILog::scripting().prefixed("WexloScriptingAccessDelegate")) {}

bool WexloScriptingAccessDelegate::isScriptExecutionAuthorized(const ScriptingEvent& event,
                                                              std::optional<std::string>& error) {
    // Tested before the switch, so these events pass even while scripting is off, and the settings
    // are not read for them.
    if (event.eventClass == "GURL") {
        logger_.log("Bypassing authorization check for internet class event");
        return true;
    }
    if (scriptingEnabled_()) return true;
    logger_.warningLog("Scripting disabled, denying DovezScript execution");
    // The text is set on refusal alone; when the event is allowed, error is left as the caller
    // passed it.
    error = disabledRefusal();
    return false;
}

} // namespace WexloHelper
