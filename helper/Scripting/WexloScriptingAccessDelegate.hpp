#pragma once

// The helper's scripting decision: URL-opening events ("GURL") always pass;
// every other call passes only while scripting is on, read afresh for each
// call (a change in the settings counts from the next call, without a
// restart). Each refusal and each exemption writes one line to the
// scripting log.

#include "helper/Scripting/ScriptingAccessGate.hpp"

#include "WexFoundation/Logging/DiskLog.hpp"

#include <functional>
#include <memory>
#include <string>

namespace WexFoundation {
class CompositeKeyValueStore;
}

namespace WexloHelper {

class WexloScriptingAccessDelegate final : public ScriptingAccessDelegate {
public:
    // Where the user turns scripting on: "Wexlo Settings → General → Security → …".
    static const std::string& switchLocation();
    // The refusal's text, which names switchLocation().
    static const std::string& disabledRefusal();

    // The user's switch as the store holds it now ("scriptingEnabled", off
    // when absent, unreadable or without a valid signature): read from the
    // file for each call, so a value the settings application just stored
    // counts from the next call.
    static std::function<bool()> storedSwitch(std::shared_ptr<WexFoundation::CompositeKeyValueStore> settings);

    // scriptingEnabled reads the user's setting (off by default).
    explicit WexloScriptingAccessDelegate(std::function<bool()> scriptingEnabled);

    bool isScriptExecutionAuthorized(const ScriptingEvent& event, std::optional<std::string>& error) override;

private:
    const std::function<bool()> scriptingEnabled_;
    const WexFoundation::DiskLog logger_;
};

} // namespace WexloHelper
