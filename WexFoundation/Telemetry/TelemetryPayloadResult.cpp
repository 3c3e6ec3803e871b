/*
 * Turns the two nested variants behind a payload decision into optionals, text and hashes. Each
 * accessor returns nothing when its variant holds the other alternative, so a caller can test the
 * optional without first asking which case it has. The descriptions and hashes are built on these
 * accessors.
 */
#include "WexFoundation/Telemetry/TelemetryPayloadResult.hpp"

#include "WexFoundation/Records/Hasher.hpp"

#include <functional>

namespace WexFoundation {

std::optional<TelemetryPrivacyClass> TelemetryPayloadResult::DeniedReason::userClass() const {
    if (const auto* reason = std::get_if<PrivacyClass>(&value_)) return reason->userClass;
    return std::nullopt;
}

std::string TelemetryPayloadResult::DeniedReason::description() const {
    if (const auto userClass = this->userClass()) {
        // Inside the class the member description() hides the namespace function of the same name,
        // so the call for the class name has to be qualified.
        return "user privacy class " + std::string(WexFoundation::description(*userClass));
    }
    return "empty values";
}

std::optional<TelemetryPayload> TelemetryPayloadResult::payload() const {
    if (const auto* allowed = std::get_if<Allowed>(&value_)) return allowed->payload;
    return std::nullopt;
}

std::optional<TelemetryPayloadResult::DeniedReason> TelemetryPayloadResult::deniedReason() const {
    if (const auto* denied = std::get_if<Denied>(&value_)) return denied->reason;
    return std::nullopt;
}

std::string TelemetryPayloadResult::description() const {
    if (const auto reason = deniedReason()) return "denied by " + reason->description();
    return "allowed";
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::TelemetryPayloadResult::DeniedReason>::operator()(
    const WexFoundation::TelemetryPayloadResult::DeniedReason& reason) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(reason.value().index(), reason.userClass());
    return hasher.finalize();
}

std::size_t std::hash<WexFoundation::TelemetryPayloadResult>::operator()(
    const WexFoundation::TelemetryPayloadResult& result) const noexcept {
    WexFoundation::Hasher hasher;
    // The payload is absent for a denied result, so the reason is mixed in afterwards; results
    // that compare equal feed the hasher the same input.
    hasher.combine(result.value().index(), result.payload());
    if (const auto reason = result.deniedReason()) hasher.combine(*reason);
    return hasher.finalize();
}
