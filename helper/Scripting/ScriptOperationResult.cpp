/*
 * Turns the typed result of a device command into the record a script receives. The outcome
 * becomes a numeric code, and each absent optional becomes a null object, so the record built here
 * has the same six keys whatever the result holds.
 */
#include "helper/Scripting/ScriptOperationResult.hpp"

#include "helper/Scripting/ScriptCodes.hpp"

namespace WexloHelper {

using platform::xpc::XPCObject;

namespace {

ScriptCode outcomeCode(ScriptOperationResult::Outcome outcome) {
    switch (outcome) {
    case ScriptOperationResult::Outcome::applied: return ScriptCodes::outcomeApplied;
    case ScriptOperationResult::Outcome::rejected: return ScriptCodes::outcomeRejected;
    case ScriptOperationResult::Outcome::failed: return ScriptCodes::outcomeFailed;
    case ScriptOperationResult::Outcome::cancelled: return ScriptCodes::outcomeCancelled;
    }
    // Reached only for a value outside the enumeration, which is reported as failed rather than
    // applied.
    return ScriptCodes::outcomeFailed;
}

XPCObject optionalText(const std::optional<std::string>& text) {
    return text ? XPCObject::string(*text) : XPCObject::null();
}

} // namespace

XPCObject ScriptOperationResult::asScriptRecord() const {
    // "applied" is derived from the outcome, so the two entries cannot contradict each other.
    return XPCObject::dictionary({
        {"outcome", XPCObject::uint64(outcomeCode(outcome))},
        {"applied", XPCObject::boolean(outcome == Outcome::applied)},
        {"targetID", optionalText(targetID)},
        {"reason", optionalText(reason)},
        {"connected", connected ? XPCObject::boolean(*connected) : XPCObject::null()},
        {"listeningMode", listeningMode ? XPCObject::uint64(scriptCode(*listeningMode)) : XPCObject::null()},
    });
}

} // namespace WexloHelper
