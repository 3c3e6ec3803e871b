/*
 * Collects values under their keys and, for a given user class, tests the signal's minimum class
 * first, then each value's own class, and last whether an empty payload may go out.
 */
#include "WexFoundation/Telemetry/TrustedTelemetrySignal.hpp"

namespace WexFoundation {

void TrustedTelemetrySignal::insert(TrustedTelemetryValuePtr value) {
    if (!value) return;
    auto key = value->key();
    values_[std::move(key)] = std::move(value);
}

void TrustedTelemetrySignal::insert(const std::vector<TrustedTelemetryValuePtr>& values) {
    for (const auto& value : values) insert(value);
}

TelemetryPayloadResult TrustedTelemetrySignal::generatePayload(TelemetryPrivacyClass privacyClass) const {
    if (minimumPrivacyClass() > privacyClass) {
        return TelemetryPayloadResult::denied(TelemetryPayloadResult::DeniedReason::privacyClass(privacyClass));
    }
    TelemetryPayload payload;
    // A classC user gets classC values but not classB ones, since classB ranks higher. setValues()
    // can store a null pointer, hence the test.
    for (const auto& [key, value] : values_) {
        // Keyed by where the value is stored, which insert() makes its own key.
        if (value && value->privacyClass() <= privacyClass) payload.emplace(key, value->value());
    }
    if (payload.empty() && !allowsEmptyPayload()) {
        return TelemetryPayloadResult::denied(TelemetryPayloadResult::DeniedReason::empty());
    }
    return TelemetryPayloadResult::allowed(std::move(payload));
}

} // namespace WexFoundation
