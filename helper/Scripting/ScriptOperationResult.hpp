#pragma once

// The uniform answer of commands that act on a device, and the keyed record a
// script receives for it: "outcome" (the outcome's code), "applied",
// "targetID", "reason", "connected", "listeningMode" (a code); an absent
// value is the null object (a missing value to the script).

#include "WexFoundation/Device/ListeningMode.hpp"

#include "platform/xpc/XPCObject.hpp"

#include <optional>
#include <string>

namespace WexloHelper {

struct ScriptOperationResult {
    enum class Outcome { applied, rejected, failed, cancelled };

    Outcome outcome = Outcome::applied;
    // The registry identifier of the device acted on when the registry knows it.
    std::optional<std::string> targetID{};
    std::optional<std::string> reason{};
    std::optional<bool> connected{};
    std::optional<WexFoundation::ListeningMode> listeningMode{};

    platform::xpc::XPCObject asScriptRecord() const;

    friend bool operator==(const ScriptOperationResult&, const ScriptOperationResult&) = default;
};

} // namespace WexloHelper
