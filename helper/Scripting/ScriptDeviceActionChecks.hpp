#pragma once

// Whether a script may act on a device now, with the sentence that says why
// not (none: it may), and the actions a device supports. Refusal texts are
// the script's own: the first refusal wins.

#include "helper/Scripting/ScriptDeviceFacts.hpp"
#include "helper/Scripting/ScriptDeviceResolver.hpp"
#include "helper/Scripting/ScriptingDeviceAction.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace WexloHelper {

using ScriptCheckResult = std::optional<std::string>;

class ScriptDeviceActionChecks {
public:
    // resolver must outlive the checks; facts non-null.
    ScriptDeviceActionChecks(const ScriptDeviceResolver& resolver, std::shared_ptr<const ScriptDeviceFacts> facts);

    // An accessory the classic client knows: its connection; anything else:
    // the device's own flag.
    bool isDeviceConnected(const WexFoundation::Device& device) const;
    ScriptCheckResult connectCheck(const WexFoundation::Device& device) const;
    ScriptCheckResult disconnectCheck(const WexFoundation::Device& device) const;
    ScriptCheckResult listeningModeCheck(const WexFoundation::Device& device,
                                         const std::optional<WexFoundation::ListeningMode>& mode,
                                         bool requireConnection) const;
    ScriptCheckResult spatialAudioCheck(const WexFoundation::Device& device) const;
    std::vector<ScriptingDeviceAction> supportedActions(const WexFoundation::Device& device) const;

    const ScriptDeviceResolver& resolver() const { return resolver_; }

private:
    const ScriptDeviceResolver& resolver_;
    std::shared_ptr<const ScriptDeviceFacts> facts_;
};

} // namespace WexloHelper
