#pragma once

// The helper's scripting decision: URL-opening events ("GURL") always pass;
// every other call passes only while scripting is on, read afresh for each
// call (a change in the settings counts from the next call, without a
// restart). Each refusal and each exemption writes one line to the
// scripting log.

#include "helper/Scripting/ScriptingAccessGate.hpp"

#include "WexFoundation/Logging/DiskLog.hpp"

#include <functional>

namespace WexloHelper {

class WexloScriptingAccessDelegate final : public ScriptingAccessDelegate {
public:
    static const std::string& disabledRefusal();

    // scriptingEnabled reads the user's setting (off by default).
    explicit WexloScriptingAccessDelegate(std::function<bool()> scriptingEnabled);

    bool isScriptExecutionAuthorized(const ScriptingEvent& event, std::optional<std::string>& error) override;

private:
    const std::function<bool()> scriptingEnabled_;
    const WexFoundation::DiskLog logger_;
};

} // namespace WexloHelper
